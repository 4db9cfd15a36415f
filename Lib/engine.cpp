// The engine's door. A call binds the engine's solver state to the calling
// thread, keeps the context's settings and time account as they were, and
// turns the limits into the poll callback the searches and the solver call:
// without a bound the think runs exactly as the think driver runs it alone.
#include "engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <thread>

#include "Kvchrono.h"
#include "analyse.h"
#include "evaluate.h"
#include "numeric.h"
#include "patterns.h"
#include "search.h"
#include "solver_search.h"
#include "solver_state.h"
#include "timed_search.h"
#include "transposition.h"
#include "work_threads.h"

namespace {

using Clock = std::chrono::steady_clock;

const GameRecord kNoRecord{};

// Solves of fewer empties than this are over before a thread would wake.
constexpr int kThreadedSolveEmpties = 11;

// The clock of a timed think with no time limit: longer than any game.
constexpr int64_t kUntimedMs = int64_t{1} << 40;

bool Bounded(const Limits& limits) {
  return limits.deadline.has_value() || limits.nodes.has_value() || limits.stop != nullptr;
}

// The limits as the poll callback sees them; `spent` counts the nodes of the
// call's earlier searches.
struct Poll {
  const Limits* limits;
  uint64_t spent;
};

uint64_t Counted(const ThinkContext& context) {
  return uint64_t{static_cast<uint32_t>(context.nodeNb)} + static_cast<uint32_t>(context.leafNb);
}

bool Exhausted(const Poll& poll, uint64_t nodes) {
  const Limits& limits = *poll.limits;
  if (limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed)) return true;
  if (limits.deadline && Clock::now() >= *limits.deadline) return true;
  return limits.nodes && poll.spent + nodes >= *limits.nodes;
}

int PollLimits(const Grid&, ThinkContext& context, uintptr_t data) {
  return Exhausted(*reinterpret_cast<const Poll*>(data), Counted(context)) ? 1 : 0;
}

// While it lives the context thinks with the call's poll (every millisecond
// of search) and without a budget of its own, as the limits alone decide; it
// leaves the settings and the time account as they were.
class Scope {
 public:
  Scope(ThinkContext& context, Poll& poll)
      : context_(context),
        saved_{context.depth, context.exactPly, context.wldPly, context.timeTotal, context.timeLeft} {
    bounded_ = Bounded(*poll.limits);
    if (bounded_) context.timeTotal = context.timeLeft = 0;
    callback_ = bounded_ ? PollLimits : nullptr;
    data_ = bounded_ ? reinterpret_cast<uintptr_t>(&poll) : 0;
  }
  ~Scope() {
    context_.depth = saved_[0];
    context_.exactPly = saved_[1];
    context_.wldPly = saved_[2];
    // The poll's data lives on the caller's stack: no later search may call it.
    if (context_.callback == callback_ && context_.callbackData == data_) {
      context_.callback = nullptr;
      context_.callbackData = 0;
      context_.callbackMs = 0;
    }
    if (!bounded_) return;
    context_.timeTotal = saved_[3];
    context_.timeLeft = saved_[4];
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  KVPollCallback callback() const { return callback_; }
  uintptr_t data() const { return data_; }
  int intervalMs() const { return bounded_ ? 1 : 0; }
  // Installs the poll for searches run without the think driver.
  void Install() {
    context_.callback = callback_;
    context_.callbackData = data_;
    context_.callbackMs = intervalMs();
    context_.moveBudget = 0;
    context_.stop = 0;
  }

 private:
  ThinkContext& context_;
  int32_t saved_[5];
  bool bounded_;
  KVPollCallback callback_;
  uintptr_t data_;
};

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Appends a move to a line played on `grid`; false once it is not legal or the
// game is over. A side left without a move passes: the line says so.
bool Extend(std::vector<uint8_t>& line, Grid& grid, uint8_t move) {
  if (move >= 64 || grid.turn == END_OF_GAME || !KVIsLegal(grid, grid.turn, move)) return false;
  const int mover = grid.turn;
  line.push_back(move);
  KVDoMove(grid, move);
  if (grid.turn == mover) line.push_back(PASS);
  return grid.turn != END_OF_GAME;
}

// The move, then the best line the rows below `row` hold (the row searches
// leave it in moves[0] of rows row - 1 down to 0).
std::vector<uint8_t> LineOf(const Grid& position, uint8_t move, const ThinkContext& context, int row) {
  std::vector<uint8_t> line;
  Grid grid = position;
  if (!Extend(line, grid, move)) return line;
  for (int r = row - 1; r >= 0; --r)
    if (!Extend(line, grid, context.rows[r].moves[0])) break;
  return line;
}

double MoverView(int mover, double black) { return mover == BLACK ? black : -black; }

// A timed think's move as the door answers it: the move alone for its line.
Result TimedResultOf(const Grid& position, const TimedMove& move) {
  Result result;
  if (position.turn == END_OF_GAME) return result;
  constexpr ResultKind kinds[] = {ResultKind::Forced, ResultKind::Book, ResultKind::Searched,
                                  ResultKind::SolvedWinLossDraw, ResultKind::SolvedExact};
  result.move = move.move;
  result.kind = kinds[move.kind];
  result.score = move.score;
  result.value = DiscValue(move.score);
  if (move.move < 64) {
    Grid grid = position;
    Extend(result.line, grid, move.move);
  }
  result.depth = move.depth;
  result.nodes = move.nodes;
  result.ms = static_cast<double>(move.ms);
  return result;
}

std::vector<MoveValue> Best(const std::vector<MoveValue>& values, int count) {
  if (count <= 0 || count >= static_cast<int>(values.size())) return values;
  return {values.begin(), values.begin() + count};
}

}  // namespace

