// Helpers shared by the tests that drive whole games.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "grid.h"

// A legal game from the start, as the squares played, drawn with a seeded
// generator; `accept` picks games with the wanted shape (a pass, an early end...).
template <typename Accept>
std::vector<uint8_t> FindGame(uint32_t seed, Accept accept) {
  std::mt19937 rng(seed);
  for (;;) {
    Grid g;
    KVGridStart(g);
    std::vector<uint8_t> moves;
    bool passed = false;
    while (g.turn != END_OF_GAME) {
      std::vector<uint8_t> legal;
      for (unsigned s = 0; s < 64; ++s)
        if (KVIsLegal(g, g.turn, s)) legal.push_back(static_cast<uint8_t>(s));
      const int mover = g.turn;
      const uint8_t square = legal[rng() % legal.size()];
      KVDoMove(g, square);
      moves.push_back(square);
      if (g.turn == mover) passed = true;
    }
    if (accept(g, passed)) return moves;
  }
}

// The text of a file, or of a captured stream.
std::string ReadFile(const std::string& path);
