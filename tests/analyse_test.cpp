// The background analysis of a person's candidate moves: the deepening steps and
// their bound, the candidate list, the sort, stops, and what the context keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "analyse.h"
#include "engine_fixtures.h"
#include "platform.h"
#include "search.h"
#include "solver.h"
#include "think.h"

namespace {

ThinkContext gContext;  // far too large for the stack
SyntheticData gData;
GameRecord gRecord;
std::vector<int> gDepths;

void recordDepth(const Grid&, ThinkContext& context, uintptr_t) { gDepths.push_back(context.lastDepth); }

// With `flat`, every position the search evaluates scores 0, so null windows
// cut at once and deep analyses stay quick.
ThinkContext& engine(int depth, int endgamePly = 46, bool flat = false) {
  static bool filled = false;
  if (!filled) FillSynthetic(gData, 11);
  filled = true;
  WireContext(gContext, gData, 0, depth, endgamePly);
  static Brain zero{};
  if (flat) {
    gContext.brain = &zero;
    for (int t = 0; t < 60; ++t) gContext.edgeTables[t] = gContext.cornerTables[t] = nullptr;
  }
  gContext.iterCallback = recordDepth;
  gDepths.clear();
  return gContext;
}

Grid positionAt(int ply, uint32_t seed) {
  std::mt19937 rng(seed);
  for (;;) {
    Grid g = RandomPosition(rng, ply, &gRecord);
    if (g.turn != END_OF_GAME && g.ply == ply && g.mobility[g.turn] >= 2) return g;
  }
}

uint32_t frozenClock() { return 1000; }

}  // namespace

TEST(Analyse, DeepensInStepsOfTwoUpToTheDepthPlusThree) {
  const Grid g = positionAt(40, 1);
  KVAnalyse(gRecord, g, engine(6, 61, true), nullptr, 0, 333);
  EXPECT_EQ((std::vector<int>{5, 7, 9}), gDepths);
  KVAnalyse(gRecord, g, engine(7, 61, true), nullptr, 0, 333);
  EXPECT_EQ((std::vector<int>{6, 8, 10}), gDepths);
  KVAnalyse(gRecord, g, engine(3, 61, true), nullptr, 0, 333);
  EXPECT_EQ((std::vector<int>{6}), gDepths);
  EXPECT_EQ(9, KVAnalysisDepthLimit(engine(6)));
  EXPECT_EQ(15, KVAnalysisDepthLimit(engine(14)));
}

TEST(Analyse, TheLastStepGoesToTheEndOfTheGame) {
  // Eight empty squares, and no solver: 5, then 7 would leave one ply, so 8.
  const Grid g = positionAt(52, 2);
  const float reached = KVAnalyse(gRecord, g, engine(6, 61, true), nullptr, 0, 333);
  EXPECT_EQ((std::vector<int>{5, 8}), gDepths);
  EXPECT_FLOAT_EQ(9.0f, reached);  // a completed depth d gives d + 1
  // Every analysed move is searched to the end; values are the engine's view.
  for (int k = 0; k < 32 && gContext.analysedMoves[k] != NO_SQUARE; ++k) EXPECT_EQ(8, gContext.analysedDepths[k]);
}

TEST(Analyse, NearTheEndTheSolverAnswersWithTheEmptyCount) {
  ASSERT_EQ(1, KVEndInit(engine(6), 1 << 16));
  const Grid g = positionAt(45, 3);
  EXPECT_FLOAT_EQ(15.0f, KVAnalyse(gRecord, g, engine(6), nullptr, 0, 333));
  EXPECT_TRUE(gDepths.empty());
}

