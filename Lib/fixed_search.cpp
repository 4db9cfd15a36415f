// Methods 1 and 2: full-width searches in square-index order, without rows or
// polling. They also order the moves of the row searches near the root.
#include <cassert>

#include "evaluate.h"
#include "numeric.h"
#include "search.h"

namespace {

// Searches the game tree to a fixed depth by copying the grid for each move, so nothing has to be
// undone. The minimax keeps scores from Black's side throughout and converts only at its public
// entry; the alpha-beta keeps them from the side to move and changes sign when the turn changes.
// In both, the last ply skips KVDoMove: the disc bit sets are built once per node and KVLeafScore
// rates each child from them. A square is playable when the colour's byte of its move mask has a
// flip direction set.
bool playable(const Grid& grid, int colour, int square) {
  return ((grid.moveMask[square] >> (8 * colour)) & 0xFF) != 0;
}

// Black-view minimax value; each side maximises or minimises for itself, so a
// pass needs no special case.
float minimaxValue(const Grid& position, ThinkContext& context, int depth, uint8_t* move) {
  *move = NO_SQUARE;
  if (depth <= 0 || position.turn == END_OF_GAME) {
    ++context.leafNb;
    return static_cast<float>(KVEvaluate(position, context));
  }
  ++context.nodeNb;
  const int mover = position.turn;
  float running = mover == BLACK ? -KV_INFINITY : KV_INFINITY;
  uint64_t discs[2];
  if (depth == 1) KVDiscBits(position, discs);  // every child is a leaf
  for (int square = 0; square < 64; ++square) {
    if (!playable(position, mover, square)) continue;
    float value;
    if (depth == 1) {
      value = static_cast<float>(KVLeafScore(position, discs, static_cast<uint8_t>(square), context));
    } else {
      Grid child = position;
      KVDoMove(child, static_cast<uint8_t>(square));
      uint8_t reply;
      value = minimaxValue(child, context, depth - 1, &reply);
    }
    // Strict comparison, so among equal moves the lowest square index wins.
    if (mover == BLACK ? value > running : value < running) {
      running = value;
      *move = static_cast<uint8_t>(square);
    }
  }
  return running;
}

}  // namespace

uint8_t KVSearchMinimax(const Grid& position, ThinkContext& context, float* value, int depth) {
  Grid root = position;
  uint8_t move;
  const float black = minimaxValue(root, context, depth, &move);
  *value = position.turn == WHITE ? -black : black;
  return move;
}

float KVSearchAlphaBeta(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta,
                        int depthIndex) {
  // Recursion stays inside KVAlphaBetaNode, so context.score receives only the root's result, not
  // those of inner nodes.
  const float value = KVAlphaBetaNode(position, context, move, alpha, beta, depthIndex);
  context.score = value;
  return value;
}

// Searches depthIndex + 1 plies: index 2 plays two moves on grids and rates the third as a leaf.
// When no move beats alpha it returns alpha with NO_SQUARE; on a cutoff the result may lie above
// beta.
float KVAlphaBetaNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta,
                      int depthIndex) {
  if (position.turn == END_OF_GAME) {
    *move = NO_SQUARE;
    // This value is from Black's side. The recursion never gets here, because the loop below
    // scores finished children itself and turns their sign for the mover.
    return static_cast<float>(KVEvaluate(position, context));
  }
  assert(alpha < beta);
  const int mover = position.turn;
  float best = alpha;
  uint8_t bestMove = NO_SQUARE;
  ++context.nodeNb;
  uint64_t discs[2];
  if (depthIndex <= 0) KVDiscBits(position, discs);  // every child is a leaf
  for (int square = 0; square < 64; ++square) {
    if (!playable(position, mover, square)) continue;
    double value;
    // A negative depth index counts as 0, so the search never runs on to the end.
    if (depthIndex <= 0) {
      const double black = KVLeafScore(position, discs, static_cast<uint8_t>(square), context);
      value = mover == WHITE ? -black : black;
    } else {
      Grid child = position;
      KVDoMove(child, static_cast<uint8_t>(square));
      if (child.turn != END_OF_GAME) {
        uint8_t reply;
        // After a pass the mover plays again, so the child's score is already in the right view
        // and the window goes down unchanged. Otherwise both are negated and swapped: with best 10
        // and beta 30 the opponent searches (-30, -10).
        if (child.turn != mover)
          value = -KVAlphaBetaNode(child, context, &reply, -beta, -best, depthIndex - 1);
        else
          value = KVAlphaBetaNode(child, context, &reply, best, beta, depthIndex - 1);
      } else {
        ++context.leafNb;
        const double black = KVEvaluate(child, context);
        value = mover == WHITE ? -black : black;
      }
    }
    if (value > best) {
      best = static_cast<float>(value);
      bestMove = static_cast<uint8_t>(square);
      if (value >= beta) {
        *move = bestMove;
        return best;
      }
    }
  }
  *move = bestMove;
  return best;
}
