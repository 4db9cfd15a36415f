// The evaluation model the trainer fits: tied table entries follow the board's
// mirror images, the stored stage is what the fit measured, and a fit gives
// back an evaluation whose weights and tables are known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_fixtures.h"
#include "patterns.h"
#include "train_eval.h"

namespace {

std::vector<Grid> RandomPositions(int count, uint32_t seed, int firstPly, int lastPly) {
  std::mt19937 rng(seed);
  std::vector<Grid> out;
  while (static_cast<int>(out.size()) < count) {
    Grid g;
    KVGridStart(g);
    const int stop = firstPly + static_cast<int>(rng() % static_cast<unsigned>(lastPly - firstPly + 1));
    while (g.turn != END_OF_GAME && g.ply < stop) {
      const auto moves = LegalMoves(g);
      KVDoMove(g, moves[rng() % moves.size()]);
    }
    if (g.turn != END_OF_GAME) out.push_back(g);
  }
  return out;
}

// The same position with its columns reversed (or reflected in the A1-H8
// diagonal), built square by square.
Grid Mirrored(const Grid& g, bool diagonal = false) {
  Grid m;
  KVGridClear(m);
  for (int s = 0; s < 64; ++s) {
    const int image = diagonal ? (s % 8) * 8 + s / 8 : (s & ~7) | (7 - (s & 7));
    if (g.squares[s] != EMPTY) KVGridPut(m, static_cast<uint8_t>(image), g.squares[s]);
  }
  m.turn = g.turn;
  m.ply = g.ply;
  return m;
}

TEST(TrainEval, TiedEntriesAreThoseOfMirrorImages) {
  EXPECT_EQ(EdgeParameterCount(), (59049 + 243) / 2);
  EXPECT_EQ(CornerParameterCount(), (177147 + 2187) / 2);
  // Reversing the columns maps the top edge onto itself reversed and the A1
  // corner onto the H1 corner, whose digit order is the A1 one reflected in
  // its diagonal; the pattern loader's indices of the image must be the mirror
  // indices of the original ones.
  for (Grid& g : RandomPositions(200, 5, 4, 58)) {
    Grid m = Mirrored(g), d = Mirrored(g, true);
    KVPatternIndices(g);
    KVPatternIndices(m);
    KVPatternIndices(d);
    EXPECT_EQ(m.patternIndex[0][1], MirrorEdgeIndex(g.patternIndex[0][1]));
    EXPECT_EQ(m.patternIndex[0][7], g.patternIndex[0][5]);
    EXPECT_EQ(d.patternIndex[1][5], MirrorCornerIndex(g.patternIndex[1][5]));
    EXPECT_EQ(d.patternIndex[1][4], g.patternIndex[1][1]);
    EXPECT_EQ(EdgeParameter(m.patternIndex[1][1]), EdgeParameter(g.patternIndex[1][1]));
    EXPECT_EQ(CornerParameter(d.patternIndex[0][5]), CornerParameter(g.patternIndex[0][5]));
  }
  for (int i = 0; i < 59049; i += 7) EXPECT_EQ(MirrorEdgeIndex(MirrorEdgeIndex(i)), i);
  for (int i = 0; i < 177147; i += 11) EXPECT_EQ(MirrorCornerIndex(MirrorCornerIndex(i)), i);
}

TEST(TrainEval, FitGivesBackAKnownEvaluation) {
  std::mt19937 rng(9);
  EvalStage truth;
  truth.firstPly = 20;
  truth.lastPly = 27;
  truth.stone = 6, truth.stoneGC = 4, truth.frontier = -5, truth.frontierGC = 2;
  truth.mobility = 9, truth.mobilityGC = 2, truth.parity = 1.5f;
  truth.edgeScale = 0.05f, truth.cornerScale = 0.08f;
  // Tables that depend on the discs only, so tied entries agree.
  auto countValue = [](int index, int size) {
    int v = 0;
    for (int p = 0; p < size; ++p, index /= 3) v += index % 3 == 1 ? (p % 3 + 1) : index % 3 == 2 ? -(p % 2 + 1) : 0;
    return static_cast<int8_t>(std::clamp(v * 9, -127, 127));
  };
  for (int i = 0; i < kEdgeEntries; ++i) truth.edge[i] = countValue(i, 10);
  for (int i = 0; i < kCornerEntries; ++i) truth.corner[i] = countValue(i, 11);

  std::vector<EvalSample> train, heldOut;
  std::vector<Grid> positions = RandomPositions(6000, 3, 18, 29);
  for (size_t i = 0; i < positions.size(); ++i) {
    EvalSample s = MakeEvalSample(positions[i], 0, static_cast<uint32_t>(i));
    s.target = static_cast<float>(StageEvaluate(truth, s));
    (i % 10 == 0 ? heldOut : train).push_back(s);
  }
  double spread = 0;
  for (const EvalSample& s : train) spread += std::fabs(s.target);
  spread /= static_cast<double>(train.size());

  EvalStage fitted;
  fitted.firstPly = 20;
  fitted.lastPly = 27;
  EvalFitOptions options;
  options.lambdaPattern = 0.01;
  const StageReport r = FitEvalStage(train, heldOut, options, fitted);
  EXPECT_EQ(fitted.firstPly, 20);
  EXPECT_EQ(r.trainRows, train.size());
  EXPECT_GT(spread, 2.0);
  EXPECT_LT(r.maeTrain, 0.1 * spread);
  EXPECT_LT(r.maeQuantised, 0.5 * spread);
  // The stored stage keeps every denominator positive and its ties.
  EXPECT_GE(fitted.stoneGC, 0);
  EXPECT_GE(fitted.frontierGC, 0);
  EXPECT_GE(fitted.mobilityGC, 0);
  for (int i = 0; i < kEdgeEntries; i += 3) EXPECT_EQ(fitted.edge[i], fitted.edge[MirrorEdgeIndex(i)]);
  for (int i = 0; i < kCornerEntries; i += 5) EXPECT_EQ(fitted.corner[i], fitted.corner[MirrorCornerIndex(i)]);
  // The report's error of the stored stage is recomputed from it.
  double mae = 0;
  for (const EvalSample& s : heldOut) mae += std::fabs(StageEvaluate(fitted, s) - s.target);
  EXPECT_NEAR(r.maeQuantised, mae / static_cast<double>(heldOut.size()), 1e-9);
}

TEST(TrainEval, SampleTakesTheSideToMovesView) {
  Grid g;
  KVGridStart(g);
  KVPlay(g, BLACK, 19);  // D3: White to move
  const EvalSample s = MakeEvalSample(g, 3, 1);
  EXPECT_EQ(s.sign, -1);
  EXPECT_EQ(s.ply, 1);
  KVPatternIndices(g);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.index[k], g.patternIndex[1][k + 1]);
  EXPECT_EQ(s.stones[BLACK], 4);
  EXPECT_EQ(s.stones[WHITE], 1);
}

}  // namespace
