// The think driver: the single-move rule, resets, the time account, the
// statistics, method dispatch, stops, the endgame branches and the fatal reports.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Kvchrono.h"
#include "engine_fixtures.h"
#include "grid.h"
#include "platform.h"
#include "search.h"
#include "solver.h"
#include "think.h"

namespace {

// Shared by the tests, so values left by one are still there in the next. FillSynthetic and
// WireContext start each test that thinks; gContext then points into gData.
ThinkContext gContext;
SyntheticData gData;
GameRecord gRecord;

uint32_t gNow = 0;
uint32_t gStep = 0;
int gTickReads = 0;
// Moves on before returning, so two successive reads are exactly gStep apart, and a step of 0
// freezes time.
uint32_t fakeTick() {
  ++gTickReads;
  gNow += gStep;
  return gNow;
}

// Replaces the engine's clock while in scope. The destructor puts the default source back even
// when a failed ASSERT leaves the test early. The counters are global, so only one may be alive at
// a time.
struct FakeClock {
  explicit FakeClock(uint32_t step) {
    gNow = 1000;
    gStep = step;
    gTickReads = 0;
    KVSetTickSource(fakeTick);
  }
  ~FakeClock() { KVSetTickSource(nullptr); }
};

// Each list holds squares three characters apart, as in "B1 H8". The colour is chosen by comparing
// pointers, so the two lists must be distinct strings. The ply is taken as given and need not
// agree with the number of discs.
Grid build(const char* black, const char* white, int turn, int ply) {
  Grid g;
  KVGridClear(g);
  for (const char* list : {black, white})
    for (size_t i = 0; i < std::strlen(list); i += 3)
      KVGridPut(g, static_cast<uint8_t>((list[i + 1] - '1') * 8 + (list[i] - 'A')), list == black ? BLACK : WHITE);
  g.turn = turn;
  g.ply = static_cast<uint8_t>(ply);
  return g;
}

// Tries plies 20 to 44 until the side to move has a single move that does not end the game; a move
// that ends it would get a solved score instead of 0.
Grid positionWithOneMove(uint32_t seed) {
  std::mt19937 rng(seed);
  for (;;) {
    Grid g = RandomPosition(rng, 20 + static_cast<int>(rng() % 25));
    if (g.mobility[g.turn] != 1) continue;
    Grid after = g;
    KVDoMove(after, LegalMoves(g)[0]);
    if (after.turn != END_OF_GAME) return g;
  }
}

// Depth 60 is more than the moves left in any game, so every line is searched to its end. It uses
// gContext, which must be wired first, and is practical only with few empties.
float fullDepthValue(const Grid& g) {
  float value;
  KVSearchMinimax(g, gContext, &value, 60);
  return value;
}

int gCallbackCalls = 0;
// The caller's data is the answer: 1 stops the search, 0 lets it go on and only counts the calls.
int stopAtOnce(const Grid&, ThinkContext&, uintptr_t data) {
  ++gCallbackCalls;
  return static_cast<int>(data);
}

}  // namespace

// A win is 1000000 plus 1000 per disc and a loss its negative, so a margin of 3 gives 1003000; a
// draw is plain 0. These values are small enough for a float to hold exactly.
TEST(Think, SolvedScores) {
  EXPECT_EQ(1003000.0f, KVSolvedScore(3));
  EXPECT_EQ(-1003000.0f, KVSolvedScore(-3));
  EXPECT_EQ(0.0f, KVSolvedScore(0));
  EXPECT_EQ(1064000.0f, KVSolvedScore(64));
}

TEST(Think, OneLegalMoveIsPlayedWithoutSearch) {
  FillSynthetic(gData, 1);
  WireContext(gContext, gData, 0, 6);
  FakeClock clock(0);
  Grid g = positionWithOneMove(3);
  // Keeps this position from looking earlier than the last search, which would reset the context.
  gContext.lastPly = 0;
  // A value the think must overwrite, so that the 0 below is known to come from it.
  float score = 123.0f;
  const uint8_t move = KVThink(gRecord, g, gContext, &score, nullptr, 0, 0);
  EXPECT_EQ(LegalMoves(g)[0], move);
  EXPECT_EQ(0.0f, score);
  EXPECT_EQ(0, gContext.nodeNb);
  EXPECT_EQ(0, gContext.leafNb);
  EXPECT_EQ(100, gContext.elapsed);  // a think shorter than 100 ms counts 100
}

