/*
 * Makes synthetic evaluation data from a seed, points a think context at it, and plays random
 * legal moves to reach test positions. The context only borrows the data: WireContext stores raw
 * pointers into it, so the data must outlive the thinks that use it.
 */
#include "engine_fixtures.h"

#include <cstring>

#include "grid.h"
#include "think.h"

// The order of the draws is part of the result: adding or moving one changes every later value for
// the same seed.
void FillSynthetic(SyntheticData& data, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::memset(&data.brain, 0, sizeof data.brain);
  for (int t = 0; t < 60; ++t) {
    data.brain.stone[t] = 40.0f * unit(rng);
    data.brain.stoneGC[t] = 2.0f + 3.0f * unit(rng);
    data.brain.mobility[t] = 60.0f * unit(rng);
    data.brain.mobilityGC[t] = 3.0f + 2.0f * unit(rng);
    data.brain.frontier[t] = 30.0f * unit(rng);
    data.brain.frontierGC[t] = 2.5f + 2.0f * unit(rng);
    data.brain.parity[t] = 5.0f * unit(rng);
    data.brain.edge8p2[t] = 0.7f * unit(rng);
    data.brain.corner11[t] = 0.9f * unit(rng);
  }
  // Drawn as int and narrowed afterwards, because the standard distribution is not defined for
  // int8_t.
  std::uniform_int_distribution<int> byte(-128, 127);
  for (int k = 0; k < 3; ++k) {
    data.edge[k].resize(kEdgeEntries);
    data.corner[k].resize(kCornerEntries);
    for (auto& v : data.edge[k]) v = static_cast<int8_t>(byte(rng));
    for (auto& v : data.corner[k]) v = static_cast<int8_t>(byte(rng));
  }
}

void WireContext(ThinkContext& context, SyntheticData& data, int method, int depth, int endgamePly) {
  KVThinkReset(context);
  KVThinkSetup(context, method, 0, depth, endgamePly, &data.brain, nullptr, 0);
  for (int t = 0; t < 60; ++t) {
    const int stage = t < 20 ? 0 : t < 40 ? 1 : 2;
    context.edgeTables[t] = data.edge[stage].data();
    context.cornerTables[t] = data.corner[stage].data();
  }
}

std::vector<uint8_t> LegalMoves(const Grid& grid) {
  std::vector<uint8_t> moves;
  if (grid.turn != BLACK && grid.turn != WHITE) return moves;
  for (unsigned s = 0; s < 64; ++s)
    if (KVIsLegal(grid, grid.turn, s)) moves.push_back(static_cast<uint8_t>(s));
  return moves;
}

// Needs `ply` below 60, since a full board has no side to move and would be retried forever. A
// retry goes on with the same generator, so it plays a different game, and the record is cleared
// to drop the abandoned one.
Grid RandomPosition(std::mt19937& rng, int ply, GameRecord* record) {
  for (;;) {
    Grid g;
    KVGridStart(g);
    if (record != nullptr) KVRecordClear(*record);
    while (g.turn != END_OF_GAME && g.ply < ply) {
      const auto moves = LegalMoves(g);
      const uint8_t square = moves[rng() % moves.size()];
      if (record != nullptr) {
        record->lastPly = g.ply;
        record->moves[g.ply].square = square;
        record->moves[g.ply].colour = g.turn;
      }
      KVDoMove(g, square);
    }
    if (g.turn != END_OF_GAME) return g;
  }
}
