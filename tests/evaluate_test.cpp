// The evaluation against an independent model written from the rules alone
// (pattern geometry, counts recomputed from the squares), finished games, the
// missing-table and zero-denominator rules, and one position worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine_fixtures.h"
#include "evaluate.h"
#include "grid.h"
#include "grid_score.h"
#include "think.h"

namespace {

ThinkContext gContext;
SyntheticData gData;

const char* const kPatterns[9] = {"",
                                  "A1 B1 C1 D1 E1 F1 G1 H1 B2 G2",
                                  "A8 B8 C8 D8 E8 F8 G8 H8 B7 G7",
                                  "H8 H7 H6 H5 H4 H3 H2 H1 G7 G2",
                                  "A1 A2 A3 A4 A5 A6 A7 A8 B2 B7",
                                  "A1 B1 C1 D1 A2 B2 C2 A3 B3 C3 A4",
                                  "A8 B8 C8 D8 A7 B7 C7 A6 B6 C6 A5",
                                  "H1 G1 F1 E1 H2 G2 F2 H3 G3 F3 H4",
                                  "H8 H7 H6 H5 G8 G7 G6 F8 F7 F6 E8"};

int squareOf(const std::string& name) { return (name[1] - '1') * 8 + (name[0] - 'A'); }

// Pattern index of pattern n seen by `viewer`: digits 0 empty, 1 own, 2 other.
int indexOf(const Grid& g, int n, int viewer) {
  int index = 0, power = 1;
  for (size_t i = 0; i < std::strlen(kPatterns[n]); i += 3, power *= 3) {
    const int disc = g.squares[squareOf(std::string(kPatterns[n] + i, 2))];
    if (disc != EMPTY) index += (disc == viewer ? 1 : 2) * power;
  }
  return index;
}

struct Counts {
  int stones[2] = {0, 0}, mobility[2] = {0, 0}, frontier[2] = {0, 0};
};

Counts countsOf(const Grid& g) {
  Counts c;
  for (int s = 0; s < 64; ++s) {
    if (g.squares[s] != EMPTY) {
      ++c.stones[g.squares[s]];
      continue;
    }
    const int r = s / 8, col = s % 8;
    bool touches[2] = {false, false}, flips[2] = {false, false};
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        if (dr == 0 && dc == 0) continue;
        int rr = r + dr, cc = col + dc;
        if (rr < 0 || rr > 7 || cc < 0 || cc > 7) continue;
        const int first = g.squares[rr * 8 + cc];
        if (first == EMPTY) continue;
        touches[first] = true;
        while (rr >= 0 && rr <= 7 && cc >= 0 && cc <= 7 && g.squares[rr * 8 + cc] == first) rr += dr, cc += dc;
        if (rr >= 0 && rr <= 7 && cc >= 0 && cc <= 7 && g.squares[rr * 8 + cc] == 1 - first) flips[1 - first] = true;
      }
    for (int x = 0; x < 2; ++x) {
      c.frontier[x] += touches[x];
      c.mobility[x] += flips[x];
    }
  }
  return c;
}

double term(int diff, float weight, int sum, float gc) {
  const double den = static_cast<double>(sum) + gc;
  return den == 0.0 ? 0.0 : diff * static_cast<double>(weight) / den;
}