TEST(Think, OneLegalMoveThatEndsTheGameGetsItsSolvedScore) {
  FillSynthetic(gData, 2);
  // Black's only move A1 takes B1; the discs left (White's on H8, G8, H7, G7, F8) can never be taken.
  const struct {
    const char* white;
    int turn;
    float score, scoreBlack;
  } cases[] = {
      {"B1 H8", BLACK, 1062000.0f, 1062000.0f},                // 3 to 1: Black wins by 62 with the empties
      {"B1 H8 G8 H7", BLACK, 0.0f, 0.0f},                      // 3 to 3 with 58 empties: a draw, not a loss
      {"B1 H8 G8 H7 G7 F8", BLACK, -1058000.0f, -1058000.0f},  // 3 to 5: lost by 58
  };
  for (const auto& c : cases) {
    // The score is for the side to move, so it is the same for both colours, while scoreBlack
    // changes sign when White moves.
    for (int turn : {BLACK, WHITE}) {
      WireContext(gContext, gData, 0, 6);
      // The same with the colours swapped and White to move.
      Grid g = turn == BLACK ? build("C1", c.white, BLACK, 20) : build(c.white, "C1", WHITE, 20);
      ASSERT_EQ(1, g.mobility[turn]);
      float score;
      // Square 0 is A1.
      EXPECT_EQ(0, KVThink(gRecord, g, gContext, &score, nullptr, 0, 0)) << c.white;
      EXPECT_EQ(c.score, score) << c.white;
      EXPECT_EQ(c.score, gContext.score);
      EXPECT_EQ(turn == BLACK ? c.scoreBlack : -c.scoreBlack, gContext.scoreBlack) << c.white;
      EXPECT_EQ(0, gContext.nodeNb);
    }
  }
}

TEST(Think, APlyZeroThinkResetsTheContext) {
  FillSynthetic(gData, 4);
  WireContext(gContext, gData, 0, 3);
  // An allowance and stale results are planted first, so that the zeros below can only come from
  // the reset.
  KVThinkSetup(gContext, 0, 300000, 3, 46, &gData.brain, nullptr, 0);
  gContext.lastPly = 30;
  gContext.exactDone = 1;
  gContext.totalNodeNb = 1e6f;
  Grid g;
  KVGridStart(g);
  KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, gContext.timeTotal);
  EXPECT_EQ(0, gContext.timeLeft);
  EXPECT_EQ(0, gContext.moveBudget);
  EXPECT_EQ(0, gContext.exactDone);
  // The planted million is gone: the total holds this think's nodes alone.
  EXPECT_EQ(static_cast<float>(gContext.nodeNb), gContext.totalNodeNb);
  EXPECT_EQ(1, gContext.fresh);

  // A position earlier than the last search resets too; a later one does not.
  std::mt19937 rng(5);
  Grid later = RandomPosition(rng, 12);
  KVThinkSetup(gContext, 0, 300000, 3, 46, &gData.brain, nullptr, 0);
  gContext.lastPly = 30;
  KVThink(gRecord, later, gContext, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, gContext.timeTotal);
  // The reset dropped the allowance, so it is set again. Ply 20 now comes after the last think, at
  // ply 12, and the allowance survives.
  KVThinkSetup(gContext, 0, 300000, 3, 46, &gData.brain, nullptr, 0);
  Grid further = RandomPosition(rng, 20);
  KVThink(gRecord, further, gContext, nullptr, nullptr, 0, 0);
  EXPECT_EQ(300000, gContext.timeTotal);
  EXPECT_EQ(20, gContext.lastPly);
}

TEST(Think, TimeAccountAndStatistics) {
  FillSynthetic(gData, 6);
  WireContext(gContext, gData, 0, 4);
  // WireContext sets an allowance of 0; this raises it to 250 ms.
  KVThinkSetup(gContext, 0, 250, 4, 46, &gData.brain, nullptr, 0);
  std::mt19937 rng(7);
  {
    FakeClock clock(0);  // a think of 0 ms is recorded as 100
    Grid g = RandomPosition(rng, 10);
    KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
    EXPECT_EQ(100, gContext.elapsed);
    EXPECT_EQ(150, gContext.timeLeft);
    EXPECT_EQ(2, gTickReads);  // the stopwatch's start and stop only: no poll reads the clock
  }
  {
    FakeClock clock(300);
    // A later ply than the first think, so the account carries on instead of being reset.
    Grid g = RandomPosition(rng, 14);
    KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
    // One step between the start and stop reads; a further read in between would add another 300.
    EXPECT_EQ(300, gContext.elapsed);
    EXPECT_EQ(0, gContext.timeLeft);  // never below 0
    // 100 recorded for the first think plus 300 for this one.
    EXPECT_EQ(400.0f, gContext.totalMs);
    EXPECT_GT(gContext.nodeNb, 0);
    // Widened before multiplying: 3 million nodes times 1000 would not fit in 32 bits.
    EXPECT_EQ(static_cast<int>((static_cast<int64_t>(gContext.nodeNb) + gContext.leafNb) * 1000 / 300),
              gContext.nodeRate);
  }
}

