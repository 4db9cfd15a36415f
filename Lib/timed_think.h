// The think under a clock: a forced move at once, then the opening book, then
// the timed search within the move's budget, and the exact endgame solver as
// soon as its estimated cost fits the time the solve may take (the
// win/loss/draw solve first when only that fits, the exact one after it if
// time is left). A solve that cannot finish in time is stopped and the timed
// search's move is played. The solver's cost is estimated from the empty
// squares and its node rate, and the estimate corrected by every solve.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "context.h"
#include "grid.h"
#include "opening_book.h"
#include "probcut.h"
#include "time_budget.h"
#include "timed_search.h"

// The elements of the think; each can be switched off to measure what it gives.
struct TimedElements {
  bool table = true;       // the transposition table
  bool probCut = true;     // selective pruning, where its regressions are loaded
  bool book = true;        // the opening book
  bool solve = true;       // the solve as its cost allows (else from the context's endgame ply, as before)
  bool weighted = true;    // the budget weighted by ply (else the plain share of the moves to come)
};

// The solver's speed as this process measures it: nodes per millisecond, and
// per kind of solve (0 exact, 1 win/loss/draw) how far its cost runs from the
// model's.
struct SolveSpeed {
  double nodesPerMs;
  double factor[2];
};

// A player's think state, kept from move to move of a game.
struct TimedPlayer {
  TimedSearch search;
  ProbCutTable cut;            // empty: no selective pruning
  std::vector<BookNode> book;  // empty: no book
  SolveSpeed speed;
  TimedElements use;
  int32_t solvedPly;  // ply of this game's last finished exact solve, -1 for none
};

enum TimedKind : int32_t { TIMED_FORCED, TIMED_BOOK, TIMED_SEARCHED, TIMED_WLD, TIMED_EXACT };

struct TimedMove {
  uint8_t move;    // NO_SQUARE for a finished game
  float score;     // seen by the mover; solved results as KVSolvedScore (win/loss/draw: a bound)
  int32_t kind;    // TimedKind
  int32_t depth;   // the search's deepest finished depth, or the empty squares solved
  uint64_t nodes;  // the search's and the solver's
  int64_t ms;
};

// The table of `tableBytes`, no book, no pruning, every element on.
void KVTimedPlayerInit(TimedPlayer& player, size_t tableBytes);

// Milliseconds a solve of that many empties is expected to take.
double KVSolveEstimateMs(const SolveSpeed& speed, int empties, bool wld);

// Called after each finished depth of the search and after a finished solve;
// false: no deeper search (a solve that fits still comes).
using TimedReport = bool (*)(const TimedMove& soFar, uintptr_t data);

// What bounds a think besides its clock: another thread's stop flag, and the
// latest it may end.
struct TimedBounds {
  const std::atomic<bool>* stop = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The move for the side to move of `position` within the clock, searching at
// most `maxDepth` plies deep. The context gives the evaluation and the solver
// its records; the think leaves its statistics there as KVThink does (nodes,
// leaves, elapsed, score, depth index, the solved marks), and its callbacks
// as they were.
TimedMove KVClockThink(TimedPlayer& player, const Grid& position, ThinkContext& context, const ThinkClock& clock,
                       int maxDepth, TimedReport report = nullptr, uintptr_t reportData = 0,
                       const TimedBounds& bounds = {});
