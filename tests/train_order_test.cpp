// The ordering tables as a model: the solver-board values computed from the
// squares, and a fit that must reproduce an evaluation whose tables are known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_fixtures.h"
#include "grid.h"
#include "kveorder.h"
#include "solver.h"
#include "solver_state.h"
#include "train_order.h"

namespace {

// Random positions of random games, with Black to move.
std::vector<Grid> RandomPositions(int count, uint32_t seed, int minEmpties, int maxEmpties) {
  std::mt19937 rng(seed);
  std::vector<Grid> out;
  while (static_cast<int>(out.size()) < count) {
    Grid g;
    KVGridStart(g);
    const int stop = 60 - (minEmpties + static_cast<int>(rng() % static_cast<unsigned>(maxEmpties - minEmpties + 1)));
    while (g.turn != END_OF_GAME && g.ply < stop) {
      const auto moves = LegalMoves(g);
      KVDoMove(g, moves[rng() % moves.size()]);
    }
    if (g.turn == BLACK) out.push_back(g);
  }
  return out;
}

TEST(TrainOrder, LineValuesOfTheStartPosition) {
  Grid g;
  KVGridStart(g);
  int32_t lines[46];
  OrderLineValues(g.squares, lines);
  // Rows 4 and 5: D4 White (digit 0) and E4 Black (2) on the all-empty 3280.
  EXPECT_EQ(lines[3], 3280 - 27 + 81);
  EXPECT_EQ(lines[4], 3280 + 27 - 81);
  EXPECT_EQ(lines[0], 3280);
  EXPECT_EQ(lines[11], 3280 - 27 + 81);  // column D: D4 White at position 3, D5 Black at 4
  for (int n = 38; n < 42; ++n) EXPECT_EQ(lines[n], 88573);
  for (int n = 42; n < 46; ++n) EXPECT_EQ(lines[n], 29524);
  // Short diagonals are padded with empty digits: E1-A5 is all empty.
  EXPECT_EQ(lines[18], 3280);
}

TEST(TrainOrder, LineValuesFollowTheDocumentedSquares) {
  // One Black disc at a time: each value it changes moves by 3^position.
  struct Case {
    int square, line, position;
  };
  const Case cases[] = {
      {7, 21, 0},   // H1 starts H1-A8
      {56, 21, 7},  // A8 ends it
      {6, 20, 0},   // G1 starts G1-A7
      {62, 32, 0},  // G8 starts G8-A2
      {57, 33, 0},  // B8 starts B8-H2
      {15, 33, 6},  // H2 is the 7th square of B8-H2
      {9, 42, 0},   // B2 is position 0 of the top edge region
      {14, 42, 9},  // G2 position 9
      {54, 40, 5},  // G7 in the H8 corner region
      {32, 41, 3},  // A5 in the A8 corner region
      {24, 45, 5},  // A4 in the left edge region
  };
  constexpr int kPow3[11] = {1, 3, 9, 27, 81, 243, 729, 2187, 6561, 19683, 59049};
  for (const Case& c : cases) {
    uint8_t squares[64];
    for (uint8_t& s : squares) s = EMPTY;
    int32_t before[46], after[46];
    OrderLineValues(squares, before);
    squares[c.square] = BLACK;
    OrderLineValues(squares, after);
    EXPECT_EQ(after[c.line] - before[c.line], kPow3[c.position]) << c.square;
  }
}

TEST(TrainOrder, LineValuesAndEvaluationAreTheSolvers) {
  // The solver board set up from the same positions holds the same 46 values,
  // and its ordering evaluation with a set of tables is the model's.
  static ThinkContext context;
  KVEndInit(context, 16);
  OrderTables tables;
  std::mt19937 rng(4);
  for (auto& t : tables.tables)
    for (int8_t& v : t) v = static_cast<int8_t>(static_cast<int>(rng() % 255) - 127);
  const int8_t* saved[kOrderTables];
  for (int t = 0; t < kOrderTables; ++t) {
    saved[t] = gSolver.orderTables[t];
    gSolver.orderTables[t] = tables.tables[t].data();
  }
  for (const Grid& g : RandomPositions(300, 21, 0, 50)) {
    int white = 0, black = 0, empties = 0;
    KVBoardSetup(g, &white, &black, &empties);
    int32_t lines[46];
    OrderLineValues(g.squares, lines);
    for (int n = 0; n < 46; ++n) ASSERT_EQ(lines[n], gSolver.board.lines[n]) << n;
    const OrderSample sample = MakeOrderSample(g.squares, 0, 0);
    EXPECT_EQ(KVOrderEval(), static_cast<int>(OrderEvaluate(tables, sample) * 10));
  }
  for (int t = 0; t < kOrderTables; ++t) gSolver.orderTables[t] = saved[t];
}

// Entries that depend only on the discs of each colour are the same for every
// image of an index, so a fit can reproduce them whatever it ties together.
OrderTables CountTables() {
  OrderTables t;
  for (int k = 0; k < kOrderTables; ++k)
    for (size_t i = 0; i < t.tables[k].size(); ++i) {
      int black = 0, white = 0;
      size_t rest = i;
      for (int p = 0; p < kOrderLibs[k].squares; ++p, rest /= 3) {
        black += rest % 3 == 2;
        white += rest % 3 == 0;
      }
      t.tables[k][i] = static_cast<int8_t>(std::clamp((black - white) * (k + 2) * 3 % 97, -120, 120));
    }
  return t;
}

TEST(TrainOrder, FitReproducesKnownTables) {
  const OrderTables truth = CountTables();
  std::vector<OrderSample> train, heldOut;
  const auto positions = RandomPositions(6000, 11, 11, 39);
  for (size_t i = 0; i < positions.size(); ++i) {
    OrderSample s = MakeOrderSample(positions[i].squares, 0, static_cast<uint32_t>(i));
    s.target = static_cast<float>(OrderEvaluate(truth, s));
    (i % 10 == 9 ? heldOut : train).push_back(s);
  }
  double spread = 0;
  for (const OrderSample& s : train) spread += std::fabs(s.target);
  spread /= static_cast<double>(train.size());
  OrderTables fitted;
  OrderFitOptions options;
  options.lambda = 0.01;
  options.scales = {1.0, 2.0};
  const OrderReport r = FitOrderTables(train, heldOut, options, fitted);
  EXPECT_EQ(r.trainRows, train.size());
  EXPECT_GT(spread, 5.0);
  // Rows of the training set are reproduced; unseen entries of held-out rows
  // cannot be, so those only have to do better than guessing 0.
  EXPECT_LT(r.maeTrain, 0.1 * spread);
  EXPECT_LT(r.maeQuantised, spread);
  // Tied entries: the A1 corner region of a position and of its image in the
  // A1-H8 diagonal index equal entries, and so do its top edge region and the
  // image's left one.
  for (int i = 0; i < 50; ++i) {
    Grid image = positions[i];
    for (int s = 0; s < 64; ++s) image.squares[s] = positions[i].squares[(s % 8) * 8 + s / 8];
    const OrderSample a = MakeOrderSample(positions[i].squares, 0, 0), b = MakeOrderSample(image.squares, 0, 0);
    EXPECT_EQ(fitted.tables[0][a.index[0]], fitted.tables[0][b.index[0]]);
    EXPECT_EQ(fitted.tables[1][a.index[4]], fitted.tables[1][b.index[7]]);
  }
  // Unreached entries of the short diagonals stay 0.
  EXPECT_EQ(fitted.tables[8][0], 0);
  EXPECT_EQ(fitted.tables[6][0], 0);
}

}  // namespace
