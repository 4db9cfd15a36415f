/*
 * Converts between square numbers and their two-character text, and picks random legal moves.
 */
#include "notation.h"

#include "random.h"

char* KVSquareText(uint8_t square, char* buffer) {
  buffer[0] = static_cast<char>('A' + square % 8);
  buffer[1] = static_cast<char>('1' + square / 8);
  buffer[2] = '\0';
  return buffer;
}

ErrorCode KVParseSquare(const char* text, uint8_t* out) {
  *out = NO_SQUARE;
  // Tested in this order so that an empty text is not read past its end.
  if (text[0] == '\0' || text[1] == '\0') return KV_ERR_BAD_SQUARE_TEXT;
  const int upper = text[0] - 'A';
  const int column = upper >= 0 && upper <= 7 ? upper : text[0] - 'a';
  const int row = text[1] - '1';
  if (column < 0 || column > 7 || row < 0 || row > 7) return KV_ERR_BAD_SQUARE_TEXT;
  *out = static_cast<uint8_t>(row * 8 + column);
  return KV_OK;
}

uint8_t KVRandomMove(const Grid& grid) {
  // The turn indexes mobility below, so it must be a colour.
  if (grid.turn != BLACK && grid.turn != WHITE) return NO_SQUARE;
  const int moves = grid.mobility[grid.turn];
  if (moves == 0) return NO_SQUARE;
  // Counts down over legal squares only, so mobility must equal their number.
  int wanted = KVRand() % moves;
  for (unsigned square = 0; square < 64; ++square)
    if (KVIsLegal(grid, grid.turn, square) && wanted-- == 0) return static_cast<uint8_t>(square);
  return NO_SQUARE;
}
