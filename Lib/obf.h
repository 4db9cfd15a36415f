// Endgame test positions in the standard one-line text form: 64 squares (a1..h8,
// X black, O white, - empty), the side to move, then optional "move:score;"
// entries with the exact score of each listed move for the side to move.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "grid.h"

struct ObfPosition {
  Grid grid;
  int side;        // BLACK or WHITE, as written
  int knownCount;  // listed moves
  uint8_t knownMoves[64];
  int knownScores[64];
};

// Parses one line; false with a message when it is malformed. Blank lines and
// lines starting with '%' or '#' are not positions (parse gives false, empty message).
bool KVParseObf(std::string_view line, ObfPosition& position, std::string& error);
// Builds a Grid from 64 square characters and the side to move.
Grid KVGridFromSquares(std::string_view squares, int side);
