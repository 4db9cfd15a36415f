// The think under a clock, for front ends whose controller gives a time limit
// (GTP time_settings / time_left, the GGF clock of an NBoard game). The time
// left is spread over the moves still to come; the engine deepens one ply at a
// time while the next depth is expected to fit, and a depth that would run
// past the limit is stopped and counts for nothing: the move is that of the
// deepest finished depth. In the endgame a quick search stands in for a solve
// the clock stops.
#pragma once
#include <atomic>
#include <cstdint>

#include "session.h"

struct ThinkClock {
  int64_t leftMs;     // main time left, or the byo-yomi period's time once in byo-yomi
  int32_t movesToGo;  // moves the left time must last; 0 = the rest of the game
};

// The milliseconds aimed at and the most allowed for the next think.
struct ThinkBudget {
  int64_t targetMs;
  int64_t limitMs;
};
ThinkBudget ClockBudget(const Grid& grid, const ThinkClock& clock);

// Called after each finished depth (depth, move, score for the mover, ms so far);
// in the endgame the quick search's depths, then the solve's as its empty squares.
using ClockReport = void (*)(int depth, SessionMove move, int64_t elapsedMs, uintptr_t data);

// The engine's move for the side to move within the budget, deepening up to
// `maxDepth` (at most KV_MAX_DEPTH); the endgame ply is the session's. The
// session's settings and time account are as they were afterwards, its last
// think is the move returned. A stop flag another thread sets ends it as the
// limit does.
SessionMove SessionThinkTimed(GameSession& session, const ThinkBudget& budget, int maxDepth,
                              ClockReport report = nullptr, uintptr_t reportData = 0,
                              const std::atomic<bool>* stop = nullptr);