struct Engine::Records {
  ThinkContext context{};
  Brain brain{};
  GameLib gameLib{};
  bool hasGameLib = false;
};

// One call through the door: the engine is not shared between threads, and
// its solver state serves the calling thread meanwhile.
class Engine::Use {
 public:
  explicit Use(Engine& engine) : engine_(engine), binding_(*engine.solver_) {
    [[maybe_unused]] const bool wasBusy = engine.busy_.exchange(true);
    assert(!wasBusy && "an engine serves one call at a time");
  }
  ~Use() { engine_.busy_.store(false); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Engine& engine_;
  SolverBinding binding_;
};

Limits SettingsLimits(const ThinkSettings& settings) {
  Limits limits;
  limits.depth = settings.depth;
  limits.endgamePly = settings.endgamePly;
  return limits;
}

bool SolverAnswers(const Grid& position, const Limits& limits) {
  return position.turn != END_OF_GAME && position.ply >= limits.endgamePly &&
         60 - position.ply <= KV_SOLVER_MAX_EMPTIES;
}

double DiscValue(float score) {
  if (KVIsSolvedScore(score)) return KVSolvedMargin(score);
  return std::clamp(static_cast<double>(score), -64.0, 64.0);
}

int KVDefaultValueThreads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, KV_DEFAULT_VALUE_THREADS_MAX);
}

Engine::Engine(ThinkContext& context) : context_(&context), solver_(&gSolver) {}

Engine::Engine(const EngineSetup& setup)
    : records_(std::make_unique<Records>()),
      timedTableBytes_(setup.timedTableBytes),
      valuesTableBytes_(setup.valuesTableBytes),
      valueThreads_(std::clamp(setup.valueThreads, 1, KV_VALUE_THREADS_MAX)),
      context_(&records_->context),
      solver_(&gSolver) {
  if (setup.cut != nullptr) cut_ = *setup.cut;
  if (setup.brain != nullptr) records_->brain = *setup.brain;
  if (setup.gameLib != nullptr) records_->gameLib = *setup.gameLib;
  records_->hasGameLib = setup.gameLib != nullptr;
  Configure(setup.settings);
  if (setup.hashBytes > 0) {
    solver_ = KVNewSolverState();
    ownSolver_ = true;
    PrepareSolver(setup.hashBytes);
  }
}

Engine::~Engine() {
  if (ownSolver_) KVDeleteSolverState(solver_);
}

