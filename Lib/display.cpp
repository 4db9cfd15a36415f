/*
 * Draws a Grid as text, with the board on the left and the ply, turn and counts beside its rows.
 * KVGridText empties the buffer and then adds piece after piece through KVAppendf, which finds the
 * end of the text anew each time, so the text must stay zero-terminated between calls. KVGridShow
 * renders into a local buffer and prints it.
 */
#include "display.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Any value but 0 gives "White", so KVGridText tests for END_OF_GAME before it asks for a name.
const char* KVColourName(int colour) { return colour != 0 ? "White" : "Black"; }

char* KVAppendf(char* buffer, size_t capacity, const char* format, ...) {
  const size_t used = std::strlen(buffer);
  // No room for even one more character: the text stays as it is.
  if (used + 1 >= capacity) return buffer + used;
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer + used, capacity - used, format, args);
  va_end(args);
  if (written < 0) return buffer + used;
  // vsnprintf returns the full length even when it cuts the text. With capacity 10, 6 used and 8
  // to add, `end` is 14, and the result is buffer + 9, where the terminating zero stands.
  const size_t end = used + static_cast<size_t>(written);
  return buffer + (end < capacity ? end : capacity - 1);
}

char* KVGridText(const Grid& grid, char* buffer) {
  if (buffer == nullptr) return nullptr;
  constexpr size_t cap = KV_BOARD_TEXT_SIZE;
  // KVAppendf measures the existing text, so the buffer must hold an empty string first.
  buffer[0] = '\0';
  KVAppendf(buffer, cap, "       abcdefgh\n");
  KVAppendf(buffer, cap, "      ----------\n");
  for (int row = 0; row < 8; ++row) {
    const char digit = static_cast<char>('1' + row);
    KVAppendf(buffer, cap, "     %c|", digit);
    char cells[9];
    for (int column = 0; column < 8; ++column) {
      const int square = row * 8 + column;
      const int content = grid.squares[square];
      // Stones are tested first, so only empty squares are asked for a legal move.
      cells[column] = content == BLACK                                            ? 'X'
                      : content == WHITE                                          ? 'O'
                      : KVIsLegal(grid, grid.turn, static_cast<unsigned>(square)) ? '.'
                                                                                  : ' ';
    }
    cells[8] = '\0';
    KVAppendf(buffer, cap, "%s|%c  ", cells, digit);
    // Each case must end the board row with a line feed; rows without a side text get theirs from
    // the default.
    switch (row) {
      case 1:
        if (grid.turn == END_OF_GAME)
          KVAppendf(buffer, cap, "Ply %2d  end of game\n", grid.ply);
        else
          KVAppendf(buffer, cap, "Ply %2d  %s's turn\n", grid.ply, KVColourName(grid.turn));
        break;
      case 2: KVAppendf(buffer, cap, "              B      W \n"); break;
      case 3: KVAppendf(buffer, cap, "Stones  :    %2d     %2d\n", grid.stones[BLACK], grid.stones[WHITE]); break;
      case 4: KVAppendf(buffer, cap, "Mobility:    %2d     %2d\n", grid.mobility[BLACK], grid.mobility[WHITE]); break;
      case 6: KVAppendf(buffer, cap, "Frontier:    %2d     %2d\n", grid.frontier[BLACK], grid.frontier[WHITE]); break;
      default: KVAppendf(buffer, cap, "\n"); break;
    }
  }
  KVAppendf(buffer, cap, "      ----------\n");
  KVAppendf(buffer, cap, "       abcdefgh\n");
  return buffer;
}

void KVGridShow(const Grid& grid) {
  char buffer[KV_BOARD_TEXT_SIZE];
  std::printf("%s\n", KVGridText(grid, buffer));
  std::fflush(stdout);
}
