/*
 * Supplies reference answers for the endgame solver, computed without its code. RandomLatePosition
 * plays random games down to a few empty squares, OracleScore solves such a position by exhaustive
 * search on a plain array, and SolverValuesByWalk recomputes the base-3 line and region values
 * from the squares. The search undoes each move in place, so a single board and a single list of
 * empties serve the whole tree.
 */
#include "solver_fixtures.h"

#include <algorithm>

namespace {

// A board of 64 cells, 0 Black, 1 White, 2 empty, with its own flip rule.
struct Plain {
  int cells[64];
};

// Plays `square` for `colour` and returns the number of discs flipped, listing them in `undo`. A
// return of 0 means the move is illegal and the board is untouched. The caller takes a move back
// by emptying `square` and giving the listed discs to the other side.
int FlipAll(Plain& b, int square, int colour, int undo[64]) {
  if (b.cells[square] != 2) return 0;
  static const int dr[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  static const int dc[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  int count = 0;
  const int r0 = square / 8, c0 = square % 8;
  for (int d = 0; d < 8; ++d) {
    int r = r0 + dr[d], c = c0 + dc[d], run = 0;
    while (r >= 0 && r < 8 && c >= 0 && c < 8 && b.cells[r * 8 + c] == 1 - colour) {
      r += dr[d];
      c += dc[d];
      ++run;
    }
    // A run counts only if it is not empty and ends on a disc of the mover, not on an empty square
    // or past the edge.
    if (run == 0 || r < 0 || r >= 8 || c < 0 || c >= 8 || b.cells[r * 8 + c] != colour) continue;
    for (int k = 1; k <= run; ++k) {
      const int s = (r0 + k * dr[d]) * 8 + (c0 + k * dc[d]);
      b.cells[s] = colour;
      undo[count++] = s;
    }
  }
  if (count > 0) b.cells[square] = colour;
  return count;
}

// Negamax with alpha-beta over the empty squares in square order.
int Search(Plain& b, int* empties, int count, int colour, int alpha, int beta, bool passed) {
  int best = -100;
  bool moved = false;
  int undo[64];
  for (int i = 0; i < count; ++i) {
    const int s = empties[i];
    const int flips = FlipAll(b, s, colour, undo);
    if (flips == 0) continue;
    moved = true;
    // The last empty square fills the gap, so the child sees a list of count - 1. The child leaves
    // that list as it found it, so putting `s` back restores the order.
    empties[i] = empties[count - 1];
    const int v = -Search(b, empties, count - 1, 1 - colour, -beta, -std::max(alpha, best), false);
    empties[i] = s;
    b.cells[s] = 2;
    for (int k = 0; k < flips; ++k) b.cells[undo[k]] = 1 - colour;
    if (v > best) best = v;
    if (best >= beta) return best;
  }
  if (moved) return best;
  // Nobody could move here, so the turn passes with the same empties; a second pass in a row falls
  // through to the final count.
  if (!passed) return -Search(b, empties, count, 1 - colour, -beta, -alpha, true);
  int own = 0, other = 0;
  for (int c : b.cells) own += c == colour, other += c == 1 - colour;
  // Empties go to the winner: 40 to 20 with 4 left scores 24, and equal counts score 0 whatever is
  // left.
  return own > other ? own - other + count : own < other ? own - other - count : 0;
}

}  // namespace

// `empties` must be at least 1: a game with a full board is over and would be retried without end.
Grid RandomLatePosition(std::mt19937& rng, int empties) {
  for (;;) {
    Grid g;
    KVGridStart(g);
    while (g.turn != END_OF_GAME && 60 - g.ply > empties) {
      std::vector<uint8_t> legal;
      for (unsigned s = 0; s < 64; ++s)
        if (KVIsLegal(g, g.turn, s)) legal.push_back(static_cast<uint8_t>(s));
      KVDoMove(g, legal[rng() % legal.size()]);
    }
    if (g.turn != END_OF_GAME) return g;
  }
}

int OracleScore(const Grid& grid) {
  Plain b;
  int empties[64], count = 0;
  for (int s = 0; s < 64; ++s) {
    // Squares and turn are taken over unconverted, so the Grid's values must match Plain's 0, 1
    // and 2, and the turn must be a colour.
    b.cells[s] = grid.squares[s];
    if (grid.squares[s] == EMPTY) empties[count++] = s;
  }
  // Margins lie within -64..64, so this window never cuts off the true score.
  return Search(b, empties, count, grid.turn, -65, 65, false);
}

namespace {

constexpr int kPow3[12] = {1, 3, 9, 27, 81, 243, 729, 2187, 6561, 19683, 59049, 177147};

int Digit(const Grid& g, int s) { return g.squares[s] == WHITE ? 0 : g.squares[s] == BLACK ? 2 : 1; }

// Corner regions A1, H1, H8, A8, then the top, right, bottom and left edges.
const char* const kRegionSquares[8] = {
    "A1B1C1D1A2B2C2A3B3C3A4", "H1H2H3H4G1G2G3F1F2F3E1", "H8G8F8E8H7G7F7H6G6F6H5", "A8A7A6A5B8B7B6C8C7C6D8",
    "B2A1B1C1D1E1F1G1H1G2",   "G2H1H2H3H4H5H6H7H8G7",   "G7H8G8F8E8D8C8B8A8B7",   "B7A8A7A6A5A4A3A2A1B2",
};

}  // namespace

std::array<int32_t, 46> SolverValuesByWalk(const Grid& g) {
  std::array<int32_t, 46> v{};
  auto walk = [&](int number, int start, int step, int length) {
    int32_t value = 0;
    // Cells past the end of a short line count as empty (digit 1), so a line value always has
    // eight digits; an entirely empty line gives 3280.
    for (int k = 0; k < 8; ++k) value += (k < length ? Digit(g, start + k * step) : 1) * kPow3[k];
    v[number] = value;
  };
  for (int r = 0; r < 8; ++r) walk(r, 8 * r, 1, 8);
  for (int c = 0; c < 8; ++c) walk(8 + c, c, 8, 8);
  // The four diagonal loops fill 16 to 37 without overlap. Each long diagonal is walked once,
  // which is why two loops stop one column short, and diagonals under three squares are left out
  // because nothing can be flipped on them.
  for (int c = 0; c <= 5; ++c) walk(22 + c, c, 9, 8 - c);        // down-right from row 1
  for (int c = 1; c <= 5; ++c) walk(32 + c, 56 + c, -7, 8 - c);  // up-right from row 8
  for (int c = 2; c <= 7; ++c) walk(14 + c, c, 7, c + 1);        // down-left from row 1
  for (int c = 2; c <= 6; ++c) walk(26 + c, 56 + c, -9, c + 1);  // up-left from row 8
  // Within each group of four, a region is the previous one turned a quarter turn, so matching
  // squares carry the same power of 3. The first square listed has weight 1.
  for (int region = 0; region < 8; ++region) {
    const std::string squares = kRegionSquares[region];
    int32_t value = 0;
    for (size_t k = 0; k < squares.size() / 2; ++k) {
      // "B2" gives 1 * 8 + 1 = 9.
      const int s = (squares[2 * k + 1] - '1') * 8 + (squares[2 * k] - 'A');
      value += Digit(g, s) * kPow3[k];
    }
    v[38 + region] = value;
  }
  return v;
}