bool Engine::PrepareSolver(int bytes) {
  const Use use(*this);
  return KVEndInit(*context_, bytes) == 1;
}

bool Engine::SolverReady() const { return solver_->table != nullptr; }

void Engine::Configure(const ThinkSettings& settings) {
  KVThinkReset(*context_);
  Brain* brain = records_ != nullptr ? &records_->brain : context_->brain;
  GameLib* lib = records_ == nullptr ? context_->gameLib : records_->hasGameLib ? &records_->gameLib : nullptr;
  KVThinkSetup(*context_, settings.method, settings.timeAllowance, settings.depth, settings.endgamePly, brain, lib, 0);
}

void Engine::NewGame() {
  KVThinkReset(*context_);
  if (timed_ != nullptr) KVTableClear(timed_->search.table);
}

void Engine::SetValueThreads(int threads) {
  const Use use(*this);
  threads = std::clamp(threads, 1, KV_VALUE_THREADS_MAX);
  if (threads == valueThreads_) return;
  // What was made for the old number is made again at the next values.
  threads_.reset();
  helpers_.clear();
  values_.clear();
  valueThreads_ = threads;
}

Limits Engine::DefaultLimits() const {
  Limits limits;
  limits.depth = context_->depth;
  limits.endgamePly = context_->exactPly;
  return limits;
}

Result Engine::ThinkAt(const Grid& position, const Limits& limits, int depth, int endgamePly, const GameRecord* record,
                       uint64_t spent) {
  Result result;
  if (position.turn == END_OF_GAME) return result;
  ThinkContext& context = *context_;
  const auto start = Clock::now();
  Poll poll{&limits, spent};
  const Scope scope(context, poll);
  context.depth = depth;
  context.wldPly = endgamePly;
  context.exactPly = limits.solve == SolveKind::Exact ? endgamePly : KV_NO_ENDGAME;
  context.stop = 0;  // a forced move runs no search that would clear it
  const int mover = position.turn;
  const bool solvable = 60 - position.ply <= KV_SOLVER_MAX_EMPTIES;
  if (position.mobility[mover] == 1 && position.ply < context.exactPly)
    result.kind = ResultKind::Forced;
  else if (solvable && position.ply >= context.exactPly)
    result.kind = ResultKind::SolvedExact;
  else if (solvable && position.ply >= context.wldPly)
    result.kind = ResultKind::SolvedWinLossDraw;
  result.move = KVThink(record != nullptr ? *record : kNoRecord, position, context, &result.score, scope.callback(),
                        scope.data(), scope.intervalMs());
  result.value = DiscValue(result.score);
  result.stopped = context.stop != 0;
  const bool solved = result.kind == ResultKind::SolvedExact || result.kind == ResultKind::SolvedWinLossDraw;
  result.depth = result.kind == ResultKind::Forced ? 0 : solved ? 60 - position.ply : depth;
  result.nodes = solved ? KVSolverNodes() + KVSolverLeaves() : Counted(context);
  // The row searches leave the line in their rows, the root's in row depth - 1.
  const SearchRow& root = context.rows[depth - 1];
  const bool rows = result.kind == ResultKind::Searched && KVIsRowSearch(context.method) && !result.stopped &&
                    root.valid && root.moves[0] == result.move;
  result.line = LineOf(position, result.move, context, rows ? depth - 1 : 0);
  result.ms = Ms(start);
  return result;
}

