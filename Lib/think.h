// The think driver: one engine move for the side to move of a Grid. A single
// legal move is played at once, the last plies go to the endgame solver, every
// other position to the context's search method. Scores are 32-bit floats seen
// by the side to move; a finished or solved game scores 1,000,000 + 1000 × margin
// for a win, -1,000,000 + 1000 × margin for a loss and 0 for a draw.
#pragma once
#include <cstdint>

#include "context.h"
#include "record.h"
#include "score.h"

struct Brain;
struct GameLib;

// The search methods a context's `method` names; the numbers are those the
// settings and files use.
enum SearchMethod : int32_t {
  METHOD_DEFAULT = 0,     // the principal-variation search, its rows cleared first
  METHOD_MINIMAX = 1,     // fixed-depth minimax
  METHOD_ALPHA_BETA = 2,  // alpha-beta in square order
  METHOD_TRACED = 5,      // principal-variation search ordered by shallow searches, traced
  METHOD_PV = 6,          // principal-variation search with polling
  METHOD_REUSE = 7,       // the same, reusing the background analysis (left open: as 6)
  METHOD_AS_DEFAULT = 8,  // as 0
};
bool KVIsSearchMethod(int method);
// The principal-variation searches (0, 5 to 8), whose depth is at most KV_MAX_DEPTH.
bool KVIsRowSearch(int method);

// Start-of-game state: statistics, time account and row marks cleared; the
// settings, brain, tables and callbacks are kept.
int KVThinkReset(ThinkContext& context);
int KVThinkSetup(ThinkContext& context, int method, int timeMs, int depth, int endgamePly, Brain* brain, GameLib* lib,
                 int reserved);
uint8_t KVThink(const GameRecord& record, const Grid& grid, ThinkContext& context, float* scoreOut, KVPollCallback callback,
                uintptr_t callbackData, int callbackMs);
// KVSolvedScore (score.h) turns a solved margin into a score.
