/*
 * Turns a kind number into one figure for a position, read from the Grid's counts, worked out from
 * its disc counts, or taken from the think context.
 */
#include "grid_score.h"

#include "evaluate.h"

float KVGridScore(const Grid& grid, int colour, int kind, const ThinkContext* context) {
  // The colour indexes two-element arrays below; the last two kinds ignore it.
  if (kind >= STONES && kind <= STONE_DIFF && colour != BLACK && colour != WHITE) return 0.0f;
  switch (kind) {
    case STONES: return grid.stones[colour];
    case MOBILITY: return grid.mobility[colour];
    case FRONTIER: return grid.frontier[colour];
    case FINAL_STONES: {
      const int own = grid.stones[colour], opp = grid.stones[1 - colour];
      // A game finished 40 to 20 gives the winner 64 - 20 = 44.
      return static_cast<float>(grid.turn == END_OF_GAME && own > opp ? 64 - opp : own);
    }
    case STONE_DIFF: {
      const int own = grid.stones[colour], opp = grid.stones[1 - colour];
      return static_cast<float>(grid.turn == END_OF_GAME && own > opp ? 64 - 2 * opp : 2 * own - 64);
    }
    case EVALUATION: return context == nullptr ? 0.0f : static_cast<float>(KVEvaluate(grid, *context));
    case LAST_SCORE: return context == nullptr ? 0.0f : context->scoreBlack;
    default: return 0.0f;
  }
}
