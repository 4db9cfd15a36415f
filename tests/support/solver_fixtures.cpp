#include "solver_fixtures.h"

#include <algorithm>


namespace {

// A board of 64 cells, 0 Black, 1 White, 2 empty, with its own flip rule.
struct Plain {
  int cells[64];
};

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
    empties[i] = empties[count - 1];
    const int v = -Search(b, empties, count - 1, 1 - colour, -beta, -std::max(alpha, best), false);
    empties[i] = s;
    b.cells[s] = 2;
    for (int k = 0; k < flips; ++k) b.cells[undo[k]] = 1 - colour;
    if (v > best) best = v;
    if (best >= beta) return best;
  }
  if (moved) return best;
  if (!passed) return -Search(b, empties, count, 1 - colour, -beta, -alpha, true);
  int own = 0, other = 0;
  for (int c : b.cells) own += c == colour, other += c == 1 - colour;
  return own > other ? own - other + count : own < other ? own - other - count : 0;
}

}  // namespace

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
    b.cells[s] = grid.squares[s];
    if (grid.squares[s] == EMPTY) empties[count++] = s;
  }
  return Search(b, empties, count, grid.turn, -65, 65, false);
}

