// Game records and sessions: a session set up from a GGF game, and a session's
// game as a GGF record. Shared by the front ends, so each reads and writes
// games the same way.
#pragma once
#include <cstddef>
#include <string>

#include "ggf.h"
#include "session.h"

// The record's start position and its first `moves` elements (all of them when
// larger), passes included. Null when set up, else why not, and the session
// unchanged.
const char* SessionFromGgf(GameSession& session, const GgfGame& record, size_t moves = SIZE_MAX);
// The session's start position and history as a record, with the result once
// the game is over; names, date and place are the caller's.
GgfGame SessionToGgf(const GameSession& session);
