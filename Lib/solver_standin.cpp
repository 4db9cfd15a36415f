// STAND-IN (engine branch only, never merged): a plain alpha-beta over final
// disc margins, so games run to the end before the real solver lands.
#include "solver.h"

namespace {
// Empty squares go to the side ahead: 40 discs to 20 gives 64 - 2 * 20 = 24, and -24 from the
// other side.
int margin(const Grid& g, int colour) {
  const int own = g.stones[colour], opp = g.stones[1 - colour];
  if (own > opp) return 64 - 2 * opp;
  if (own < opp) return -(64 - 2 * own);
  return 0;
}

int solve(const Grid& g, int alpha, int beta, uint8_t* move) {
  if (g.turn == END_OF_GAME) return 0;
  const int mover = g.turn;
  // One below the worst margin of -64, so the first legal move always replaces it and sets *move.
  int best = -65;
  *move = NO_SQUARE;
  for (unsigned s = 0; s < 64; ++s) {
    if (!KVIsLegal(g, mover, s)) continue;
    Grid c = g;
    KVDoMove(c, static_cast<uint8_t>(s));
    uint8_t dummy;
    int v;
    // If the mover is on turn again, the score keeps its sign and window; otherwise both are
    // negated and the bounds swapped.
    if (c.turn == END_OF_GAME) v = margin(c, mover);
    else if (c.turn == mover) v = solve(c, alpha > best ? alpha : best, beta, &dummy);
    else v = -solve(c, -beta, -(alpha > best ? alpha : best), &dummy);
    // Strictly greater, so among equal scores the lowest square stays.
    if (v > best) { best = v; *move = static_cast<uint8_t>(s); }
    if (best >= beta) break;
  }
  return best;
}
}  // namespace

int KVEndInit(ThinkContext&, int) { return 1; }

float KVEndSolve(const Grid& grid, ThinkContext& context, GameRecord*, uint8_t* move, int) {
  context.stop = 0;
  // Margins stay within -64..64, so this window never cuts off at the root and the score is exact.
  return static_cast<float>(solve(grid, -65, 65, move));
}

float KVEndAnalyse(const Grid& grid, ThinkContext& context, GameRecord* record, uint8_t* move) {
  return KVEndSolve(grid, context, record, move, 0);
}