Result Engine::ThinkTimed(const Grid& position, const Limits& limits, const DepthReport& onDepth) {
  if (position.turn == END_OF_GAME) return {};
  const auto start = Clock::now();
  ThinkContext& context = *context_;
  Poll poll{&limits, 0};
  const Scope scope(context, poll);
  if (timed_ == nullptr) {
    timed_ = std::make_unique<TimedPlayer>();
    KVTimedPlayerInit(*timed_, timedTableBytes_);
    timed_->cut = cut_;
    if (context.gameLib != nullptr) timed_->book = KVBookTree(*context.gameLib);
  }
  TimedPlayer& player = *timed_;
  player.use = limits.timed;
  // The move's whole time is the deadline's; with neither, the search runs to
  // the depth and the solver answers from the endgame ply.
  ThinkClock clock{kUntimedMs, 1};
  if (limits.clock) {
    clock = *limits.clock;
  } else if (limits.deadline) {
    clock.leftMs = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*limits.deadline - Clock::now()).count(), 0);
  } else {
    player.use.solve = false;
  }
  context.exactPly = limits.endgamePly;
  struct Relay {
    const DepthReport* onDepth;
    const Grid* position;
  } relay{&onDepth, &position};
  TimedReport report = nullptr;
  if (onDepth)
    report = [](const TimedMove& move, uintptr_t data) {
      const Relay& r = *reinterpret_cast<const Relay*>(data);
      return (*r.onDepth)(TimedResultOf(*r.position, move));
    };
  const TimedBounds bounds{limits.stop, limits.deadline};
  Result result = TimedResultOf(position, KVClockThink(player, position, context, clock, limits.depth, report,
                                                       reinterpret_cast<uintptr_t>(&relay), bounds));
  result.stopped = Exhausted(poll, 0);
  result.ms = Ms(start);
  return result;
}

Result Engine::Think(const Grid& position, const Limits& limits, const GameRecord* record) {
  const Use use(*this);
  if (limits.kind == SearchKind::Timed) return ThinkTimed(position, limits, {});
  return ThinkAt(position, limits, limits.depth, limits.endgamePly, record, 0);
}

Result Engine::Deepen(const Grid& position, const Limits& limits, const DepthReport& onDepth,
                      const GameRecord* record) {
  const Use use(*this);
  if (limits.kind == SearchKind::Timed) return ThinkTimed(position, limits, onDepth);
  if (position.turn == END_OF_GAME) return {};
  const auto start = Clock::now();
  Poll poll{&limits, 0};
  const bool endgame = SolverAnswers(position, limits);
  const int deepest = endgame ? std::min(limits.depth, KV_QUICK_ENDGAME_DEPTH) : limits.depth;
  Result best;
  bool found = false;
  for (int depth = 1; depth <= deepest && !Exhausted(poll, 0); ++depth) {
    // In the endgame the solver is held back until the searched depths are done.
    Result result = ThinkAt(position, limits, depth, endgame ? KV_NO_ENDGAME : limits.endgamePly, record, poll.spent);
    poll.spent += result.nodes;
    if (result.stopped) break;  // the limits stopped this depth: it counts for nothing
    best = std::move(result);
    found = true;
    const bool deeper = !onDepth || onDepth(best);
    if (best.kind == ResultKind::Forced || !deeper) break;  // a forced move does not get better
  }
  if (endgame && !Exhausted(poll, 0)) {
    Result solved = ThinkAt(position, limits, limits.depth, limits.endgamePly, record, poll.spent);
    poll.spent += solved.nodes;
    if (!solved.stopped) {
      best = std::move(solved);
      found = true;
      if (onDepth) onDepth(best);
    } else if (!found) {
      best = std::move(solved);  // its move is legal all the same
    }
  }
  if (best.move == NO_SQUARE) {
    // Stopped before depth 1 began: depth 1 polls nothing, so it is quick.
    best = ThinkAt(position, Limits{}, 1, endgame ? KV_NO_ENDGAME : limits.endgamePly, record, 0);
    poll.spent += best.nodes;
    best.stopped = true;
  }
  best.nodes = poll.spent;
  best.ms = Ms(start);
  return best;
}

