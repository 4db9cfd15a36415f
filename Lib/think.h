// The think driver: one engine move for the side to move of a Grid. A single
// legal move is played at once, the last plies go to the endgame solver, every
// other position to the context's search method. Scores are 32-bit floats seen
// by the side to move; a finished or solved game scores 1,000,000 + 1000 × margin
// for a win, -1,000,000 + 1000 × margin for a loss and 0 for a draw.
#pragma once
#include <cstdint>

#include "context.h"
#include "record.h"

struct Brain;
struct GameLib;

// Start-of-game state: statistics, time account and row marks cleared; the
// settings, brain, tables and callbacks are kept.
int KVThinkReset(ThinkContext& context);
int KVThinkSetup(ThinkContext& context, int method, int timeMs, int depth, int endgamePly, Brain* brain, GameLib* lib,
                 int reserved);
uint8_t KVThink(GameRecord& record, Grid& grid, ThinkContext& context, float* scoreOut, KVPollCallback callback,
                uintptr_t callbackData, int callbackMs);
float KVSolvedScore(int margin);
// Scores at least this large in size are finished or solved games.
inline constexpr float KV_SOLVED_SCORE = 1000000.0f;
