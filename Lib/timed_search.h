// The search for play under a clock: iterative deepening of a principal-variation
// alpha-beta over bit sets, with a transposition table kept across the depths
// and the moves of a game, the table's move tried first and then the moves in
// the square order of the ply (near the root sorted by a shallow look), and
// selective pruning (multi-ProbCut) where its regressions are loaded. Leaves are scored by the
// engine's evaluation. A depth stopped by the clock or the stop flag counts
// only through the root moves it finished. At a fixed depth and without a
// clock the search is deterministic: the same moves and node counts every run.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "context.h"
#include "grid.h"
#include "probcut.h"
#include "transposition.h"

// What a think may do; each element can be switched off to measure it.
struct TimedSettings {
  int32_t maxDepth = 60;  // the deepest iteration, up to kTimedMaxDepth
  bool useTable = true;
  const ProbCutTable* cut = nullptr;  // null or empty: no selective pruning
  bool hasDeadline = false;  // the think stops at the deadline, wherever it is
  std::chrono::steady_clock::time_point deadline{};
  bool hasTarget = false;  // no depth is started that is expected to end after the target
  std::chrono::steady_clock::time_point target{};
  const std::atomic<bool>* stop = nullptr;  // another thread may set it
  uint64_t nodeBudget = 0;                  // nodes and leaves before it stops; 0: no budget
};

inline constexpr int kTimedLineLength = 16;
// The deepest iteration: the search has no row table to bound it.
inline constexpr int kTimedMaxDepth = 60;

struct TimedResult {
  uint8_t move;       // NO_SQUARE when the side to move has no move
  float score;        // seen by the side to move; a solved game as KVSolvedScore
  int32_t depth;      // the deepest iteration finished; 0 before the first
  uint64_t nodes;     // inner nodes, all iterations
  uint64_t leaves;    // evaluations
  bool stopped;       // the deadline or the flag ended the think
  uint8_t line[kTimedLineLength];  // the principal variation from the table, NO_SQUARE ends it
};

// Called after each finished depth with the result so far; false: no deeper.
using TimedDepthReport = bool (*)(const TimedResult& result, uintptr_t data);

// The search's memory: the table, kept from think to think.
struct TimedSearch {
  TranspositionTable table;
};

// Sizes the table (bytes) and forgets everything learnt.
void KVTimedSearchInit(TimedSearch& search, size_t tableBytes);

// The move for the side to move of `position` (not a finished game), deepening
// from depth 1 to settings.maxDepth until the deadline or the flag. The
// context gives the evaluation (brain and pattern tables for the plies ahead)
// and is not written.
TimedResult KVTimedThink(TimedSearch& search, const Grid& position, const ThinkContext& context,
                         const TimedSettings& settings, TimedDepthReport report = nullptr, uintptr_t reportData = 0);

// One legal move of a position and its value at a depth, seen by the mover.
struct TimedMoveValue {
  uint8_t square;
  float value;
  uint8_t line[kTimedLineLength];  // the best line after the move, from the table
};
struct TimedValues {
  uint64_t nodes, leaves;
  bool stopped;  // the values are not all there
};

// The exact value at `depth` plies (1 or more; the child searched one ply
// less deep) of legal moves of the position: each child with the whole window
// and no pruning, so that every value is the plain alpha-beta search's at that
// depth, the table only making it cheaper. The moves are taken one at a time
// from `next` until `count`: threads that share it share the moves out, each
// with a table of its own (one shared without locks could be read half
// written). A table kept from the depths and positions before orders the
// moves; its entries cut a search short only when of the very depth asked.
// The node budget is the call's.
TimedValues KVTimedMoveValues(TimedSearch& search, const Grid& position, const ThinkContext& context,
                              const TimedSettings& settings, int depth, TimedMoveValue* moves, int count,
                              std::atomic<int>& next);
