// The evaluation: three count ratios, a parity term and two pattern terms, each
// weighted per ply. The rounding points are fixed so every platform gives the
// same value bit for bit: the pattern term is rounded once to float, the rest
// stays in double. A pattern family whose tables are missing, or a ratio whose
// denominator is 0 (a GC weight that cancels the count sum), counts 0.
#include "evaluate.h"

#include "brain.h"
#include "patterns.h"

namespace {

double ratio(int difference, float weight, int sum, float offset) {
  const double denominator = static_cast<double>(sum) + static_cast<double>(offset);
  if (denominator == 0.0) return 0.0;
  return (static_cast<double>(difference) * static_cast<double>(weight)) / denominator;
}

}  // namespace

double KVEvaluate(Grid& grid, const ThinkContext& context) {
  const int b = grid.stones[BLACK];
  const int w = grid.stones[WHITE];
  if (grid.turn == END_OF_GAME) {
    if (b > w) return 1064000.0 - 2000.0 * w;
    if (b < w) return 2000.0 * b - 1064000.0;
    return 0.0;
  }

  KVPatternIndices(grid);
  const int t = grid.ply;
  const Brain& brain = *context.brain;
  const bool blackToMove = grid.turn == BLACK;
  const int32_t* index = grid.patternIndex[blackToMove ? 0 : 1];

  double pattern = 0.0;
  if (const int8_t* corner = context.cornerTables[t]) {
    const int sum = corner[index[5]] + corner[index[6]] + corner[index[7]] + corner[index[8]];
    pattern = sum * static_cast<double>(brain.corner11[t]);
  }
  if (const int8_t* edge = context.edgeTables[t]) {
    const int sum = edge[index[1]] + edge[index[2]] + edge[index[3]] + edge[index[4]];
    pattern += sum * static_cast<double>(brain.edge8p2[t]);
  }
  const float p = blackToMove ? static_cast<float>(pattern) : -static_cast<float>(pattern);

  const double stones = ratio(b - w, brain.stone[t], b + w, brain.stoneGC[t]);
  const double frontier = ratio(grid.frontier[BLACK] - grid.frontier[WHITE], brain.frontier[t],
                                grid.frontier[BLACK] + grid.frontier[WHITE], brain.frontierGC[t]);
  const double mobility = ratio(grid.mobility[BLACK] - grid.mobility[WHITE], brain.mobility[t],
                                grid.mobility[BLACK] + grid.mobility[WHITE], brain.mobilityGC[t]);
  // +1 while the side to move is the one the ply count implies (no pass, or an even number).
  const double sign = (t & 1) == (blackToMove ? 0 : 1) ? 1.0 : -1.0;
  return (((frontier + stones) + mobility) + sign * static_cast<double>(brain.parity[t])) + p;
}
