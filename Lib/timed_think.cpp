// One think, step by step. The timed search always runs first when a solve
// may be stopped, so a stopped solve has a searched move to fall back on; when
// the solve's estimate is small the search gets a small share of the budget.
#include "timed_think.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Kvchrono.h"
#include "numeric.h"
#include "patterns.h"
#include "search.h"
#include "solver.h"
#include "solver_search.h"
#include "think.h"

namespace {

using Clock = std::chrono::steady_clock;

// The solver's lists end at 39 empty squares.
constexpr int kMaxSolverEmpties = 39;
// The model of a solve's nodes: base * growth^(empties - 14). Fitted on
// self-play positions of 14 to 22 empties (mean nodes per position, 12 each):
// exact 2.2e5 at 14 empties and 5.5e8 at 22, win/loss/draw 5.8e4 and 5.7e7.
struct SolveModel {
  double base, growth;
};
constexpr SolveModel kModel[2] = {{2.2e5, 2.66}, {6.0e4, 2.4}};
// Before any solve is measured: the solver's rate on the development machine.
constexpr double kFirstNodesPerMs = 30000;
// A solve whose estimate is below this needs no searched move to fall back on.
constexpr double kSureSolveMs = 20;
// When a solve is tried, the search before it aims at this share of the target.
constexpr double kSearchShareBeforeSolve = 0.25;

struct Deadline {
  Clock::time_point at;
  const std::atomic<bool>* stop;
};

int pastDeadline(const Grid&, ThinkContext&, uintptr_t data) {
  const Deadline& deadline = *reinterpret_cast<const Deadline*>(data);
  if (deadline.stop != nullptr && deadline.stop->load(std::memory_order_relaxed)) return 1;
  return Clock::now() >= deadline.at ? 1 : 0;
}

// The earlier of a deadline and the bounds' own.
Clock::time_point bounded(Clock::time_point at, const TimedBounds& bounds) {
  return bounds.deadline ? std::min(at, *bounds.deadline) : at;
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int32_t saturated(uint64_t count) { return static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX)); }

struct Solve {
  bool finished;
  uint8_t move;
  int result;  // the disc margin, or its sign's bound for win/loss/draw
};

// One solve stopped at the deadline; the speed learns from it.
Solve runSolve(TimedPlayer& player, const Grid& position, ThinkContext& context, bool wld, Clock::time_point deadline,
               const std::atomic<bool>* stop, uint64_t& nodes) {
  Deadline data{deadline, stop};
  context.callback = pastDeadline;
  context.callbackData = reinterpret_cast<uintptr_t>(&data);
  context.callbackMs = 10;
  context.moveBudget = 0;
  context.nextPoll = 0;
  const Clock::time_point start = Clock::now();
  uint8_t move = NO_SQUARE;
  const float value = KVEndSolve(position, context, nullptr, &move, wld ? 1 : 0);
  const uint64_t used = KVSolverNodes() + KVSolverLeaves();
  nodes += used;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const bool finished = !context.stop && move < 64 && KVIsLegal(position, position.turn, move);
  // The rate from solves long enough to time; the model's factor from the
  // first solve of a game (later ones find much in the hash table), or from
  // any solve that ran over it.
  SolveSpeed& speed = player.speed;
  if (ms >= 20) speed.nodesPerMs = 0.7 * speed.nodesPerMs + 0.3 * static_cast<double>(used) / ms;
  const int empties = 60 - position.ply;
  const double modelled = kModel[wld].base * std::pow(kModel[wld].growth, empties - 14);
  const double ratio = static_cast<double>(used) / modelled;
  double& factor = speed.factor[wld];
  if (finished && player.solvedPly < 0)
    factor = std::exp(0.7 * std::log(factor) + 0.3 * std::log(std::max(ratio, 1e-3)));
  else if (!finished && ratio > factor)
    factor = ratio;
  factor = std::clamp(factor, 0.25, 16.0);
  return {finished, move, static_cast<int>(value)};
}

// The legal moves of the side to move.
int legalMoves(const Grid& position, uint8_t* moves) {
  int n = 0;
  for (uint8_t s = 0; s < 64; ++s)
    if (KVIsLegal(position, position.turn, s)) moves[n++] = s;
  return n;
}

}  // namespace

