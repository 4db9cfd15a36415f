// The engine's one door. Every program asks an Engine to think, to deepen, to
// value the moves of a position and to solve, within Limits that another
// thread may stop; none writes a think context or calls a search itself.
// Behind the door are the think driver, the searches and the solver with
// their fixed records. An Engine thinks with one context and either the
// process-wide solver state (a program with one engine, as the console
// program) or a state and hash table of its own, so that engines on several
// threads think at once. One engine serves one thread at
// a time; only a Limits' stop flag is meant for other threads.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "brain.h"
#include "context.h"
#include "gamelib.h"
#include "grid.h"
#include "probcut.h"
#include "record.h"
#include "score.h"
#include "solver.h"
#include "think.h"
#include "time_budget.h"
#include "timed_search.h"
#include "timed_think.h"

struct SolverState;

// The settings a think context is set up with (KVThinkSetup).
struct ThinkSettings {
  int32_t method;
  int32_t depth;
  int32_t endgamePly;
  int32_t timeAllowance;  // ms of the context's own time account; it acts only on a think with limits' polls off
};

// Which search answers a think. Fixed: the settings' method to the depth, a
// forced move at once, the solver from the endgame ply. Timed: the think for
// play under a clock (Lib/timed_think.h): a forced move at once, the opening
// book, the timed search to the depth within the move's share of the clock,
// and the solver as soon as its estimated cost fits (from the endgame ply when
// there is neither clock nor deadline, or without the solve element).
enum class SearchKind { Fixed, Timed };

// What the solver answers from the endgame ply on.
enum class SolveKind { Exact, WinLossDraw };

inline constexpr int KV_NO_ENDGAME = 61;  // an endgame ply past every position: the solver never answers

struct Limits {
  SearchKind kind = SearchKind::Fixed;
  int depth = 1;                   // plies of the middle-game search
  int endgamePly = KV_NO_ENDGAME;  // from this ply on the solver answers, within KV_SOLVER_MAX_EMPTIES
  SolveKind solve = SolveKind::Exact;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<uint64_t> nodes;            // nodes and leaves the call may spend (not a timed think's)
  const std::atomic<bool>* stop = nullptr;  // set by another thread: the call ends within milliseconds
  // A timed think's clock, which its budget comes from (none: the deadline is
  // the move's whole time), and the elements it uses.
  std::optional<ThinkClock> clock;
  TimedElements timed;
};

// The depth and endgame ply of the settings, no other limit.
Limits SettingsLimits(const ThinkSettings& settings);
// Whether the solver answers the position under the limits.
bool SolverAnswers(const Grid& position, const Limits& limits);

// How a move was found. Only a timed think answers from the game library
// (Book); the fixed one loads it and never consults it.
enum class ResultKind { Forced, Searched, SolvedWinLossDraw, SolvedExact, Book };

// A score in discs from the mover's side: a solved one (score.h) is its exact
// margin, or its bound for a win-loss-draw solve; a searched one is clamped
// to -64..64.
double DiscValue(float score);

struct Result {
  uint8_t move = NO_SQUARE;  // NO_SQUARE only for a finished game
  ResultKind kind = ResultKind::Searched;
  float score = 0.0f;  // the think's own score for the mover (score.h)
  double value = 0.0;  // DiscValue(score)
  // The principal variation from the move on, PASS where a side passes; the
  // move alone where the search keeps no line.
  std::vector<uint8_t> line;
  int depth = 0;         // plies searched; the empties of a solve; 0 for a forced move
  uint64_t nodes = 0;    // nodes and leaves
  double ms = 0.0;       // wall time of the call
  bool stopped = false;  // the limits ended it: the move is legal, the rest not the search's answer
};

// The value of one legal move of a position.
struct MoveValue {
  uint8_t move;
  double value;               // discs for the side to move of the position
  ResultKind kind;            // Searched, or the solver's (SolvedExact too for a move that ends the game)
  int depth;                  // plies below the position; the empties of a solve
  std::vector<uint8_t> line;  // the move and the best line found below it
  bool operator==(const MoveValue&) const = default;
};

// Called after each finished depth with its result; false: no deeper search
// (an endgame's solve still comes).
using DepthReport = std::function<bool(const Result& result)>;
// Called after each finished depth with the best values, best first.
using ValuesReport = std::function<void(const std::vector<MoveValue>& best)>;

// The searched depths of an endgame before its solve (Deepen, ValueMoves).
inline constexpr int KV_QUICK_ENDGAME_DEPTH = 8;
// The transposition table of an engine's timed think, made at its first.
inline constexpr size_t KV_TIMED_TABLE_BYTES = size_t{32} << 20;
// The transposition table of an engine's move values, made at their first.
inline constexpr size_t KV_VALUES_TABLE_BYTES = size_t{16} << 20;
// The solver's hash table of each helper solving move values on a thread.
inline constexpr int KV_VALUES_HASH_BYTES = 4 << 20;
// Value threads a front end starts with: the machine's cores up to this many,
// beyond which the moves of a position are too few to share out.
inline constexpr int KV_DEFAULT_VALUE_THREADS_MAX = 4;
inline constexpr int KV_VALUE_THREADS_MAX = 64;
int KVDefaultValueThreads();

