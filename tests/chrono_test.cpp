// Time control: the stopwatch, the move budget, the counters and the poll,
// driven by a fake tick counter.
#include <gtest/gtest.h>

#include <cstring>

#include "Kvchrono.h"
#include "grid.h"
#include "platform.h"

namespace {

// Shared by the tests here: freshContext() zeroes it and returns a reference to this one object,
// so a later call also wipes what an earlier reference sees.
ThinkContext gContext;
uint32_t gNow = 0;
int gReads = 0;
// Counting the reads lets a test prove that a poll returned without looking at the clock at all.
uint32_t fakeTick() {
  ++gReads;
  return gNow;
}

// The fake source is installed only while this object lives, and the start time and read count are
// reset with it, so a test declares it before anything that reads the clock.
struct FakeClock {
  explicit FakeClock(uint32_t start) {
    gNow = start;
    gReads = 0;
    KVSetTickSource(fakeTick);
  }
  ~FakeClock() { KVSetTickSource(nullptr); }
};

int gCalls = 0;
int gAnswer = 0;
uint32_t gCallbackTime = 0;
// A test that reaches this must set callbackData to 77. The stopwatch has to be paused already on
// entry, and gAnswer is handed back to the poll.
int callback(const Grid&, ThinkContext& context, uintptr_t data) {
  ++gCalls;
  EXPECT_EQ(77u, data);
  EXPECT_TRUE(context.chrono.paused);
  gNow += gCallbackTime;  // time inside the callback is not counted
  return gAnswer;
}

ThinkContext& freshContext() {
  std::memset(&gContext, 0, sizeof gContext);
  return gContext;
}

}  // namespace

TEST(TimeControl, MoveBudget) {
  // The rows fit timeLeft / ((60 - ply) / 2 + 1) in whole numbers: 300000 at ply 20 gives 300000 /
  // 21 = 14285. Smaller shares are raised to 500, and a timeTotal of 0 gives 0.
  const struct {
    int timeTotal, timeLeft, ply, budget;
  } cases[] = {{45, 45, 0, 500},         {300000, 300000, 20, 14285},
               {0, 300000, 20, 0},       {1000000, 40000, 59, 40000},
               {100000, 31000, 0, 1000}, {1, 0, 30, 500}};
  for (const auto& c : cases) {
    ThinkContext& context = freshContext();
    context.timeTotal = c.timeTotal;
    context.timeLeft = c.timeLeft;
    Grid g;
    KVGridStart(g);
    g.ply = static_cast<uint8_t>(c.ply);
    KVMoveBudget(g, context);
    EXPECT_EQ(c.budget, context.moveBudget) << c.timeLeft << " at ply " << c.ply;
  }
}

TEST(TimeControl, Stopwatch) {
  FakeClock clock(0xFFFFFF00u);  // wraps during the measurement
  Chrono chrono{};
  KVChronoStart(chrono, 1);
  // Unsigned subtraction survives the wrap: 0x100 - 0xFFFFFF00 is 512.
  gNow = 0x100;
  EXPECT_EQ(512, KVChronoElapsed(chrono));
  KVChronoPause(chrono);
  gNow += 1000;
  KVChronoPause(chrono);  // a second pause changes nothing
  EXPECT_EQ(512, KVChronoElapsed(chrono));
  KVChronoResume(chrono);
  gNow += 10;
  KVChronoResume(chrono);  // nor does a second resume
  gNow += 10;
  // 512 + 10 + 10: the 1000 ticks spent paused are left out, and the ticks before the second
  // resume are kept.
  EXPECT_EQ(532, KVChronoElapsed(chrono));
  KVChronoStart(chrono, 0);  // kind 0 keeps the kind
  EXPECT_EQ(1, chrono.kind);
  EXPECT_EQ(0, KVChronoElapsed(chrono));
}

TEST(TimeControlDeathTest, UnknownClockKind) {
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program, and
  // matches the pattern against standard error.
  EXPECT_EXIT(KVChronoTick(4), testing::ExitedWithCode(1),
              "^Fatal error:\n  Lib/Kvchrono:37 -unknown-\\(\\) NOT YET IMPLEMENTED!!!\n$");
}

