// The think under a clock: a forced move at once, the book's move, the exact
// solve when time allows (its result the solver's, its move one that keeps
// it), the win/loss/draw solve when only that is affordable (the sign of the
// exact result), the solve from the endgame ply when the element is off, and
// always a legal move, however short the clock. The context is left as a think
// leaves it, its callbacks as they were.
#include <gtest/gtest.h>

#include <random>

#include "brain.h"
#include "data_fixture.h"
#include "engine_fixtures.h"
#include "gamelib.h"
#include "libinit.h"
#include "numeric.h"
#include "report.h"
#include "solver.h"
#include "think.h"
#include "timed_think.h"

namespace {

const std::string kData = OTHELLO_SOURCE_DIR "/Database";

struct Engine {
  ThinkContext context{};
  Brain brain{};
  GameLib lib{};
  TimedPlayer player;
  Engine() {
    KVLibInit();
    EXPECT_EQ(KVLoadBrain("default.brn", kData.c_str(), brain), KV_OK);
    EXPECT_EQ(KVLoadGameLib("opening.lib", kData.c_str(), lib), KV_OK);
    KVThinkReset(context);
    KVThinkSetup(context, 0, 0, 6, 46, &brain, nullptr, 0);
    EXPECT_EQ(KVEndInit(context, 1 << 22), 1);
    KVTimedPlayerInit(player, 1 << 20);
    EXPECT_EQ(KVLoadProbCut("default.mpc", kData.c_str(), player.cut), KV_OK);
    player.book = KVBookTree(lib);
  }
  ~Engine() {
    KVFreeBrain(brain);
    KVFreeGameLib(lib);
  }
};

int Marker(const Grid&, ThinkContext&, uintptr_t) { return 0; }

float Exact(Engine& e, const Grid& position) {
  uint8_t move = NO_SQUARE;
  const float margin = KVEndSolve(position, e.context, nullptr, &move, 0);
  return KVSolvedScore(KVTruncInt(margin));
}

TEST(TimedThink, ForcedAndBookMovesComeAtOnce) {
  const LibPathScope patterns(kData);
  static Engine e;
  std::mt19937 rng(21);
  Grid forced;
  do forced = RandomPosition(rng, 20 + static_cast<int>(rng() % 35));
  while (LegalMoves(forced).size() != 1);
  e.context.callback = Marker;
  e.context.callbackData = 77;
  const TimedMove one = KVClockThink(e.player, forced, e.context, {60000, 0}, kTimedMaxDepth);
  EXPECT_EQ(one.kind, TIMED_FORCED);
  EXPECT_EQ(one.move, LegalMoves(forced)[0]);
  EXPECT_EQ(one.nodes, 0u);
  EXPECT_EQ(e.context.callback, Marker);
  EXPECT_EQ(e.context.callbackData, 77u);
  e.context.callback = nullptr;
  Grid start;
  KVGridStart(start);
  const TimedMove book = KVClockThink(e.player, start, e.context, {60000, 0}, kTimedMaxDepth);
  EXPECT_EQ(book.kind, TIMED_BOOK);
  EXPECT_EQ(book.move, 37);  // F5
  e.player.use.book = false;
  const TimedMove searched = KVClockThink(e.player, start, e.context, {200, 0}, kTimedMaxDepth);
  e.player.use.book = true;
  EXPECT_EQ(searched.kind, TIMED_SEARCHED);
  EXPECT_GE(searched.depth, 1);
  EXPECT_EQ(static_cast<uint64_t>(e.context.nodeNb) + e.context.leafNb, searched.nodes);
  EXPECT_EQ(e.context.score, searched.score);
}

TEST(TimedThink, TheEndgameIsSolvedWhenTimeAllows) {
  const LibPathScope patterns(kData);
  static Engine e;
  std::mt19937 rng(22);
  for (int n = 0; n < 6; ++n) {
    const Grid position = RandomPosition(rng, 44 + n % 3);
    if (LegalMoves(position).size() < 2) continue;
    const float exact = Exact(e, position);
    e.player.speed.factor[0] = 1;
    const TimedMove m = KVClockThink(e.player, position, e.context, {120000, 0}, kTimedMaxDepth);
    EXPECT_EQ(m.kind, TIMED_EXACT) << n;
    EXPECT_EQ(m.score, exact) << n;
    EXPECT_EQ(m.depth, 60 - position.ply);
    EXPECT_EQ(e.context.exactDone, 1);
    EXPECT_EQ(e.context.scoreBlack, position.turn == WHITE ? -exact : exact);
    Grid after = position;
    KVDoMove(after, m.move);
    if (after.turn != END_OF_GAME) {
      const float next = Exact(e, after);
      EXPECT_EQ(after.turn == position.turn ? next : -next, exact) << n;
    }
    // The exact solve priced out of reach: the win/loss/draw one answers.
    e.player.speed.factor[0] = 1e9;
    e.player.solvedPly = -1;
    const TimedMove w = KVClockThink(e.player, position, e.context, {120000, 0}, kTimedMaxDepth);
    EXPECT_EQ(e.context.wldDone, w.kind == TIMED_WLD ? 1 : 0);
    if (exact >= 0) {
      EXPECT_EQ(w.kind, TIMED_WLD) << n;
      EXPECT_EQ(w.score > 0, exact > 0) << n;
      EXPECT_EQ(w.score == 0, exact == 0) << n;
      char* forecast = KVThinkReport(position, e.context, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(forecast == nullptr, exact == 0) << n;
      KVFree(forecast);
    } else {
      // A proven loss plays the searched move.
      EXPECT_EQ(w.kind, TIMED_SEARCHED) << n;
    }
    e.player.speed.factor[0] = 1;
  }
}

TEST(TimedThink, WithoutTheSolveElementTheEndgamePlyDecides) {
  const LibPathScope patterns(kData);
  static Engine e;
  e.player.use.solve = false;
  std::mt19937 rng(23);
  const Grid before = RandomPosition(rng, 40);  // below the endgame ply 46
  EXPECT_EQ(KVClockThink(e.player, before, e.context, {120000, 0}, kTimedMaxDepth).kind, TIMED_SEARCHED);
  Grid late;
  do late = RandomPosition(rng, 47);
  while (LegalMoves(late).size() < 2);
  const TimedMove m = KVClockThink(e.player, late, e.context, {120000, 0}, kTimedMaxDepth);
  EXPECT_EQ(m.kind, TIMED_EXACT);
  EXPECT_EQ(m.score, Exact(e, late));
}

TEST(TimedThink, AlwaysALegalMoveHoweverShortTheClock) {
  const LibPathScope patterns(kData);
  static Engine e;
  std::mt19937 rng(24);
  for (const int ply : {2, 14, 26, 36, 40, 44, 50, 56})
    for (const int64_t left : {0, 1, 5, 40}) {
      const Grid position = RandomPosition(rng, ply);
      const TimedMove m = KVClockThink(e.player, position, e.context, {left, 0}, kTimedMaxDepth);
      EXPECT_TRUE(KVIsLegal(position, position.turn, m.move)) << ply << " " << left;
    }
}

}  // namespace
