// The solver's move ordering: the nine ES libraries loaded from pattern files,
// the evaluation against a computation from the squares, the ordering search at
// depth 1, the entries it leaves, and exact solves whatever the tables say.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "datawrite.h"
#include "kveorder.h"
#include "solver.h"
#include "solver_fixtures.h"
#include "solver_state.h"

namespace {

ThinkContext gContext;

int Power3(int n) { return n == 0 ? 1 : 3 * Power3(n - 1); }

// A directory with some of the nine libraries, each table made by `fill`.
struct OrderFiles {
  TempDir dir;
  LibPathScope path{dir.str()};
  std::vector<std::vector<int8_t>> tables = std::vector<std::vector<int8_t>>(9);

  template <typename Fill>
  void add(int library, Fill fill, int size = 0) {
    const int squares = size > 0 ? size : kOrderLibs[library].squares;
    std::vector<int8_t>& body = tables[library];
    body.assign(static_cast<size_t>(Power3(squares)), 0);
    for (size_t i = 0; i < body.size(); ++i) body[i] = fill(i);
    const int32_t pogs[1] = {0};
    std::string bytes;
    ASSERT_EQ(KV_OK, KVPatternText("ES test", squares, 1, pogs, body.data(), bytes));
    dir.write(std::string("kvpat.") + kOrderLibs[library].name + ".raw", bytes);
    if (size > 0 && size != kOrderLibs[library].squares) body.clear();  // refused: counts 0
  }
  int at(int library, int index) const {
    return tables[library].empty() ? 0 : tables[library][static_cast<size_t>(index)];
  }
};

// The evaluation from the squares: walked values, the sums and weights as listed.
int EvalByWalk(const Grid& g, const OrderFiles& f) {
  const auto v = SolverValuesByWalk(g);
  auto sum = [&](int library, std::initializer_list<int> lines, int divisor) {
    int total = 0;
    for (int line : lines) total += f.at(library, v[static_cast<size_t>(line)] / divisor);
    return total;
  };
  const int c = sum(0, {38, 39, 40, 41}, 1), e = sum(1, {42, 43, 44, 45}, 1);
  const int p1 = sum(2, {1, 6, 9, 14}, 1), p2 = sum(3, {2, 5, 10, 13}, 1), p3 = sum(4, {3, 4, 11, 12}, 1);
  const int d8 = sum(5, {21, 22}, 1) + sum(6, {33}, 3);
  const int d6 = sum(7, {19, 24, 31, 34}, 9), d5 = sum(8, {18, 25, 30, 35}, 27), d7 = sum(6, {20, 23, 32}, 3);
  // The weights written out again on purpose: an oracle independent of kOrderWeights.
  const double value = c * 0.4232 - e * 0.0134 + p1 * 0.1026 - p2 * 0.088 + d8 * 0.1676 + d6 * 0.0356 + d5 * 0.0178 +
                       d7 * 0.0088 + p3 * 0.0566;
  return static_cast<int>(std::trunc(value * 10));
}

int EvalOf(const Grid& g) {
  int w, b, e;
  KVBoardSetup(g, &w, &b, &e);
  return KVOrderEval();
}

TEST(SolverOrdering, MissingLibrariesCountZero) {
  TempDir empty;
  LibPathScope path(empty.str());
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  std::mt19937 rng(1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0, EvalOf(RandomLatePosition(rng, 10 + i)));
}

TEST(SolverOrdering, EvaluationMatchesTheSquares) {
  OrderFiles files;
  std::mt19937 fill(3);
  for (int library = 0; library < 9; ++library)
    files.add(library, [&](size_t) { return static_cast<int8_t>(static_cast<int>(fill() % 256) - 128); });
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  std::mt19937 rng(4);
  for (int i = 0; i < 300; ++i) {
    const Grid g = RandomLatePosition(rng, 1 + i % 50);
    ASSERT_EQ(EvalByWalk(g, files), EvalOf(g)) << i;
  }
}

TEST(SolverOrdering, StartPositionAndTruncationTowardZero) {
  OrderFiles files;
  files.add(0, [](size_t i) { return static_cast<int8_t>(i == 88573 ? 1 : 0); });
  files.add(1, [](size_t i) { return static_cast<int8_t>(i == 29524 ? 1 : 0); });
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  Grid g;
  KVGridStart(g);
  // 4 x 0.4232 x 10 = 16.9, and the edges' -4 x 0.0134 x 10 = -0.5 alone would give 0.
  EXPECT_EQ(16 + 0, EvalOf(g));
  OrderFiles edgesOnly;
  edgesOnly.add(1, [](size_t i) { return static_cast<int8_t>(i == 29524 ? 1 : 0); });
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  EXPECT_EQ(0, EvalOf(g));
}

TEST(SolverOrdering, TheLongDiagonalsWeighB8H2) {
  // ESDiag7 everywhere 10: B8-H2 counts 0.1676 per unit, its three sisters 0.0088.
  OrderFiles files;
  files.add(6, [](size_t) { return static_cast<int8_t>(10); });
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(static_cast<int>((10 * 0.1676 + 30 * 0.0088) * 10), EvalOf(g));
  EXPECT_EQ(19, EvalOf(g));
}

TEST(SolverOrdering, WrongSizeIsRefused) {
  OrderFiles files;
  files.add(
      5, [](size_t) { return static_cast<int8_t>(50); }, 7);  // ESDiag8 with 7 squares
  files.add(2, [](size_t) { return static_cast<int8_t>(5); });
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(static_cast<int>(20 * 0.1026 * 10), EvalOf(g));
  EXPECT_EQ(EvalByWalk(g, files), EvalOf(g));
}

TEST(SolverOrdering, DepthOneWithWhiteToMove) {
  OrderFiles files;
  std::mt19937 fill(5);
  for (int library = 0; library < 9; ++library)
    files.add(library, [&](size_t) { return static_cast<int8_t>(static_cast<int>(fill() % 41) - 20); });
  std::mt19937 rng(6);
  for (int trial = 0; trial < 50; ++trial) {
    Grid g;
    do g = RandomLatePosition(rng, 10 + trial % 20);
    while (g.turn != WHITE);
    ASSERT_EQ(1, KVEndInit(gContext, 1 << 16));
    const int empties = 60 - g.ply;
    // Expected: the best negated evaluation after each White move, the first in
    // the count's move order among equals.
    int best = -1000, bestMove = 255;
    std::vector<uint8_t> children;
    for (uint8_t s : KVMoveOrder(empties)) {
      if (!KVIsLegal(g, WHITE, s)) continue;
      Grid after = g;
      after.turn = WHITE;
      KVDoMove(after, s);
      const int r = -EvalByWalk(after, files);
      if (r > best) best = r, bestMove = s;
      children.push_back(s);
    }
    int w, b, e;
    KVBoardSetup(g, &w, &b, &e);
    const SolverScope scope(g, gContext);
    gContext.stop = 0;
    int move = 255;
    EXPECT_EQ(best, KVOrderSearch(SOLVER_WHITE, &move, 0, e, -10000, 10000, w - b, -1, 1));
    EXPECT_EQ(bestMove, move);
    // Each child now holds a move-only entry: Black to move, no score.
    for (uint8_t s : children) {
      KVBoardSetup(g, &w, &b, &e);
      KVPlayFull(SOLVER_WHITE, s);
      uint8_t m, flags, value = 1;
      ASSERT_EQ(1, KVHashProbe(&m, &flags, &value));
      EXPECT_EQ(HASH_BLACK_TO_MOVE | HASH_MOVE_ONLY, flags);
      EXPECT_EQ(0, value);
    }
  }
}

TEST(SolverOrdering, SolvesStayExactWhateverTheTablesSay) {
  OrderFiles files;
  std::mt19937 fill(7);
  for (int library = 0; library < 9; ++library)
    files.add(library, [&](size_t) { return static_cast<int8_t>(static_cast<int>(fill() % 256) - 128); });
  ASSERT_EQ(1, KVEndInit(gContext, 1 << 16));
  std::mt19937 rng(8);
  for (int trial = 0; trial < 16; ++trial) {
    const Grid g = RandomLatePosition(rng, 11 + trial % 2);
    uint8_t move = NO_SQUARE;
    EXPECT_EQ(OracleScore(g), static_cast<int>(KVEndSolve(g, gContext, nullptr, &move, 0))) << trial;
    EXPECT_TRUE(KVIsLegal(g, g.turn, move));
  }
}

}  // namespace
