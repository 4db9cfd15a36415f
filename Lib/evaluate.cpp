// The evaluation: three count ratios, a parity term and two pattern terms, each
// weighted per ply. The rounding points are fixed so every platform gives the
// same value bit for bit: the pattern term is rounded once to float, the rest
// stays in double. A pattern family whose tables are missing, or a ratio whose
// denominator is 0 (a GC weight that cancels the count sum), counts 0.
#include "evaluate.h"

#include <cassert>

#include "brain.h"
#include "patterns.h"
#include "score.h"

namespace {

double ratio(int difference, float weight, int sum, float offset) {
  const double denominator = static_cast<double>(sum) + static_cast<double>(offset);
  if (denominator == 0.0) return 0.0;
  return (static_cast<double>(difference) * static_cast<double>(weight)) / denominator;
}

// The evaluation of a position that goes on, from its counts and pattern indices.
double evaluateCounts(const uint8_t stones[2], const uint8_t frontier[2], const uint8_t mobility[2], int t,
                      bool blackToMove, const int32_t index[2][9], const ThinkContext& context) {
  const int b = stones[BLACK];
  const int w = stones[WHITE];
  const Brain& brain = *context.brain;
  const int32_t* view = index[blackToMove ? 0 : 1];
  assert(t >= 0 && t < 60);
  for (int i = 1; i <= 4; ++i) assert(view[i] >= 0 && view[i] < kEdgeEntries);
  for (int i = 5; i <= 8; ++i) assert(view[i] >= 0 && view[i] < kCornerEntries);

  double pattern = 0.0;
  if (const int8_t* corner = context.cornerTables[t]) {
    const int sum = corner[view[5]] + corner[view[6]] + corner[view[7]] + corner[view[8]];
    pattern = sum * static_cast<double>(brain.corner11[t]);
  }
  if (const int8_t* edge = context.edgeTables[t]) {
    const int sum = edge[view[1]] + edge[view[2]] + edge[view[3]] + edge[view[4]];
    pattern += sum * static_cast<double>(brain.edge8p2[t]);
  }
  const float p = blackToMove ? static_cast<float>(pattern) : -static_cast<float>(pattern);

  const double stoneTerm = ratio(b - w, brain.stone[t], b + w, brain.stoneGC[t]);
  const double frontierTerm = ratio(frontier[BLACK] - frontier[WHITE], brain.frontier[t],
                                    frontier[BLACK] + frontier[WHITE], brain.frontierGC[t]);
  const double mobilityTerm = ratio(mobility[BLACK] - mobility[WHITE], brain.mobility[t],
                                    mobility[BLACK] + mobility[WHITE], brain.mobilityGC[t]);
  // +1 while the side to move is the one the ply count implies (no pass, or an even number).
  const double sign = (t & 1) == (blackToMove ? 0 : 1) ? 1.0 : -1.0;
  return (((frontierTerm + stoneTerm) + mobilityTerm) + sign * static_cast<double>(brain.parity[t])) + p;
}

// From Black's side: 1,064,000 - 2000 x White's discs for a win, and so on.
double finalScore(int b, int w) { return KVSolvedScore(KVFinalMargin(b, w)); }

}  // namespace

double KVEvaluate(const Grid& grid, const ThinkContext& context) {
  if (grid.turn == END_OF_GAME) return finalScore(grid.stones[BLACK], grid.stones[WHITE]);
  uint64_t discs[2];
  KVDiscBits(grid, discs);
  int32_t index[2][9];
  KVPatternIndicesOf(discs, index);
  return evaluateCounts(grid.stones, grid.frontier, grid.mobility, grid.ply, grid.turn == BLACK, index, context);
}

double KVEvaluateLeaf(const Leaf& leaf, const ThinkContext& context) {
  if (leaf.turn == END_OF_GAME) return finalScore(leaf.stones[BLACK], leaf.stones[WHITE]);
  int32_t index[2][9];
  KVPatternIndicesOf(leaf.discs, index);
  return evaluateCounts(leaf.stones, leaf.frontier, leaf.mobility, leaf.ply, leaf.turn == BLACK, index, context);
}