TEST(TimeControl, CountersOpenAndCloseAThink) {
  FakeClock clock(5000);
  ThinkContext& context = freshContext();
  context.nodeNb = 9;
  context.nextPoll = 4;
  KVStartCounters(context);
  EXPECT_EQ(0, context.nodeNb);
  EXPECT_EQ(0, context.nextPoll);
  context.nodeNb = 30;
  context.leafNb = 20;
  gNow += 40;  // under 100 ms counts 100
  KVStopCounters(context);
  EXPECT_EQ(100, context.elapsed);
  // (30 + 20) * 1000 / 100.
  EXPECT_EQ(500, context.nodeRate);

  KVStartCounters(context);
  context.nodeNb = 2000000000;  // the sum and its product by 1000 overflow 32 bits
  context.leafNb = 200000000;
  gNow += 1000000;
  KVStopCounters(context);
  EXPECT_EQ(1000000, context.elapsed);
  EXPECT_EQ(2200000, context.nodeRate);
  // Totals add up over both thinks, 100 + 1000000 here. Floats near two billion are 128 apart, so
  // 2000000030.0f below holds 2000000000.
  EXPECT_EQ(1000100.0f, context.totalMs);
  EXPECT_EQ(2000000030.0f, context.totalNodeNb);
  EXPECT_EQ(200000020.0f, context.totalLeafNb);
}

TEST(TimeControl, PollReadsTheClockOnlyWithACallbackAndAnInterval) {
  FakeClock clock(0);
  Grid g;
  KVGridStart(g);
  // Variant 0 has an interval but no callback, variant 1 a callback but an interval of 0.
  for (int variant = 0; variant < 2; ++variant) {
    ThinkContext& context = freshContext();
    context.callback = variant == 0 ? nullptr : callback;
    context.callbackMs = variant == 0 ? 100 : 0;
    context.moveBudget = 1;
    context.nodeNb = 1000000;
    gReads = 0;
    EXPECT_EQ(0, KVPollTime(g, context));
    EXPECT_EQ(0, gReads);
  }
}

TEST(TimeControl, PollMeasuresTheRateAndAsksTheCallback) {
  FakeClock clock(10000);
  Grid g;
  KVGridStart(g);
  ThinkContext& context = freshContext();
  KVStartCounters(context);
  context.callback = callback;
  context.callbackData = 77;
  context.callbackMs = 250;
  gCalls = 0;
  gAnswer = 0;
  gCallbackTime = 5000;

  EXPECT_EQ(0, KVPollTime(g, context));  // no node counted yet: nothing happens
  EXPECT_EQ(0, gCalls);

  context.nodeNb = 30;
  context.leafNb = 20;
  gNow += 40;  // under 100 ms: the rate is taken over 100 ms
  EXPECT_EQ(0, KVPollTime(g, context));
  EXPECT_EQ(1, gCalls);
  EXPECT_EQ(500, context.nodeRate);
  // The nodes expected in one interval: 500 per second * 250 ms / 1000.
  EXPECT_EQ(125, context.pollStep);
  // Nodes and leaves so far plus the step: 30 + 20 + 125.
  EXPECT_EQ(175, context.nextPoll);
  EXPECT_FALSE(context.chrono.paused);

  // 155 + 20 leaves is exactly 175, and the count must exceed nextPoll.
  context.nodeNb = 155;  // not past nextPoll
  EXPECT_EQ(0, KVPollTime(g, context));
  EXPECT_EQ(1, gCalls);

  context.nodeNb = 980;
  gNow += 960;  // 1000 ms of search in all; the callback's 5000 ms do not count
  // A nonzero answer from the callback becomes the poll's own result.
  gAnswer = 1;
  EXPECT_EQ(1, KVPollTime(g, context));
  EXPECT_EQ(2, gCalls);
  EXPECT_EQ(1000, context.nodeRate);
  EXPECT_EQ(250, context.pollStep);
  EXPECT_EQ(1250, context.nextPoll);
}

TEST(TimeControl, PollOverBudgetStopsWithoutTheCallback) {
  FakeClock clock(0);
  Grid g;
  KVGridStart(g);
  ThinkContext& context = freshContext();
  KVStartCounters(context);
  context.callback = callback;
  context.callbackData = 77;
  context.callbackMs = 100;
  context.moveBudget = 500;
  context.nodeNb = 10;
  gCalls = 0;
  gCallbackTime = 0;
  gAnswer = 0;
  gNow = 500;
  EXPECT_EQ(0, KVPollTime(g, context));  // 500 is not over 500
  EXPECT_EQ(1, gCalls);
  // Far beyond nextPoll, so the second poll is not skipped before it compares the time.
  context.nodeNb = 100000;
  gNow = 501;
  EXPECT_EQ(1, KVPollTime(g, context));
  EXPECT_EQ(1, gCalls);
  EXPECT_TRUE(context.chrono.paused);  // the think's time ends at this poll
  // The stopwatch stopped at 501, so this later time must not reach elapsed.
  gNow = 9000;
  KVStopCounters(context);
  EXPECT_EQ(501, context.elapsed);
}