TEST(Think, EveryMethodPlaysTheSameValue) {
  FillSynthetic(gData, 8);
  std::mt19937 rng(9);
  for (int i = 0; i < 6; ++i) {
    Grid g = RandomPosition(rng, 10 + 6 * i);
    // A single move is played without search and scores 0, which would compare nothing.
    if (g.mobility[g.turn] < 2) continue;
    float expected = 0;
    // Method 1 must come first, since its score is the reference for the rest. Only scores are
    // compared, as equally good moves may be picked differently. The context is wired anew each
    // time, so no method starts from another's results.
    for (int method : {1, 2, 0, 5, 6, 7, 8}) {
      WireContext(gContext, gData, method, 4);
      float score;
      const uint8_t move = KVThink(gRecord, g, gContext, &score, nullptr, 0, 0);
      EXPECT_TRUE(KVIsLegal(g, g.turn, move)) << method;
      if (method == 1) expected = score;
      EXPECT_EQ(expected, score) << "position " << i << " method " << method;
      EXPECT_EQ(g.turn == WHITE ? -score : score, gContext.scoreBlack);
      EXPECT_EQ(score, gContext.score);
    }
  }
}

TEST(Think, AStopBeforeAnyMoveStillYieldsALegalMove) {
  FillSynthetic(gData, 10);
  std::mt19937 rng(11);
  Grid g = RandomPosition(rng, 24);
  // Depth 7: the root's children poll. The callback stops at its first call.
  WireContext(gContext, gData, 0, 7);
  gCallbackCalls = 0;
  float score = 1.0f;
  uint8_t move = KVThink(gRecord, g, gContext, &score, stopAtOnce, 1, 10);
  EXPECT_EQ(1, gCallbackCalls);
  EXPECT_EQ(1, gContext.stop);
  EXPECT_EQ(0.0f, score);
  // A think stopped before any move is finished falls back on the first legal square in the order
  // for this ply, worked out here independently.
  uint8_t first = NO_SQUARE;
  for (int k = 0; k < 60 && first == NO_SQUARE; ++k)
    if (KVIsLegal(g, g.turn, plyOrder[g.ply][k])) first = plyOrder[g.ply][k];
  EXPECT_EQ(first, move);

  // A callback that never stops leaves the search as it is without one.
  WireContext(gContext, gData, 0, 7);
  const uint8_t plain = KVThink(gRecord, g, gContext, &score, nullptr, 0, 0);
  const float plainScore = score;
  WireContext(gContext, gData, 0, 7);
  gCallbackCalls = 0;
  move = KVThink(gRecord, g, gContext, &score, stopAtOnce, 0, 1);
  EXPECT_GT(gCallbackCalls, 0);
  EXPECT_EQ(plain, move);
  EXPECT_EQ(plainScore, score);

  // A think over its budget stops at the first poll without asking the callback.
  WireContext(gContext, gData, 0, 7);
  KVThinkSetup(gContext, 0, 10000, 7, 46, &gData.brain, nullptr, 0);
  // At ply 24 the budget is 10000 / 19 = 526 ms, and each clock read adds 1000, so the first poll
  // is already over it.
  FakeClock clock(1000);
  gCallbackCalls = 0;
  move = KVThink(gRecord, g, gContext, &score, stopAtOnce, 0, 10);
  EXPECT_EQ(10000 / ((60 - 24) / 2 + 1), gContext.moveBudget);
  EXPECT_EQ(0, gCallbackCalls);
  EXPECT_EQ(1, gContext.stop);
  EXPECT_EQ(first, move);
}

TEST(Think, EndgameGoesToTheSolver) {
  // WireContext does not set up the solver, so this has to come before the thinks that reach it.
  ASSERT_EQ(1, KVEndInit(gContext, 1 << 20));
  FillSynthetic(gData, 12);
  std::mt19937 rng(13);
  for (int i = 0; i < 3; ++i) {
    // Plies 50 to 52 are past the default endgame ply of 46 and leave at most 10 empties, few
    // enough for the full-depth reference.
    Grid g = RandomPosition(rng, 50 + i);
    if (g.mobility[g.turn] < 2) continue;
    WireContext(gContext, gData, 0, 6);
    const float exact = fullDepthValue(g);  // finished games score like solved ones
    float score;
    const uint8_t move = KVThink(gRecord, g, gContext, &score, nullptr, 0, 0);
    EXPECT_EQ(exact, score) << i;
    EXPECT_EQ(1, gContext.exactDone);
    EXPECT_EQ(0, gContext.wldDone);
    EXPECT_TRUE(KVIsLegal(g, g.turn, move));

    // Win/loss/draw only: the exact threshold moved past the position.
    WireContext(gContext, gData, 0, 6);
    // Setup gives both thresholds the same ply; moving only this one leaves the win/loss/draw
    // threshold at 46, already passed.
    gContext.exactPly = 60;
    KVThink(gRecord, g, gContext, &score, nullptr, 0, 0);
    EXPECT_EQ(1, gContext.wldDone);
    EXPECT_EQ(0, gContext.exactDone);
    // Only the sign is promised in this mode. The two checks together also cover a draw, where
    // both sides are false.
    EXPECT_EQ(exact > 0, score > 0) << i;
    EXPECT_EQ(exact < 0, score < 0) << i;
  }
}