// The evaluation as the rules state it, from nothing but the squares, the side to move and the ply.
double model(const Grid& g, const ThinkContext& context) {
  const Counts c = countsOf(g);
  const int b = c.stones[BLACK], w = c.stones[WHITE];
  if (g.turn == END_OF_GAME) return b > w ? 1064000.0 - 2000.0 * w : b < w ? 2000.0 * b - 1064000.0 : 0.0;
  const int t = g.ply;
  const Brain& br = *context.brain;
  const int viewer = g.turn;
  double p = 0.0;
  if (context.cornerTables[t] != nullptr) {
    int sum = 0;
    for (int n = 5; n <= 8; ++n) sum += context.cornerTables[t][indexOf(g, n, viewer)];
    p += sum * static_cast<double>(br.corner11[t]);
  }
  if (context.edgeTables[t] != nullptr) {
    int sum = 0;
    for (int n = 1; n <= 4; ++n) sum += context.edgeTables[t][indexOf(g, n, viewer)];
    p += sum * static_cast<double>(br.edge8p2[t]);
  }
  float pattern = static_cast<float>(p);
  if (viewer == WHITE) pattern = -pattern;
  const double s = term(b - w, br.stone[t], b + w, br.stoneGC[t]);
  const double f = term(c.frontier[0] - c.frontier[1], br.frontier[t], c.frontier[0] + c.frontier[1], br.frontierGC[t]);
  const double m = term(c.mobility[0] - c.mobility[1], br.mobility[t], c.mobility[0] + c.mobility[1], br.mobilityGC[t]);
  const double sign = (t % 2 == 0) == (viewer == BLACK) ? 1.0 : -1.0;
  return (((f + s) + m) + sign * static_cast<double>(br.parity[t])) + pattern;
}

Grid finished(int black, int white) {
  Grid g;
  KVGridClear(g);
  g.stones[BLACK] = static_cast<uint8_t>(black);
  g.stones[WHITE] = static_cast<uint8_t>(white);
  g.turn = END_OF_GAME;
  return g;
}

Grid build(const char* black, const char* white, int turn, int ply) {
  Grid g;
  KVGridClear(g);
  for (const char* list : {black, white})
    for (size_t i = 0; i < std::strlen(list); i += 3)
      KVGridPut(g, static_cast<uint8_t>(squareOf(std::string(list + i, 2))), list == black ? BLACK : WHITE);
  g.turn = turn;
  g.ply = static_cast<uint8_t>(ply);
  return g;
}

}  // namespace

TEST(Evaluate, FinishedGamesReadNoBrainOrTable) {
  ThinkContext& context = gContext;
  std::memset(&context, 0, sizeof context);  // no brain, no tables
  const struct {
    int black, white;
    double score;
  } cases[] = {{40, 24, 1016000}, {20, 44, -1024000}, {32, 32, 0},        {64, 0, 1064000},
               {13, 0, 1064000},  {0, 9, -1064000},   {31, 33, -1002000}, {30, 30, 0}};
  for (const auto& c : cases) {
    Grid g = finished(c.black, c.white);
    EXPECT_EQ(c.score, KVEvaluate(g, context)) << c.black << "/" << c.white;
  }
}

TEST(Evaluate, MatchesTheModelBitForBit) {
  FillSynthetic(gData, 11);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(5);
  for (int i = 0; i < 600; ++i) {
    Grid g = RandomPosition(rng, static_cast<int>(rng() % 60));
    const double expected = model(g, gContext);
    const double actual = KVEvaluate(g, gContext);
    ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected)) << i << ": " << expected << " vs " << actual;
    // The same squares and ply with the other side to move: the other view, the other parity sign.
    if (g.turn != END_OF_GAME) {
      g.turn = 1 - g.turn;
      const double other = model(g, gContext);
      const double actualOther = KVEvaluate(g, gContext);
      ASSERT_EQ(0, std::memcmp(&other, &actualOther, sizeof other)) << i;
    }
  }
}

// The searches evaluate their last ply from bit sets: every child of random
// positions, finished ones included, against the model of the child KVDoMove makes.
TEST(Evaluate, LeafOfEveryMoveMatchesTheModelOfTheChild) {
  FillSynthetic(gData, 12);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(6);
  int finishedLeaves = 0;
  for (int i = 0; i < 400; ++i) {
    const Grid g = RandomPosition(rng, 4 + static_cast<int>(rng() % 56));
    if (g.turn == END_OF_GAME) continue;
    uint64_t discs[2];
    KVDiscBits(g, discs);
    for (unsigned s = 0; s < 64; ++s) {
      if (!KVIsLegal(g, g.turn, s)) continue;
      Grid child = g;
      KVDoMove(child, static_cast<uint8_t>(s));
      finishedLeaves += child.turn == END_OF_GAME;
      Leaf leaf;
      KVLeafAfter(g, discs, static_cast<uint8_t>(s), leaf);
      const double expected = model(child, gContext);
      const double actual = KVEvaluateLeaf(leaf, gContext);
      ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected)) << i << " " << s;
    }
  }
  EXPECT_GT(finishedLeaves, 0);
}