TEST(Analyse, CandidatesComeFromTheLastThinkOrFromThePlyOrder) {
  Grid g = positionAt(24, 4);
  ThinkContext& context = engine(4);
  // The engine thinks, the person's position follows from its move.
  Grid after = g;
  const uint8_t move = KVThink(gRecord, after, context, nullptr, nullptr, 0, 0);
  KVDoMove(after, move);
  ASSERT_LT(context.analysedPly, context.lastPly);
  std::vector<uint8_t> replies;
  for (int i = 0; i < 64 && context.rows[context.depth - 2].moves[i] != NO_SQUARE; ++i)
    replies.push_back(context.rows[context.depth - 2].moves[i]);
  // Only the list is wanted here: a callback stops at the first poll.
  KVSetTickSource(frozenClock);
  KVAnalyse(
      gRecord, after, context, [](const Grid&, ThinkContext&, uintptr_t) { return 1; }, 0, 1);
  KVSetTickSource(nullptr);
  std::vector<uint8_t> analysed;
  for (int k = 0; k < 32 && context.analysedMoves[k] != NO_SQUARE; ++k) analysed.push_back(context.analysedMoves[k]);
  std::vector<uint8_t> sortedReplies = replies, sortedAnalysed = analysed;
  std::sort(sortedReplies.begin(), sortedReplies.end());
  std::sort(sortedAnalysed.begin(), sortedAnalysed.end());
  EXPECT_EQ(sortedReplies, sortedAnalysed);

  // A stored reply that can no longer be played: the whole list is the ply's order.
  context.lastPly = static_cast<uint8_t>(context.analysedPly + 1);
  context.rows[context.depth - 2].moves[0] = 27;  // a centre square, never playable
  context.depth = 4;
  gContext.iterCallback = nullptr;
  context.stop = 0;
  KVSetTickSource(frozenClock);
  KVAnalyse(
      gRecord, after, context, [](const Grid&, ThinkContext&, uintptr_t) { return 1; }, 0, 1);
  KVSetTickSource(nullptr);
  std::vector<uint8_t> fromOrder;
  for (int i = 0; i < 60; ++i)
    if (KVIsLegal(after, after.turn, plyOrder[after.ply][i])) fromOrder.push_back(plyOrder[after.ply][i]);
  std::vector<uint8_t> listed;
  for (int k = 0; k < 32 && context.analysedMoves[k] != NO_SQUARE; ++k) listed.push_back(context.analysedMoves[k]);
  std::sort(fromOrder.begin(), fromOrder.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(fromOrder, listed);
}

TEST(Analyse, SortIsAscendingStableAndCarriesGridAndBank) {
  ThinkContext& context = engine(6);
  const Grid g = positionAt(10, 5);
  const float values[] = {3.0f, -1.0f, 3.0f, 2.0f, -1.0f};
  std::memset(context.analysedMoves, NO_SQUARE, sizeof context.analysedMoves);
  for (int k = 0; k < 5; ++k) {
    context.analysedMoves[k] = static_cast<uint8_t>(k);
    context.analysedGrids[k] = g;
    context.analysedGrids[k].ply = static_cast<uint8_t>(k);  // marks the Grid
    context.analysisBanks[k][0].best = values[k];
    context.analysisBanks[k][7].valid = 100 + k;  // marks the bank
  }
  KVSortAnalysed(context, g);
  const uint8_t order[] = {1, 4, 3, 0, 2};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(order[k], context.analysedMoves[k]);
    EXPECT_EQ(order[k], context.analysedGrids[k].ply);
    EXPECT_EQ(100 + order[k], context.analysisBanks[k][7].valid);
  }
  EXPECT_EQ(NO_SQUARE, context.analysedMoves[5]);
}