// The values of every legal move at one depth (or solve), best first, into
// `values`; false when the limits stopped it (values unchanged). A searched
// depth of 2 or more values every move with the table's search, whose values
// are the plain alpha-beta search's, as the fixed search's to the same depth.
// With more value threads than one, the searches share the moves out among
// threads, and the solves among the engine and its helpers.
bool Engine::ValueDepth(const Grid& position, const Limits& limits, int depth, ResultKind kind,
                        std::vector<MoveValue>& values, uint64_t& spent) {
  ThinkContext& context = *context_;
  const Poll poll{&limits, spent};
  const int mover = position.turn;
  const bool searched = kind == ResultKind::Searched && depth >= 2;
  std::vector<MoveValue> next;
  std::vector<size_t> open;   // the moves of `next` to search or solve
  std::vector<Grid> solving;  // the positions after them, to solve
  for (uint8_t square = 0; square < 64; ++square) {
    if (!KVIsLegal(position, mover, square)) continue;
    Grid child = position;
    KVDoMove(child, square);
    MoveValue value{square, 0.0, kind, kind == ResultKind::Searched ? depth : 60 - position.ply, {square}};
    if (child.turn == mover) value.line.push_back(PASS);
    if (child.turn == END_OF_GAME) {
      value.value = KVFinalMargin(child, mover);
      value.kind = ResultKind::SolvedExact;
    } else if (searched) {
      open.push_back(next.size());
    } else if (kind != ResultKind::Searched) {
      open.push_back(next.size());
      solving.push_back(child);
    } else {
      value.value = DiscValue(static_cast<float>(MoverView(mover, KVEvaluate(child, context))));
    }
    next.push_back(std::move(value));
  }
  if (Exhausted(poll, 0)) return false;
  const auto budget = [&]() -> std::optional<uint64_t> {
    if (!limits.nodes) return std::nullopt;
    return *limits.nodes > spent ? *limits.nodes - spent : 1;
  };

  if (searched && !open.empty()) {
    std::vector<TimedMoveValue> children(open.size());
    for (size_t k = 0; k < open.size(); ++k) children[k].square = next[open[k]].move;
    if (values_.empty()) {
      values_.resize(static_cast<size_t>(valueThreads_));
      for (TimedSearch& table : values_) KVTimedSearchInit(table, valuesTableBytes_ / values_.size());
    }
    TimedSettings settings;
    settings.stop = limits.stop;
    settings.hasDeadline = limits.deadline.has_value();
    if (limits.deadline) settings.deadline = *limits.deadline;
    settings.nodeBudget = budget().value_or(0);
    const int count = static_cast<int>(children.size());
    std::vector<TimedValues> done(values_.size());
    std::atomic<int> taken{0};
    Share(Workers(count), [&](int worker) {
      done[static_cast<size_t>(worker)] = KVTimedMoveValues(values_[static_cast<size_t>(worker)], position, context,
                                                            settings, depth, children.data(), count, taken);
    });
    bool stopped = false;
    for (const TimedValues& part : done) {
      spent += part.nodes + part.leaves;
      stopped = stopped || part.stopped;
    }
    if (stopped) return false;
    for (size_t k = 0; k < open.size(); ++k) {
      MoveValue& value = next[open[k]];
      const TimedMoveValue& child = children[k];
      value.value = DiscValue(child.value);
      Grid grid = position;
      KVDoMove(grid, value.move);
      for (const uint8_t move : child.line)
        if (!Extend(value.line, grid, move)) break;
    }
  } else if (!solving.empty()) {
    Limits solve;
    solve.solve = kind == ResultKind::SolvedWinLossDraw ? SolveKind::WinLossDraw : SolveKind::Exact;
    solve.deadline = limits.deadline;
    solve.nodes = budget();
    solve.stop = limits.stop;
    std::vector<Result> solved(solving.size());
    // Each worker solves every so many positions in turn (the same positions
    // fall to the same worker from the win-loss-draw solve to the exact one,
    // whose table knows them then); small solves are over before a thread wakes.
    const bool small = 60 - solving.front().ply < kThreadedSolveEmpties;
    const int workers = Workers(small ? 1 : static_cast<int>(solving.size()));
    while (static_cast<int>(helpers_.size()) + 1 < workers) {
      const EngineSetup setup{{METHOD_DEFAULT, 1, KV_NO_ENDGAME, 0}, nullptr, nullptr, KV_VALUES_HASH_BYTES};
      helpers_.push_back(std::make_unique<Engine>(setup));
    }
    Share(workers, [&](int worker) {
      Engine* const helper = worker == 0 ? nullptr : helpers_[static_cast<size_t>(worker - 1)].get();
      for (size_t i = static_cast<size_t>(worker); i < solving.size(); i += static_cast<size_t>(workers))
        solved[i] = helper == nullptr ? SolveHere(solving[i], solve) : helper->Solve(solving[i], solve);
    });
    for (const Result& result : solved) {
      spent += result.nodes;
      if (result.stopped) return false;
    }
    for (size_t k = 0; k < open.size(); ++k) {
      MoveValue& value = next[open[k]];
      const Grid& child = solving[k];
      const Result& result = solved[k];
      value.value = (child.turn == mover ? 1.0 : -1.0) * result.value;
      Grid after = child;
      if (result.move < 64) Extend(value.line, after, result.move);
    }
  }
  std::stable_sort(next.begin(), next.end(), [](const MoveValue& a, const MoveValue& b) { return a.value > b.value; });
  values = std::move(next);
  return true;
}

