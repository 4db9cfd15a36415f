// The game loop and the two move sources: the engine and a person at the console.
#pragma once
#include <cstdio>

#include "grid.h"
#include "match.h"
#include "record.h"

int PlayGame(Match& match, GameRecord& record, Grid& grid);
uint8_t EngineMove(GameRecord& record, Grid& grid, Match& match);
uint8_t HumanMove(GameRecord& record, Grid& grid, Match& match);

// Where HumanMove reads its lines; standard input unless a test sets another stream.
void SetHumanInput(FILE* stream);