TEST(Think, NoSolverWithMoreThan39EmptySquares) {
  FillSynthetic(gData, 14);
  // The endgame is asked for from ply 10, but at ply 15 there are 45 empties, so the ordinary
  // search must run.
  WireContext(gContext, gData, 0, 3, 10);
  std::mt19937 rng(15);
  Grid g = RandomPosition(rng, 15);
  KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, gContext.exactDone);
  EXPECT_GT(gContext.nodeNb, 0);
}

TEST(ThinkDeathTest, FatalReports) {
  FillSynthetic(gData, 16);
  std::mt19937 rng(17);
  const Grid middle = RandomPosition(rng, 20);
  auto thinkWith = [&](int method, int depth) {
    WireContext(gContext, gData, method, depth);
    Grid g = middle;
    KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
  };
  // These are gaps in and values outside the set of methods that EveryMethodPlaysTheSameValue
  // runs.
  for (int method : {3, 4, 9, -1})
    EXPECT_EXIT(thinkWith(method, 4), testing::ExitedWithCode(1),
                "^Fatal error:\n  No such search method: " + std::to_string(method) + "\n$");
  EXPECT_EXIT(thinkWith(0, 0), testing::ExitedWithCode(1),
              "^Fatal error:\n  Search depth 0 is outside 1..16 for method 0\n$");
  EXPECT_EXIT(thinkWith(6, 17), testing::ExitedWithCode(1),
              "^Fatal error:\n  Search depth 17 is outside 1..16 for method 6\n$");
  // Methods 1 and 2 report only a lower limit, unlike 0 and 6, which also refuse more than 16.
  EXPECT_EXIT(thinkWith(2, 0), testing::ExitedWithCode(1),
              "^Fatal error:\n  Search depth 0 is below 1 for method 2\n$");
  EXPECT_EXIT(thinkWith(1, -3), testing::ExitedWithCode(1),
              "^Fatal error:\n  Search depth -3 is below 1 for method 1\n$");
  EXPECT_EXIT(
      {
        Grid g;
        KVGridClear(g);
        g.turn = END_OF_GAME;
        WireContext(gContext, gData, 0, 6);
        KVThink(gRecord, g, gContext, nullptr, nullptr, 0, 0);
      },
      testing::ExitedWithCode(1), "^Fatal error:\n  No more move available. You shouldn't call KVThink this way!$");
  EXPECT_EXIT(KVThinkSetup(gContext, 0, 45, 6, 46, nullptr, nullptr, 0), testing::ExitedWithCode(1),
              "^Fatal error:\n  Sorry no default brain embeded in this lib...\n$");
}

TEST(Think, SetupAndResetKeepWhatTheyShould) {
  FillSynthetic(gData, 18);
  WireContext(gContext, gData, 0, 6);
  KVThinkSetup(gContext, 2, 45, 5, 40, &gData.brain, nullptr, 9);
  EXPECT_EQ(45, gContext.timeTotal);
  // None of the 45 ms was spent, so raising the allowance by 55 leaves 100, not 145.
  KVThinkSetup(gContext, 2, 100, 5, 40, &gData.brain, nullptr, 9);
  EXPECT_EQ(100, gContext.timeTotal);  // adds the change of allowance
  EXPECT_EQ(100, gContext.timeLeft);
  EXPECT_EQ(40, gContext.exactPly);
  EXPECT_EQ(40, gContext.wldPly);
  EXPECT_EQ(9, gContext.reserved);
  const int8_t* table = gContext.edgeTables[7];
  // Marks in a move row and an analysis bank show that the reset clears both, while the method,
  // depth, tables and brain set earlier stay.
  gContext.rows[3].moves[62] = 5;
  gContext.analysisBanks[31][31].valid = 1;
  KVThinkReset(gContext);
  EXPECT_EQ(2, gContext.method);
  EXPECT_EQ(5, gContext.depth);
  EXPECT_EQ(table, gContext.edgeTables[7]);
  EXPECT_EQ(&gData.brain, gContext.brain);
  EXPECT_EQ(0, gContext.analysisBanks[31][31].valid);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(NO_SQUARE, gContext.rows[3].moves[k]);
}
