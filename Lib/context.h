// A player's think state: settings, statistics of the last think, the row table
// that holds the principal variation and the move orders, the banks of the
// background analysis, and the per-ply pattern tables the evaluation reads.
// One fixed record per player; nothing in it is allocated per think.
#pragma once
#include <cstdint>

#include "grid.h"

// The deepest search of the principal-variation methods: every node keeps a
// private copy of this many rows.
inline constexpr int KV_MAX_DEPTH = 16;

struct Brain;
struct GameLib;
struct ThinkContext;

// Poll callback: nonzero asks the search to stop.
using KVPollCallback = int (*)(const Grid& position, ThinkContext& context, uintptr_t data);
using KVIterCallback = void (*)(const Grid& position, ThinkContext& context, uintptr_t data);

struct Chrono {
  int32_t kind;
  int32_t held;
  int32_t paused;
  int32_t start;
};

struct SearchRow {
  int32_t valid;
  uint8_t moves[64];  // best first, NO_SQUARE ends the list
  float scores[60];
  float best;
};

struct ThinkContext {
  int32_t method;
  int32_t timeTotal;
  int32_t timeLeft;
  int32_t depth;
  int32_t reserved;
  int32_t exactPly;
  int32_t wldPly;
  Brain* brain;
  GameLib* gameLib;
  KVPollCallback callback;
  int32_t callbackMs;
  uintptr_t callbackData;
  KVIterCallback iterCallback;
  uintptr_t iterData;
  int32_t moveBudget;
  Chrono chrono;
  int32_t nextPoll;
  int32_t pollStep;
  int32_t nodeRate;
  int32_t elapsed;
  int32_t nodeNb;
  int32_t leafNb;
  int32_t spareNb;
  float score;
  float scoreBlack;
  float totalNodeNb;
  float totalLeafNb;
  float totalMs;
  uint8_t stop;
  int32_t fresh;
  int32_t exactDone;
  int32_t wldDone;
  // Endgame solver results (exact/wld solve, then its analysis variant).
  float solverScore;
  int32_t solverLow;
  int32_t solverHigh;
  uint8_t solverBoundsKnown;
  float analysisScore;
  int32_t analysisLow;
  int32_t analysisHigh;
  uint8_t lastPly;
  uint8_t lastDepth;
  SearchRow rows[32];
  SearchRow analysisBanks[32][32];
  uint8_t analysedMoves[32];
  Grid analysedGrids[32];
  int32_t analysedDepths[32];
  uint8_t analysedPly;
  const int8_t* edgeTables[60];
  const int8_t* cornerTables[60];
};
