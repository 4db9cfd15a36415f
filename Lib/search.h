// The middle-game searches. The row searches (methods 0, 5 to 8) are negamax
// alpha-beta searches that keep the sorted move list of every completed node in
// the context's row table, so the principal variation can be followed first on
// the next, deeper iteration; methods 1 and 2 are plain full-width searches that
// also serve to order the moves near the root. Values are 32-bit floats seen by
// the side to move; a node's children are compared unrounded (in double) before
// a value is stored.
#pragma once
#include <array>
#include <cstdint>

#include "context.h"
#include "evaluate.h"
#include "grid.h"
#include "record.h"

// A leaf of the searches: the evaluation, from Black's side, of the position
// after `move`, made from `discs` (the position's, KVDiscBits); counted.
inline double KVLeafScore(const Grid& position, const uint64_t discs[2], uint8_t move, ThinkContext& context) {
  Leaf leaf;
  KVLeafAfter(position, discs, move, leaf);
  ++context.leafNb;
  return KVEvaluateLeaf(leaf, context);
}

// Move orders over the 60 non-centre squares: per ply of the node being ordered,
// and the fixed order of the traced search.
extern const std::array<std::array<uint8_t, 60>, 60> plyOrder;
extern const std::array<uint8_t, 60> squareOrder;

// Drivers: depthIndex = depth - 1 (the last ply is evaluated statically).
float KVSearchDefault(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex);
float KVSearchReuse(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex);
float KVSearchPV(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex);
float KVSearchTraced(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex);

// One node of remaining depth r (0..15): at r = 0 the children are evaluated.
float KVPVNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
               int follow);
float KVTracedNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
                   int follow);
// KVPVNode on the rows of analysis bank `bank` instead of the main rows.
float KVBankNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
                 int bank, int follow);

// Legal moves of the side to move, best first by a shallow search; 64 ends the list.
void KVOrderByMinimax(const Grid& position, ThinkContext& context, uint8_t order[60]);
void KVOrderBySearch(const Grid& position, ThinkContext& context, uint8_t order[60]);

// Method 1: full-width minimax of `depth` plies; the move is 64 when nothing was searched.
uint8_t KVSearchMinimax(const Grid& position, ThinkContext& context, float* value, int depth);
// Method 2: alpha-beta in square order over depthIndex + 1 plies; stores its value in `score`.
float KVSearchAlphaBeta(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta,
                        int depthIndex);
float KVAlphaBetaNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta,
                      int depthIndex);
