// Shared by the trainer's fuzz targets: a finished game of random moves, as
// self-play records it, and a stop that the fuzzer reports.
#pragma once
#include <cstring>
#include <random>

#include "train_games.h"

inline GameRecordFile FuzzGame(uint64_t seed) {
  std::mt19937_64 rng(seed);
  GameRecordFile game{};
  std::memset(game.moves, NO_SQUARE, sizeof game.moves);
  Grid grid;
  KVGridStart(grid);
  int n = 0;
  while (grid.turn != END_OF_GAME) {
    uint8_t legal[64];
    int count = 0;
    for (unsigned q = 0; q < 64; ++q)
      if (KVIsLegal(grid, grid.turn, q)) legal[count++] = static_cast<uint8_t>(q);
    game.moves[n++] = legal[rng() % static_cast<unsigned>(count)];
    KVPlay(grid, grid.turn, game.moves[n - 1]);
  }
  game.moveNb = static_cast<uint8_t>(n);
  game.perfectFrom = static_cast<uint8_t>(n);
  game.result = static_cast<int8_t>(KVFinalMargin(grid, BLACK));
  return game;
}

// An accepted record that breaks what the readers promise.
inline void FuzzCheck(bool holds) {
  if (!holds) __builtin_trap();
}