TEST(Evaluate, AllZeroBrainScoresZeroWhileTheGameGoesOn) {
  FillSynthetic(gData, 3);
  WireContext(gContext, gData, 0, 6);
  std::memset(&gData.brain, 0, sizeof gData.brain);
  std::mt19937 rng(8);
  for (int i = 0; i < 200; ++i) {
    Grid g = RandomPosition(rng, static_cast<int>(rng() % 60));
    if (g.turn == END_OF_GAME) continue;
    EXPECT_EQ(0.0, KVEvaluate(g, gContext)) << i;
  }
}

TEST(Evaluate, MissingTablesCountZero) {
  FillSynthetic(gData, 4);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(9);
  for (int i = 0; i < 100; ++i) {
    Grid g = RandomPosition(rng, 1 + static_cast<int>(rng() % 58));
    const int t = g.ply;
    const int8_t* edge = gContext.edgeTables[t];
    const int8_t* corner = gContext.cornerTables[t];
    for (int missing = 1; missing <= 3; ++missing) {
      gContext.edgeTables[t] = (missing & 1) ? nullptr : edge;
      gContext.cornerTables[t] = (missing & 2) ? nullptr : corner;
      const double expected = model(g, gContext);
      EXPECT_EQ(expected, KVEvaluate(g, gContext)) << i << " " << missing;
    }
    // Without any table the pattern weights no longer matter.
    gData.brain.edge8p2[t] = 1e30f;
    gData.brain.corner11[t] = -1e30f;
    EXPECT_TRUE(std::isfinite(KVEvaluate(g, gContext)));
    gContext.edgeTables[t] = edge;
    gContext.cornerTables[t] = corner;
  }
}

TEST(Evaluate, ZeroDenominatorMakesItsTermZero) {
  FillSynthetic(gData, 5);
  WireContext(gContext, gData, 0, 6);
  Grid g;
  KVGridStart(g);
  KVDoMove(g, 37);  // f5: 4 black, 1 white; counts from the Grid itself
  const int t = g.ply;
  const double before = KVEvaluate(g, gContext);
  const double stone = term(3, gData.brain.stone[t], 5, gData.brain.stoneGC[t]);
  gData.brain.stoneGC[t] = -5.0f;
  EXPECT_EQ(before - stone, KVEvaluate(g, gContext));
  const int mobilitySum = g.mobility[0] + g.mobility[1];
  gData.brain.mobilityGC[t] = static_cast<float>(-mobilitySum);
  const int frontierSum = g.frontier[0] + g.frontier[1];
  gData.brain.frontierGC[t] = static_cast<float>(-frontierSum);
  const double value = KVEvaluate(g, gContext);
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_EQ(model(g, gContext), value);
}

