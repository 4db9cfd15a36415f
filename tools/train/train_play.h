// Self-play and labelling, the two stages that run the engine and the solver.
// Each runs inside one worker process (the engine's state is process-wide) over
// its own share of the games, appending one record per finished game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "train_games.h"
#include "train_settings.h"

// Loads the brain and sets up the engine (at the given depth) and the solver
// from the run's data directory; returns an empty string or the error.
std::string StartEngine(const TrainSettings& s, int depth);

// The engine StartEngine set up: its brain and pattern tables are the
// evaluation of the run's data.
Engine& TrainEngine();

// How far from level the engine finds the position after an opening (the size
// of its search score); needs StartEngine.
float OpeningScore(const std::vector<uint8_t>& opening);

// One game: the opening, then the engine at the run's depth with a share of
// random moves, the solver over the last `perfectEmpties` plies.
GameRecordFile PlaySelfGame(const std::vector<uint8_t>& opening, uint64_t gameSeed, const TrainSettings& s);

// Targets of every position of a game (see the labels section of TRAINING.md).
LabelRecordFile LabelGame(const GameRecordFile& game, const TrainSettings& s);

// Worker bodies; return the process exit status.
int SelfPlayWorker(const TrainSettings& s);
int LabelWorker(const TrainSettings& s);

// The seed of one game, from the run's seed and the game's number.
uint64_t GameSeed(uint64_t runSeed, uint64_t game);
