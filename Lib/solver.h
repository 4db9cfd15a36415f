// STAND-IN (engine branch only): the agreed declarations of the endgame solver,
// until the real module lands. Replace with the solver's own header on merge.
#pragma once
#include <cstdint>

#include "context.h"
#include "record.h"

int KVEndInit(ThinkContext& context, int size);
float KVEndSolve(const Grid& grid, ThinkContext& context, GameRecord* record, uint8_t* move, int wld);
float KVEndAnalyse(const Grid& grid, ThinkContext& context, GameRecord* record, uint8_t* move);