TEST(Evaluate, OnePositionWorkedByHand) {
  // Black A1 D4 E5, White G2 D5 E4, Black to move at ply 10.
  Grid g = build("A1 D4 E5", "G2 D5 E4", BLACK, 10);
  // Counts by hand. Discs 3/3. Black moves F4, C5, D6, E3; White moves C4, F5, E6, D3.
  // Empties touching Black: B1 A2 B2 | C3 D3 E3 C4 C5 | F4 F5 D6 E6 F6 = 13.
  // Empties touching White: F1 G1 H1 F2 H2 F3 G3 H3 | C4 C5 C6 D6 E6 | D3 E3 F4 F5 = 17.
  ASSERT_EQ(4, g.mobility[BLACK]);
  ASSERT_EQ(4, g.mobility[WHITE]);
  const int fb = 13, fw = 17;

  // Black-view indices: A1 own at digit 0 of patterns 1, 4, 5; G2 other at digit 9 of
  // patterns 1 and 3 and at digit 5 of pattern 7; D4, E5, D5, E4 lie on no pattern.
  const int i1 = 1 + 2 * 19683, i3 = 2 * 19683, i4 = 1, i5 = 1, i7 = 2 * 243;
  // Tables T(i) = (i mod 11) - 5 for both families: T(39367) = 4, T(0) = -5,
  // T(39366) = 3, T(1) = -4, T(486) = -3.
  static int8_t edge[kEdgeEntries], corner[kCornerEntries];
  for (int i = 0; i < kCornerEntries; ++i) {
    corner[i] = static_cast<int8_t>(i % 11 - 5);
    if (i < kEdgeEntries) edge[i] = static_cast<int8_t>(i % 11 - 5);
  }
  ASSERT_EQ(4, edge[i1]);
  ASSERT_EQ(3, edge[i3]);
  ASSERT_EQ(-4, edge[i4]);
  ASSERT_EQ(-4, corner[i5]);
  ASSERT_EQ(-3, corner[i7]);
  const int edgeSum = 4 + -5 + 3 + -4;      // patterns 1 2 3 4
  const int cornerSum = -4 + -5 + -3 + -5;  // patterns 5 6 7 8

  std::memset(&gContext, 0, sizeof gContext);
  Brain brain{};
  brain.stone[10] = 8.0f;
  brain.stoneGC[10] = 2.0f;  // (3 - 3) * 8 / (6 + 2) = 0
  brain.mobility[10] = 3.0f;
  brain.mobilityGC[10] = 0.5f;  // (4 - 4) * 3 / 8.5 = 0
  brain.frontier[10] = 7.0f;
  brain.frontierGC[10] = 1.0f;
  brain.parity[10] = 0.75f;    // ply 10, Black to move: +0.75
  brain.edge8p2[10] = 0.5f;    // -2 * 0.5 = -1
  brain.corner11[10] = 0.25f;  // -17 * 0.25 = -4.25
  gContext.brain = &brain;
  gContext.edgeTables[10] = edge;
  gContext.cornerTables[10] = corner;
  const double frontier = (fb - fw) * 7.0 / (fb + fw + 1.0);
  EXPECT_EQ(((frontier + 0.0) + 0.0) + 0.75 + (edgeSum * 0.5 + cornerSum * 0.25), KVEvaluate(g, gContext));
  Grid indexed = g;  // the evaluation reads the indices the pattern module gives
  KVPatternIndices(indexed);
  EXPECT_EQ(i1, indexed.patternIndex[0][1]);
  EXPECT_EQ(i7, indexed.patternIndex[0][7]);

  // After a pass White moves at the same ply: parity -0.75, white-view indices, negated.
  // White view swaps the digits 1 and 2: i1 = 2 + 19683 -> T(19685) = 1, i3 = 19683 -> -1,
  // i4 = 2 -> -3, patterns 2, 6, 8 stay 0 -> -5; i5 = 2 -> -3, i7 = 243 -> -4.
  // P = -((1 - 5 - 1 - 3) * 0.5 + (-3 - 5 - 4 - 5) * 0.25) = 8.25.
  g.turn = WHITE;
  const double whiteView = 8.25;
  EXPECT_EQ(((frontier + 0.0) + 0.0) - 0.75 + whiteView, KVEvaluate(g, gContext));
}

TEST(Evaluate, GridScoreEvaluationWritesNothing) {
  FillSynthetic(gData, 6);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(10);
  Grid g = RandomPosition(rng, 20);
  const Grid before = g;
  EXPECT_EQ(static_cast<float>(KVEvaluate(g, gContext)), KVGridScore(g, BLACK, EVALUATION, &gContext));
  EXPECT_EQ(0, std::memcmp(&before, &g, sizeof g));
  EXPECT_EQ(0.0f, KVGridScore(g, BLACK, EVALUATION, nullptr));
}
