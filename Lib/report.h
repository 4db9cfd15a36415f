// The statistics of the last think and, once the game is decided, a one-line
// forecast for the person playing against the engine.
#pragma once
#include "context.h"

// Each out pointer may be null. Returns null for a score below 1,000,000 in
// size, else a newly allocated text the caller frees with KVFree.
char* KVThinkReport(const Grid& grid, const ThinkContext& context, int* depth, int* leaf, int* node, int* elapsed);
