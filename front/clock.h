// The think under a clock, for front ends whose controller gives a time limit
// (GTP time_settings / time_left, the GGF clock of an NBoard game): the
// engine's timed think (Lib/timed_think.h) with the session's data, its state
// kept in the session from move to move.
#pragma once
#include <cstdint>

#include "session.h"
#include "time_budget.h"
#include "timed_think.h"

// Called after each finished depth (depth, move, score for the mover, ms so far),
// and after a finished endgame solve with its empty squares as the depth.
using DepthReport = void (*)(int depth, SessionMove move, int64_t elapsedMs, uintptr_t data);

// The session's timed player: made at the first use with the session's book,
// pruning table and elements.
TimedPlayer& SessionTimedPlayer(GameSession& session);

// The engine's move for the side to move within the clock, searching at most
// `maxDepth` plies deep; the session's settings are as they were, its last
// think is the move returned.
SessionMove SessionThinkTimed(GameSession& session, const ThinkClock& clock, int maxDepth,
                              DepthReport report = nullptr, uintptr_t reportData = 0);

// A think without a controller's clock: within the session's moveMs when it
// has one, else at the settings' depth (SessionThink).
SessionMove SessionThinkUnclocked(GameSession& session, DepthReport report = nullptr, uintptr_t reportData = 0);