void KVTimedPlayerInit(TimedPlayer& player, size_t tableBytes) {
  KVTimedSearchInit(player.search, tableBytes);
  player.cut = ProbCutTable{};
  player.book.clear();
  player.speed = SolveSpeed{kFirstNodesPerMs, {1.0, 1.0}};
  player.use = TimedElements{};
  player.solvedPly = -1;
}

double KVSolveEstimateMs(const SolveSpeed& speed, int empties, bool wld) {
  const SolveModel& model = kModel[wld ? 1 : 0];
  return model.base * std::pow(model.growth, empties - 14) * speed.factor[wld ? 1 : 0] / speed.nodesPerMs;
}

TimedMove KVClockThink(TimedPlayer& player, const Grid& position, ThinkContext& context, const ThinkClock& clock,
                       int maxDepth, TimedReport report, uintptr_t reportData, const TimedBounds& bounds) {
  const Clock::time_point start = Clock::now();
  TimedMove result{NO_SQUARE, 0.0f, TIMED_FORCED, 0, 0, 0};
  if (position.turn == END_OF_GAME) return result;
  // 1. The context as a think leaves it: tables loaded, counters started, its
  // callbacks kept to be put back.
  const KVPollCallback callback = context.callback;
  const uintptr_t callbackData = context.callbackData;
  const int32_t callbackMs = context.callbackMs, depthSetting = context.depth;
  context.depth = 60;
  KVLoadEvalPatterns(context, position);
  context.depth = depthSetting;
  KVStartCounters(context);
  context.exactDone = context.wldDone = 0;
  if (player.solvedPly > position.ply) player.solvedPly = -1;  // another game, or a move taken back

  uint8_t legal[64];
  const int count = legalMoves(position, legal);
  uint64_t leaves = 0;
  const int empties = 60 - position.ply;
  const ThinkBudget budget = KVClockBudget(position, clock, player.use.weighted);
  auto finish = [&](TimedMove move) {
    move.ms = msSince(start);
    if (report != nullptr && move.kind >= TIMED_WLD) report(move, reportData);
    context.nodeNb = saturated(move.nodes - std::min(move.nodes, leaves));
    context.leafNb = saturated(leaves);
    KVStopCounters(context);
    context.score = move.score;
    context.scoreBlack = position.turn == WHITE ? -move.score : move.score;
    context.lastDepth = static_cast<uint8_t>(std::max(0, move.depth - 1));
    context.lastPly = position.ply;
    if (move.kind == TIMED_EXACT) context.exactDone = 1;
    if (move.kind == TIMED_WLD) context.wldDone = 1;
    context.callback = callback;
    context.callbackData = callbackData;
    context.callbackMs = callbackMs;
    context.stop = 0;
    return move;
  };

  // 2. A forced move at once; a book move when the book knows the position.
  if (count == 1) {
    result.move = legal[0];
    Grid after = position;
    KVPlay(after, position.turn, legal[0]);
    if (after.turn == END_OF_GAME) {
      uint64_t discs[2];
      KVDiscBits(after, discs);
      result.score = KVSolvedScore(KVFinalMarginOf(discs[position.turn], discs[1 - position.turn]));
    }
    return finish(result);
  }
  if (player.use.book) {
    const uint8_t book = KVBookMove(player.book, position);
    if (book != NO_SQUARE) {
      result.move = book;
      result.kind = TIMED_BOOK;
      return finish(result);
    }
  }

  // 3. Whether a solve fits: exact when its estimate does (or a solve of this
  // game already finished, which leaves the rest in the hash table), else
  // win/loss/draw; without the element, the exact solve from the endgame ply.
  bool solveExact = false, solveWld = false;
  double estimate = 0;
  if (empties <= kMaxSolverEmpties) {
    if (player.use.solve) {
      const double exact = player.solvedPly >= 0 ? 0 : KVSolveEstimateMs(player.speed, empties, false);
      const double wld = KVSolveEstimateMs(player.speed, empties, true);
      solveExact = exact <= static_cast<double>(budget.solveMs);
      solveWld = !solveExact && wld <= static_cast<double>(budget.solveMs);
      estimate = solveExact ? exact : wld;
    } else {
      solveExact = position.ply >= context.exactPly;
      estimate = solveExact ? KVSolveEstimateMs(player.speed, empties, false) : 0;
    }
  }
  const bool solving = solveExact || solveWld;

  // 4. The timed search: the whole budget, or a share of it before a solve.
  TimedMove searched{legal[0], 0.0f, TIMED_SEARCHED, 0, 0, 0};
  bool didSearch = false;
  auto search = [&](int64_t targetMs, int64_t limitMs) {
    TimedSettings settings;
    settings.maxDepth = std::clamp(maxDepth, 1, kTimedMaxDepth);
    settings.useTable = player.use.table;
    settings.cut = player.use.probCut ? &player.cut : nullptr;
    settings.hasTarget = settings.hasDeadline = true;
    const Clock::time_point from = Clock::now();
    settings.target = bounded(from + std::chrono::milliseconds(targetMs), bounds);
    settings.deadline = bounded(from + std::chrono::milliseconds(std::max<int64_t>(limitMs, 1)), bounds);
    settings.stop = bounds.stop;
    struct Relay {
      TimedReport report;
      uintptr_t data;
      Clock::time_point start;
    } relay{report, reportData, start};
    const TimedResult found = KVTimedThink(
        player.search, position, context, settings,
        [](const TimedResult& r, uintptr_t data) {
          const Relay& relay = *reinterpret_cast<const Relay*>(data);
          return relay.report == nullptr ||
                 relay.report({r.move, r.score, TIMED_SEARCHED, r.depth, r.nodes + r.leaves, msSince(relay.start)},
                              relay.data);
        },
        reinterpret_cast<uintptr_t>(&relay));
    searched.move = found.move < 64 ? found.move : legal[0];
    searched.score = found.score;
    searched.depth = found.depth;
    searched.nodes += found.nodes + found.leaves;
    leaves += found.leaves;
    didSearch = true;
  };
  if (!solving || estimate >= kSureSolveMs)
    search(solving ? static_cast<int64_t>(kSearchShareBeforeSolve * static_cast<double>(budget.targetMs))
                   : budget.targetMs,
           solving ? 2 * static_cast<int64_t>(kSearchShareBeforeSolve * static_cast<double>(budget.limitMs))
                   : budget.limitMs);
  if (!solving) return finish(searched);
  // A solve stopped before any search ran leaves what is left of the limit to one.
  auto fallBack = [&](uint64_t nodes) {
    if (!didSearch)
      search(std::max<int64_t>(budget.targetMs - msSince(start), 1),
             std::max<int64_t>(budget.limitMs - msSince(start), 1));
    return finish({searched.move, searched.score, searched.kind, searched.depth, nodes + searched.nodes, 0});
  };

  // 5. The solve within its allowance, win/loss/draw first when only that fits.
  const Clock::time_point deadline = bounded(
      start + std::chrono::milliseconds(player.use.solve ? budget.solveMs : budget.limitMs), bounds);
  uint64_t nodes = 0;
  auto solvedExactly = [&](const Solve& exact) {
    player.solvedPly = position.ply;
    return finish({exact.move, KVSolvedScore(exact.result), TIMED_EXACT, empties, nodes + searched.nodes, 0});
  };
  if (!solveWld) {
    const Solve exact = runSolve(player, position, context, false, deadline, bounds.stop, nodes);
    return exact.finished ? solvedExactly(exact) : fallBack(nodes);
  }
  const Solve wld = runSolve(player, position, context, true, deadline, bounds.stop, nodes);
  if (!wld.finished) return fallBack(nodes);
  // The exact solve as well when time is left for it.
  const auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
  if (KVSolveEstimateMs(player.speed, empties, false) <= left) {
    const Solve exact = runSolve(player, position, context, false, deadline, bounds.stop, nodes);
    if (exact.finished) return solvedExactly(exact);
  }
  // A proven loss plays the searched move, which may still trouble the opponent.
  if (wld.result < 0) return fallBack(nodes);
  return finish({wld.move, KVSolvedScore(wld.result), TIMED_WLD, empties, nodes + searched.nodes, 0});
}
