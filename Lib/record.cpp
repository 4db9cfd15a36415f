/*
 * Writes one entry per ply for human and engine moves. Each call replaces the whole entry at its
 * ply and makes that ply the last, so recording an earlier ply moves the end back while later
 * entries keep their contents. The ply must be a valid index into the moves.
 */
#include "record.h"

#include <cstring>

#include "context.h"

void KVRecordClear(GameRecord& record) { std::memset(&record, 0, sizeof record); }

int KVRecordHuman(GameRecord& record, int ply, uint8_t square, int colour, int elapsed, const ThinkContext* context) {
  record.lastPly = ply;
  MoveRecord& entry = record.moves[ply];
  std::memset(&entry, 0, sizeof entry);
  entry.square = square;
  entry.colour = colour;
  entry.elapsed = elapsed;
  // Without a context the search figures keep the zeros set above.
  if (context != nullptr) {
    entry.spareNb = context->spareNb;
    entry.score = context->score;
    entry.scoreBlack = context->scoreBlack;
    entry.nodeNb = context->nodeNb;
    entry.leafNb = context->leafNb;
  }
  return 0;
}

int KVRecordEngine(GameRecord& record, int ply, uint8_t square, int colour, const ThinkContext& context) {
  record.lastPly = ply;
  MoveRecord& entry = record.moves[ply];
  std::memset(&entry, 0, sizeof entry);
  entry.square = square;
  entry.colour = colour;
  entry.elapsed = context.elapsed;
  entry.moveBudget = context.moveBudget;
  entry.spareNb = context.spareNb;
  entry.score = context.score;
  entry.scoreBlack = context.scoreBlack;
  entry.nodeNb = context.nodeNb;
  entry.leafNb = context.leafNb;
  return 0;
}
