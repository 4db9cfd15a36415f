// The think under a clock, for front ends whose controller gives a time limit
// (GTP time_settings / time_left, the GGF clock of an NBoard game) or that
// think a time a move. The session's clock search decides how: the engine's
// timed think (its budget from the clock, the book, the solve when its cost
// fits), or the fixed search deepened one ply at a time while the next depth
// is expected to fit, a depth that would run past the limit stopped and
// counting for nothing (in the endgame a quick search stands in for a solve
// the clock stops).
#pragma once
#include <atomic>
#include <cstdint>

#include "session.h"

// Called after each finished depth (depth, move, score for the mover, ms so far),
// and after a finished endgame solve with its empty squares as the depth.
using ClockReport = void (*)(int depth, SessionMove move, int64_t elapsedMs, uintptr_t data);

// The engine's move for the side to move within the clock, deepening up to
// `maxDepth`; the endgame ply is the session's. The session's settings and
// time account are as they were afterwards, its last think is the move
// returned. A stop flag another thread sets ends it as the limit does.
SessionMove SessionThinkTimed(GameSession& session, const ThinkClock& clock, int maxDepth, ClockReport report = nullptr,
                              uintptr_t reportData = 0, const std::atomic<bool>* stop = nullptr);

// A think without a controller's clock: within the session's moveMs when it
// has one, else at the settings' depth (SessionThink); the stop flag as above.
SessionMove SessionThinkUnclocked(GameSession& session, ClockReport report = nullptr, uintptr_t reportData = 0,
                                  const std::atomic<bool>* stop = nullptr);
