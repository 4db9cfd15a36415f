// The move history of a game, with the think statistics of each engine move;
// handed to every think.
#pragma once
#include <cstdint>

struct ThinkContext;

struct MoveRecord {
  uint8_t square;
  int32_t colour;
  int32_t elapsed;
  int32_t moveBudget;
  int32_t spareNb;
  float score;
  float scoreBlack;
  int32_t nodeNb;
  int32_t leafNb;
};

struct GameRecord {
  int32_t lastPly;
  MoveRecord moves[60];  // indexed by the ply before the move; passes leave no entry
};

void KVRecordClear(GameRecord& record);
int KVRecordHuman(GameRecord& record, int ply, uint8_t square, int colour, int elapsed, const ThinkContext* context);
int KVRecordEngine(GameRecord& record, int ply, uint8_t square, int colour, const ThinkContext& context);
