/*
 * Plays the game on a plain array of characters and renders it as text. Everything rests on one
 * walk along a direction that counts the discs a move would flip: legality, mobility, the flips
 * themselves and the passing of the turn all follow from it. The caller owns the board and starts
 * from the initial position; each move then updates squares, ply and turn together, and the
 * display and the choice of moves read that turn.
 */
#include "console_model.h"

#include <cstdio>

namespace {

// Row and column steps are kept apart so that a walk stops at the board's edge instead of wrapping
// into the next row.
constexpr int kDirections[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

char other(char colour) { return colour == 'X' ? 'O' : 'X'; }

// The discs a move of `colour` at (row, column) flips along one direction.
int flipsAlong(const ModelBoard& board, char colour, int row, int column, const int* d) {
  // Counts opposing discs until one of the mover's own closes the run. At the start, Black at c4
  // passes White's d4 and meets e4, which gives 1; an empty square gives 0.
  int n = 0;
  for (int r = row + d[0], c = column + d[1]; r >= 0 && r < 8 && c >= 0 && c < 8; r += d[0], c += d[1]) {
    const char here = board.squares[r * 8 + c];
    if (here == other(colour))
      ++n;
    else
      return here == colour ? n : 0;
  }
  // The run reached the edge with no disc to close it, so nothing flips.
  return 0;
}

int count(const ModelBoard& board, char what) {
  int n = 0;
  for (char s : board.squares) n += s == what;
  return n;
}

int mobility(const ModelBoard& board, char colour) {
  int n = 0;
  for (int s = 0; s < 64; ++s) n += ModelLegal(board, colour, s);
  return n;
}

// Empty squares next to a disc of the colour.
int frontier(const ModelBoard& board, char colour) {
  int n = 0;
  for (int s = 0; s < 64; ++s) {
    if (board.squares[s] != ' ') continue;
    // A flag and not a count, so that an empty square touching several discs counts once.
    bool next = false;
    for (const auto& d : kDirections) {
      const int r = s / 8 + d[0], c = s % 8 + d[1];
      next |= r >= 0 && r < 8 && c >= 0 && c < 8 && board.squares[r * 8 + c] == colour;
    }
    n += next;
  }
  return n;
}

}  // namespace

ModelBoard ModelStart() {
  ModelBoard board;
  board.squares.fill(' ');
  board.squares[27] = board.squares[36] = 'O';  // d4, e5
  board.squares[28] = board.squares[35] = 'X';  // e4, d5
  return board;
}

bool ModelLegal(const ModelBoard& board, char colour, int square) {
  if (square < 0 || square > 63 || board.squares[square] != ' ') return false;
  for (const auto& d : kDirections)
    if (flipsAlong(board, colour, square / 8, square % 8, d) > 0) return true;
  return false;
}

void ModelPlay(ModelBoard& board, int square) {
  const char colour = board.turn;
  const int row = square / 8, column = square % 8;
  for (const auto& d : kDirections) {
    // Lines in different directions share only the played square, which is filled last, so flips
    // already made do not alter later counts.
    const int n = flipsAlong(board, colour, row, column, d);
    for (int k = 1; k <= n; ++k) board.squares[(row + k * d[0]) * 8 + column + k * d[1]] = colour;
  }
  board.squares[square] = colour;
  ++board.ply;
  // Has to follow the flips, since they decide who can move. If only the mover can, neither branch
  // applies and the turn stays.
  if (mobility(board, other(colour)) > 0)
    board.turn = other(colour);
  else if (mobility(board, colour) == 0)
    board.turn = 'E';
}

std::string ModelDisplay(const ModelBoard& board) {
  const bool over = board.turn == 'E';
  std::string text = "       abcdefgh\n      ----------\n";
  // The text to the right of each row; every entry brings its own line feed, which ends that row.
  char side[8][64];
  std::snprintf(side[0], sizeof side[0], "\n");
  if (over)
    std::snprintf(side[1], sizeof side[1], "Ply %2d  end of game\n", board.ply);
  else
    std::snprintf(side[1], sizeof side[1], "Ply %2d  %s's turn\n", board.ply, board.turn == 'X' ? "Black" : "White");
  std::snprintf(side[2], sizeof side[2], "              B      W \n");
  std::snprintf(side[3], sizeof side[3], "Stones  :    %2d     %2d\n", count(board, 'X'), count(board, 'O'));
  std::snprintf(side[4], sizeof side[4], "Mobility:    %2d     %2d\n", mobility(board, 'X'), mobility(board, 'O'));
  std::snprintf(side[5], sizeof side[5], "\n");
  std::snprintf(side[6], sizeof side[6], "Frontier:    %2d     %2d\n", frontier(board, 'X'), frontier(board, 'O'));
  std::snprintf(side[7], sizeof side[7], "\n");
  for (int row = 0; row < 8; ++row) {
    const char digit = static_cast<char>('1' + row);
    text += std::string("     ") + digit + "|";
    for (int column = 0; column < 8; ++column) {
      const int s = row * 8 + column;
      const char here = board.squares[s];
      // A dot marks a legal move of the side to move; a finished game shows none.
      text += here != ' ' ? here : !over && ModelLegal(board, board.turn, s) ? '.' : ' ';
    }
    text += std::string("|") + digit + "  " + side[row];
  }
  text += "      ----------\n       abcdefgh\n\n";
  return text;
}

int ModelRandomMove(const ModelBoard& board, ModelRandom& random) {
  const int m = mobility(board, board.turn);
  // Also taken when the turn is 'E', which has no moves; the generator is not advanced.
  if (m == 0) return 64;
  // A draw of 6 with 4 legal moves gives 2, the third legal square: f5 (37) at the start. Only
  // legal squares count wanted down.
  int wanted = random.next() % m;
  for (int s = 0; s < 64; ++s)
    if (ModelLegal(board, board.turn, s) && wanted-- == 0) return s;
  return 64;
}

int ModelSquare(const std::string& name) {
  // Only the first two characters matter: "d3" and "d3x" both give 2 * 8 + 3 = 19.
  if (name.size() < 2) return -1;
  const char c = name[0], r = name[1];
  const int column = c >= 'A' && c <= 'H' ? c - 'A' : c >= 'a' && c <= 'h' ? c - 'a' : -1;
  const int row = r >= '1' && r <= '8' ? r - '1' : -1;
  return column < 0 || row < 0 ? -1 : row * 8 + column;
}

int ModelLine(const ModelBoard& board, const std::string& line) {
  if (line.empty()) return -1;
  const int square = ModelSquare(line);
  // An unreadable name becomes -2 here, as -1 would ask for a random move.
  return square >= 0 && ModelLegal(board, board.turn, square) ? square : -2;
}
