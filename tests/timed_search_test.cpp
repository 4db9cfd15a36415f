// The timed search against independent oracles: without pruning, every depth
// it finishes must have the minimax value that the plain alpha-beta search
// (method 2) finds at that depth, and its move must reach that value, whatever
// the table, the windows and the orders do; searched to the end it must find
// the solver's exact result. A deadline or a stop flag ends it with a legal
// move. The rules on bit sets it works with are checked against the Grid's.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine_fixtures.h"
#include "numeric.h"
#include "search.h"
#include "solver.h"
#include "think.h"
#include "timed_search.h"

namespace {

ThinkContext gContext;
SyntheticData gData;

struct Depths {
  std::vector<TimedResult> results;
};

bool Keep(const TimedResult& result, uintptr_t data) {
  reinterpret_cast<Depths*>(data)->results.push_back(result);
  return true;
}

float AlphaBeta(const Grid& position, int depth) {
  uint8_t move = NO_SQUARE;
  return KVSearchAlphaBeta(position, gContext, &move, -KV_INFINITY, KV_INFINITY, depth - 1);
}

// The value of the position after the mover plays `square`, seen by the mover,
// searched `depth` - 1 plies below it.
float ValueOfMove(const Grid& position, uint8_t square, int depth) {
  Grid child = position;
  KVDoMove(child, square);
  if (child.turn == END_OF_GAME || depth == 1) {
    const double black = KVEvaluate(child, gContext);
    return static_cast<float>(position.turn == WHITE ? -black : black);
  }
  const float value = AlphaBeta(child, depth - 1);
  return child.turn == position.turn ? value : -value;
}

TEST(TimedSearch, EveryDepthHasTheAlphaBetaValueAndAMoveThatReachesIt) {
  FillSynthetic(gData, 7);
  WireContext(gContext, gData, 2, 6);
  std::mt19937 rng(3);
  TimedSearch search;
  KVTimedSearchInit(search, 1 << 20);
  for (const int ply : {4, 12, 22, 31, 40, 47, 52, 55}) {
    const Grid position = RandomPosition(rng, ply);
    for (const bool table : {false, true}) {
      TimedSettings settings;
      settings.maxDepth = 6;
      settings.useTable = table;
      KVTableClear(search.table);
      Depths depths;
      const TimedResult last = KVTimedThink(search, position, gContext, settings, Keep, reinterpret_cast<uintptr_t>(&depths));
      const int deepest = std::min(6, 60 - ply);
      ASSERT_EQ(static_cast<int>(depths.results.size()), deepest) << ply;
      EXPECT_EQ(last.depth, deepest);
      for (const TimedResult& r : depths.results) {
        SCOPED_TRACE(testing::Message() << "ply " << ply << " depth " << r.depth << " table " << table);
        EXPECT_EQ(r.score, AlphaBeta(position, r.depth));
        ASSERT_TRUE(KVIsLegal(position, position.turn, r.move));
        EXPECT_EQ(ValueOfMove(position, r.move, r.depth), r.score);
        if (table) {
          EXPECT_EQ(r.line[0], r.move);
        }
      }
    }
  }
}

// Positions of 6 to 12 empties searched to the end: the exact result, as the
// solver finds it, and the move of the mover's best final margin.
TEST(TimedSearch, SearchedToTheEndItFindsTheSolversResult) {
  FillSynthetic(gData, 8);
  WireContext(gContext, gData, 0, 6);
  ASSERT_EQ(KVEndInit(gContext, 1 << 20), 1);
  std::mt19937 rng(5);
  TimedSearch search;
  KVTimedSearchInit(search, 1 << 20);
  for (int n = 0; n < 24; ++n) {
    const Grid position = RandomPosition(rng, 48 + n % 7);
    uint8_t solved = NO_SQUARE;
    const float margin = KVEndSolve(position, gContext, nullptr, &solved, 0);
    TimedSettings settings;
    const TimedResult result = KVTimedThink(search, position, gContext, settings);
    EXPECT_EQ(result.score, KVSolvedScore(KVTruncInt(margin))) << n;
    EXPECT_EQ(result.depth, 60 - position.ply);
    Grid after = position;
    KVDoMove(after, result.move);
    uint8_t reply = NO_SQUARE;
    // The move keeps the margin: the position after it is worth as much to the mover.
    const float left = after.turn == END_OF_GAME ? 0.0f : KVEndSolve(after, gContext, nullptr, &reply, 0);
    if (after.turn != END_OF_GAME) {
      EXPECT_EQ(KVSolvedScore(KVTruncInt(after.turn == position.turn ? left : -left)), result.score) << n;
    }
  }
}

TEST(TimedSearch, ADeadlineOrAStopFlagEndsItWithALegalMove) {
  FillSynthetic(gData, 9);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(6);
  const Grid position = RandomPosition(rng, 20);
  TimedSearch search;
  KVTimedSearchInit(search, 1 << 20);

  TimedSettings past;
  past.hasDeadline = true;
  past.deadline = std::chrono::steady_clock::now();
  const TimedResult late = KVTimedThink(search, position, gContext, past);
  EXPECT_TRUE(late.stopped);
  EXPECT_TRUE(KVIsLegal(position, position.turn, late.move));

  // Another thread raises the flag while the search would go on to the end.
  std::atomic<bool> stop{false};
  TimedSettings flagged;
  flagged.stop = &stop;
  std::thread raiser([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  const TimedResult stopped = KVTimedThink(search, position, gContext, flagged);
  raiser.join();
  EXPECT_TRUE(stopped.stopped);
  EXPECT_LT(stopped.depth, 40);
  EXPECT_TRUE(KVIsLegal(position, position.turn, stopped.move));
}

// A regression so wide it never prunes leaves every value as it was; one that
// prunes everything still gives a legal move at every depth.
TEST(TimedSearch, PruningThatNeverCutsChangesNoValue) {
  FillSynthetic(gData, 10);
  WireContext(gContext, gData, 0, 6);
  ProbCutTable never{60, 2, 8, 1.5f, {}};
  for (int depth = 2; depth <= 8; ++depth) never.pairs.push_back({depth - 2, 1.0f, 0.0f, 1e5f});
  ProbCutTable always{60, 2, 8, 0.0f, {}};
  for (int depth = 2; depth <= 8; ++depth) always.pairs.push_back({depth - 1, 1.0f, 0.0f, 0.0f});
  std::mt19937 rng(12);
  TimedSearch search;
  KVTimedSearchInit(search, 1 << 20);
  for (const int ply : {10, 25, 38}) {
    const Grid position = RandomPosition(rng, ply);
    TimedSettings plain, wide, narrow;
    plain.maxDepth = wide.maxDepth = narrow.maxDepth = 7;
    wide.cut = &never;
    narrow.cut = &always;
    KVTableClear(search.table);
    const TimedResult a = KVTimedThink(search, position, gContext, plain);
    KVTableClear(search.table);
    const TimedResult b = KVTimedThink(search, position, gContext, wide);
    KVTableClear(search.table);
    const TimedResult c = KVTimedThink(search, position, gContext, narrow);
    EXPECT_EQ(a.score, b.score) << ply;
    EXPECT_GT(b.nodes, a.nodes) << ply;  // the shallow searches were run
    EXPECT_EQ(c.depth, 7);
    EXPECT_TRUE(KVIsLegal(position, position.turn, c.move));
  }
}

// The bit-set rules against the Grid's on random positions: moves, flips (the
// position after each move) and the Leaf of every child.
TEST(TimedSearch, TheBitSetRulesAreTheGrids) {
  std::mt19937 rng(13);
  for (int n = 0; n < 300; ++n) {
    const Grid g = RandomPosition(rng, static_cast<int>(rng() % 58));
    uint64_t discs[2];
    KVDiscBits(g, discs);
    const int mover = g.turn;
    uint64_t expected = 0;
    for (uint8_t s : LegalMoves(g)) expected |= uint64_t{1} << s;
    ASSERT_EQ(KVMoveBits(discs[mover], discs[1 - mover]), expected);
    for (int s = 0; s < 64; ++s) {
      const uint64_t flips = KVFlipBits(discs[mover], discs[1 - mover], s);
      if (!((expected >> s) & 1)) {
        if (!(((discs[0] | discs[1]) >> s) & 1)) {
          EXPECT_EQ(flips, 0u) << s;
        }
        continue;
      }
      Grid after = g;
      KVDoMove(after, static_cast<uint8_t>(s));
      uint64_t next[2];
      KVDiscBits(after, next);
      EXPECT_EQ(next[mover], discs[mover] | flips | uint64_t{1} << s);
      EXPECT_EQ(next[1 - mover], discs[1 - mover] & ~flips);
      Leaf leaf, made;
      KVLeafAfter(g, discs, static_cast<uint8_t>(s), leaf);
      KVLeafOf(next, 1 - mover, made);
      EXPECT_EQ(made.turn, after.turn);
      EXPECT_EQ(made.ply, after.ply);
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(made.mobility[c], leaf.mobility[c]);
        EXPECT_EQ(made.frontier[c], after.frontier[c]);
        EXPECT_EQ(made.stones[c], after.stones[c]);
      }
    }
  }
}

// The table keeps what was stored, prefers to replace what an earlier think
// left, and keeps a known move when a later search of the position found none.
TEST(TranspositionTable, ProbeStoreAndReplacement) {
  TranspositionTable table;
  KVTableResize(table, sizeof(TableBucket));  // one bucket: every key shares it
  ASSERT_EQ(table.buckets.size(), 1u);
  EXPECT_NE(KVPositionKey(1, 2, BLACK), KVPositionKey(1, 2, WHITE));
  EXPECT_EQ(KVTableProbe(table, 5), nullptr);
  KVTableStore(table, 5, 1.5f, 4, BOUND_EXACT, 19);
  KVTableStore(table, 5, 2.5f, 4, BOUND_UPPER, NO_SQUARE);
  const TableEntry* entry = KVTableProbe(table, 5);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, 2.5f);
  EXPECT_EQ(entry->move, 19);
  // A shallower bound of the same think leaves the deeper result.
  KVTableStore(table, 5, 9.0f, 2, BOUND_LOWER, 20);
  EXPECT_EQ(KVTableProbe(table, 5)->depth, 4);
  // Full bucket: a new think's entry replaces the old think's shallowest.
  for (uint64_t key = 6; key <= 8; ++key) KVTableStore(table, key, 0.0f, static_cast<int>(key), BOUND_EXACT, 0);
  KVTableNewThink(table);
  KVTableStore(table, 9, 0.0f, 1, BOUND_EXACT, 0);
  EXPECT_EQ(KVTableProbe(table, 5), nullptr);  // depth 4, below 6, 7 and 8
  KVTableStore(table, 10, 0.0f, 1, BOUND_EXACT, 0);
  EXPECT_EQ(KVTableProbe(table, 6), nullptr);
  EXPECT_NE(KVTableProbe(table, 9), nullptr);  // this think's entry stays
  EXPECT_NE(KVTableProbe(table, 10), nullptr);
}

}  // namespace