int Engine::Workers(int wanted) const { return std::clamp(wanted, 1, valueThreads_); }

void Engine::Share(int workers, const std::function<void(int)>& job) {
  if (workers <= 1) return job(0);
  if (threads_ == nullptr) threads_ = std::make_unique<WorkThreads>(valueThreads_ - 1);
  threads_->Run(workers, job);
}

std::vector<MoveValue> Engine::ValueMoves(const Grid& position, const Limits& limits, int count,
                                          const ValuesReport& onDepth) {
  const Use use(*this);
  std::vector<MoveValue> values;
  if (position.turn == END_OF_GAME) return values;
  ThinkContext& context = *context_;
  const int depthSaved = context.depth;
  const bool endgame = SolverAnswers(position, limits);
  const int deepest = endgame ? std::min(limits.depth, KV_QUICK_ENDGAME_DEPTH) : limits.depth;
  context.depth = std::max(deepest, 1);
  KVLoadEvalPatterns(context, position);
  context.depth = depthSaved;
  uint64_t spent = 0;
  auto step = [&](int depth, ResultKind kind) {
    if (!ValueDepth(position, limits, depth, kind, values, spent)) return false;
    if (onDepth) onDepth(Best(values, count));
    return true;
  };
  bool going = true;
  for (int depth = 1; depth <= deepest && going; ++depth) going = step(depth, ResultKind::Searched);
  if (endgame && going && step(0, ResultKind::SolvedWinLossDraw)) step(0, ResultKind::SolvedExact);
  return Best(values, count);
}

Result Engine::Solve(const Grid& position, const Limits& limits) {
  const Use use(*this);
  return SolveHere(position, limits);
}

Result Engine::SolveHere(const Grid& position, const Limits& limits) {
  Result result;
  if (position.turn == END_OF_GAME || 60 - position.ply > KV_SOLVER_MAX_EMPTIES) return result;
  ThinkContext& context = *context_;
  const auto start = Clock::now();
  Poll poll{&limits, 0};
  Scope scope(context, poll);
  scope.Install();
  KVStartCounters(context);
  const bool wld = limits.solve == SolveKind::WinLossDraw;
  uint8_t move = NO_SQUARE;
  const float r = KVEndSolve(position, context, nullptr, &move, wld ? 1 : 0);
  KVStopCounters(context);
  result.move = move;
  result.kind = wld ? ResultKind::SolvedWinLossDraw : ResultKind::SolvedExact;
  result.score = KVSolvedScore(KVTruncInt(r));
  result.value = KVTruncInt(r);
  result.stopped = context.stop != 0;
  result.depth = 60 - position.ply;
  result.nodes = KVSolverNodes() + KVSolverLeaves();
  if (move < 64) result.line = {move};
  result.ms = Ms(start);
  return result;
}

double Engine::Evaluation(const Grid& position) {
  const Use use(*this);
  KVLoadEvalPatterns(*context_, position);
  return KVEvaluate(position, *context_);
}

float Engine::Analyse(const Grid& position, const GameRecord& record, int intervalMs) {
  const Use use(*this);
  return KVAnalyse(record, position, *context_, nullptr, 0, intervalMs);
}

void Engine::LoadTables(const Grid& from, int plies) {
  const Use use(*this);
  const int depth = context_->depth;
  context_->depth = plies;
  KVLoadEvalPatterns(*context_, from);
  context_->depth = depth;
}
