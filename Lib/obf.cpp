/*
 * Reads one position line from left to right with a single index: the squares, the side to move,
 * then the scored moves. The board characters are checked before KVGridFromSquares builds the
 * grid, since that function takes any unknown character as empty. A line that fails in the score
 * list leaves the position partly filled, so use it only when the result is true.
 */
#include "obf.h"

#include <cctype>

#include "notation.h"

namespace {

void SkipBlanks(std::string_view text, size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
}

}  // namespace

Grid KVGridFromSquares(std::string_view squares, int side) {
  Grid grid;
  KVGridClear(grid);
  int discs = 0;
  for (int s = 0; s < 64 && s < static_cast<int>(squares.size()); ++s) {
    if (squares[s] == 'X' || squares[s] == 'O') {
      KVGridPut(grid, static_cast<uint8_t>(s), squares[s] == 'X' ? BLACK : WHITE);
      ++discs;
    }
  }
  // Play starts from four discs and each move adds one, so 20 discs give ply 16. Passes leave no
  // trace here.
  grid.ply = static_cast<uint8_t>(discs >= 4 ? discs - 4 : 0);
  grid.turn = side;
  // When neither colour can move, the game is over whatever side was given. ObfPosition.side still
  // keeps the side as written.
  if (grid.mobility[BLACK] == 0 && grid.mobility[WHITE] == 0) grid.turn = END_OF_GAME;
  return grid;
}

bool KVParseObf(std::string_view line, ObfPosition& position, std::string& error) {
  error.clear();
  size_t i = 0;
  SkipBlanks(line, i);
  if (i == line.size() || line[i] == '%' || line[i] == '#') return false;
  if (line.size() - i < 64) {
    error = "expected 64 squares";
    return false;
  }
  const std::string_view squares = line.substr(i, 64);
  for (char c : squares)
    if (c != 'X' && c != 'O' && c != '-') {
      error = std::string("bad square character '") + c + "'";
      return false;
    }
  i += 64;
  SkipBlanks(line, i);
  if (i == line.size() || (line[i] != 'X' && line[i] != 'O')) {
    error = "expected the side to move (X or O)";
    return false;
  }
  position.side = line[i] == 'X' ? BLACK : WHITE;
  ++i;
  position.grid = KVGridFromSquares(squares, position.side);
  position.knownCount = 0;
  SkipBlanks(line, i);
  if (i < line.size() && line[i] == ';') ++i;
  for (;;) {
    SkipBlanks(line, i);
    if (i == line.size()) break;
    uint8_t square = NO_SQUARE;
    // The copy supplies the terminating zero that KVParseSquare needs, and substr shortens itself
    // at the end of the line.
    const std::string field(line.substr(i, 2));
    if (field.size() < 2 || KVParseSquare(field.c_str(), &square) != KV_OK) {
      error = "bad move in the score list";
      return false;
    }
    i += 2;
    if (i == line.size() || line[i] != ':') {
      error = "expected ':' after a move";
      return false;
    }
    ++i;
    int sign = 1;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) sign = line[i++] == '-' ? -1 : 1;
    if (i == line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) {
      error = "bad score in the score list";
      return false;
    }
    int score = 0;
    // Stops once the score passes 64, so a long run of digits cannot overflow: 9999 ends at 99 and
    // is refused below.
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && score <= 64)
      score = score * 10 + (line[i++] - '0');
    if (score > 64 || (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))) {
      error = "score out of range";
      return false;
    }
    // Tested before the write, as both arrays hold 64 entries.
    if (position.knownCount == 64) {
      error = "too many scores";
      return false;
    }
    position.knownMoves[position.knownCount] = square;
    position.knownScores[position.knownCount] = sign * score;
    ++position.knownCount;
    SkipBlanks(line, i);
    // The semicolon may be missing after the last entry only.
    if (i < line.size() && line[i] == ';')
      ++i;
    else if (i < line.size()) {
      error = "expected ';' after a score";
      return false;
    }
  }
  return true;
}