struct EngineSetup {
  ThinkSettings settings;
  const Brain* brain = nullptr;      // copied; none: a brain of zeros (a solve needs none)
  const GameLib* gameLib = nullptr;  // copied; none: the context gets none
  // 0: the process-wide solver state; more: a state of its own with a hash
  // table of that many bytes.
  int hashBytes = 0;
  const ProbCutTable* cut = nullptr;  // copied; none: the timed search does not prune
  size_t timedTableBytes = KV_TIMED_TABLE_BYTES;
  size_t valuesTableBytes = KV_VALUES_TABLE_BYTES;  // shared out among the value threads
  int valueThreads = 1;  // threads valuing the moves of a position at once (ValueMoves)
};

class WorkThreads;

class Engine {
 public:
  // Thinks with a context the caller keeps and has set up (the console
  // program's players), on the process-wide solver state.
  explicit Engine(ThinkContext& context);
  // Keeps a context, brain and library of its own, set up with the settings.
  explicit Engine(const EngineSetup& setup);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The solver's tables and a hash table of `bytes` for the engine's solver
  // state (the process-wide one is shared); false when the table is refused.
  bool PrepareSolver(int bytes);
  // Whether the engine's solver state has its hash table.
  bool SolverReady() const;

  // Sets the context up again with these settings: a new game.
  void Configure(const ThinkSettings& settings);
  // Start-of-game state; the settings stay. The timed think forgets what its
  // table learnt.
  void NewGame();
  // The depth and endgame ply the context is set up with.
  Limits DefaultLimits() const;
  // The threads that value the moves of a position at once (ValueMoves), 1
  // to KV_VALUE_THREADS_MAX.
  void SetValueThreads(int threads);
  int ValueThreads() const { return valueThreads_; }

  // The move for the side to move, as the limits' kind of search chooses it
  // within them. The record is the game so far (none: an empty one).
  Result Think(const Grid& position, const Limits& limits, const GameRecord* record = nullptr);
  // Depths 1, 2, ... up to the limits' depth, reporting each finished one; a
  // depth the limits stop counts for nothing, and the result is the deepest
  // finished one. In the solver's range the searched depths (at most
  // KV_QUICK_ENDGAME_DEPTH, the solver held back) come first, then the solve.
  // A timed think deepens by itself: each finished depth and a finished solve
  // are reported, and false from the report ends its deepening.
  Result Deepen(const Grid& position, const Limits& limits, const DepthReport& onDepth = {},
                const GameRecord* record = nullptr);
  // The values of the best `count` legal moves (all of them for 0), deepening
  // as Deepen does and reporting each finished depth: each move's value is the
  // fixed search's one ply less deep with the full window, found by an
  // unpruned alpha-beta search with a transposition table kept from depth to
  // depth (the same values for less); in the solver's range then the solver's
  // win-loss-draw and exact values. The setup's value threads share the moves
  // out (a node budget is then each thread's). Stopped, it returns the last
  // finished depth's values (none before the first). Whatever the limits' kind.
  std::vector<MoveValue> ValueMoves(const Grid& position, const Limits& limits, int count,
                                    const ValuesReport& onDepth = {});
  // The solver's answer for the position whatever its ply (the limits' solve
  // kind, deadline, node budget and stop apply); no move for more than
  // KV_SOLVER_MAX_EMPTIES empties or a finished game.
  Result Solve(const Grid& position, const Limits& limits);

  // The static evaluation from Black's side, with the tables of the position's ply.
  double Evaluation(const Grid& position);
  // The background analysis of the side to move's moves (the engine being its
  // opponent); the average plies searched.
  float Analyse(const Grid& position, const GameRecord& record, int intervalMs);
  // Loads the evaluation's tables for `plies` plies from the position's.
  void LoadTables(const Grid& from, int plies);

  // The context's settings and the statistics of the last call, for reports
  // and game records.
  const ThinkContext& Context() const { return *context_; }
  const Brain& EngineBrain() const { return *context_->brain; }
  const GameLib* EngineGameLib() const { return context_->gameLib; }
  const ProbCutTable& EngineProbCut() const { return cut_; }

 private:
  struct Records;
  class Use;
  Result ThinkAt(const Grid& position, const Limits& limits, int depth, int endgamePly, const GameRecord* record,
                 uint64_t spent);
  bool ValueDepth(const Grid& position, const Limits& limits, int depth, ResultKind kind,
                  std::vector<MoveValue>& values, uint64_t& spent);
  int Workers(int wanted) const;
  void Share(int workers, const std::function<void(int worker)>& job);
  Result ThinkTimed(const Grid& position, const Limits& limits, const DepthReport& onDepth);
  Result SolveHere(const Grid& position, const Limits& limits);

  std::unique_ptr<Records> records_;  // when the engine keeps its own
  ProbCutTable cut_;
  size_t timedTableBytes_ = KV_TIMED_TABLE_BYTES;
  size_t valuesTableBytes_ = KV_VALUES_TABLE_BYTES;
  int valueThreads_ = 1;
  std::vector<TimedSearch> values_;  // the move values' tables, a thread each, from their first searched depth
  std::vector<std::unique_ptr<Engine>> helpers_;  // solving moves' positions beside this one, from their first
  std::unique_ptr<WorkThreads> threads_;          // the value threads beside the caller's, from their first
  std::unique_ptr<TimedPlayer> timed_;  // the timed think's table, book and solve speed, from its first think
  ThinkContext* context_;
  SolverState* solver_;  // the process-wide state unless the engine keeps one
  bool ownSolver_ = false;
  std::atomic<bool> busy_{false};
};