TEST(Analyse, AStopRestoresTheMovesBankAndSortsWhatWasDone) {
  const Grid g = positionAt(16, 6);
  KVSetTickSource(frozenClock);
  // First, count the polls up to the end of depth 5 (that run stops right after).
  static int polls = 0;
  static int pollsAfterFirstDepth = -1;
  auto counting = [](const Grid&, ThinkContext&, uintptr_t) {
    ++polls;
    return pollsAfterFirstDepth >= 0 ? 1 : 0;
  };
  ThinkContext& context = engine(6, 46, true);
  context.iterCallback = [](const Grid&, ThinkContext&, uintptr_t) {
    if (pollsAfterFirstDepth < 0) pollsAfterFirstDepth = polls;
  };
  KVAnalyse(gRecord, g, context, counting, 0, 1);
  ASSERT_GT(pollsAfterFirstDepth, 0);

  // Then the same run stopped three polls into depth 7; the banks of the moves
  // not finished there must be exactly those depth 5 left.
  static std::vector<SearchRow> snapshot;
  static std::vector<uint8_t> snapshotMoves;
  polls = 0;
  engine(6, 46, true);
  context.iterCallback = [](const Grid&, ThinkContext& c, uintptr_t) {
    snapshot.assign(&c.analysisBanks[0][0], &c.analysisBanks[0][0] + 32 * 32);
    snapshotMoves.assign(c.analysedMoves, c.analysedMoves + 32);
  };
  const int stopAt = pollsAfterFirstDepth + 3;
  static int limit;
  limit = stopAt;
  const float reached = KVAnalyse(
      gRecord, g, context, [](const Grid&, ThinkContext&, uintptr_t) { return ++polls >= limit ? 1 : 0; }, 0, 1);
  KVSetTickSource(nullptr);

  EXPECT_EQ(7, context.lastDepth);  // stopped inside the second depth
  int count = 0, done = 0;
  while (count < 32 && context.analysedMoves[count] != NO_SQUARE) ++count;
  for (int k = 0; k < count; ++k) done += context.analysedDepths[k] == 7;
  ASSERT_GT(count, 1);
  ASSERT_LT(done, count);
  EXPECT_FLOAT_EQ(((count - done) * 5.0f + done * 7.0f) / count + 1.0f, reached);
  for (int k = done; k < count; ++k) {
    EXPECT_EQ(snapshotMoves[k], context.analysedMoves[k]) << k;
    EXPECT_EQ(0, std::memcmp(&snapshot[k * 32], context.analysisBanks[k], sizeof context.analysisBanks[k])) << k;
  }
  for (int k = 0; k < done; ++k) EXPECT_EQ(7, context.analysedDepths[k]);
  for (int k = 1; k < done; ++k) EXPECT_LE(context.analysisBanks[k - 1][0].best, context.analysisBanks[k][0].best);
}

TEST(Analyse, TheContextIsNotResetAndTheNextThinkFollows) {
  const Grid g = positionAt(30, 7);
  ThinkContext& context = engine(4, 46, true);
  context.totalNodeNb = 12345.0f;  // a think's total, kept across the analysis
  KVAnalyse(gRecord, g, context, nullptr, 0, 333);
  EXPECT_EQ(g.ply + 1, context.lastPly);
  EXPECT_EQ(g.ply, context.analysedPly);
  EXPECT_GT(context.totalNodeNb, 12345.0f);
  // The person plays the first analysed move; the engine's think does not reset.
  Grid next = g;
  KVDoMove(next, context.analysedMoves[0]);
  ASSERT_NE(END_OF_GAME, next.turn);
  const float before = context.totalNodeNb;
  KVThink(gRecord, next, context, nullptr, nullptr, 0, 0);
  EXPECT_GE(context.totalNodeNb, before);
  EXPECT_NE(0, context.analysedDepths[0]);  // the analysis state survived the think
}

TEST(Analyse, ShallowDepthsTakeTheCandidatesFromThePlyOrder) {
  const Grid g = positionAt(12, 8);
  ThinkContext& context = engine(1);
  context.lastPly = 40;  // as if a think had run: row depth - 2 would be row -1
  // Without a callback depth 1 stops deepening after depth index 4, before the
  // first step (6): nothing is searched, the list is still made.
  EXPECT_FLOAT_EQ(0.0f, KVAnalyse(gRecord, g, context, nullptr, 0, 333));
  int count = 0;
  while (count < 32 && context.analysedMoves[count] != NO_SQUARE) ++count;
  EXPECT_EQ(g.mobility[g.turn], count);
  std::vector<uint8_t> expected, listed(context.analysedMoves, context.analysedMoves + count);
  for (int i = 0; i < 60; ++i)
    if (KVIsLegal(g, g.turn, plyOrder[g.ply][i])) expected.push_back(plyOrder[g.ply][i]);
  EXPECT_EQ(expected, listed);  // in the ply order: nothing was searched, nothing sorted
  EXPECT_TRUE(gDepths.empty());
}
