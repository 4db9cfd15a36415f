// The think report: the statistics handed out and the forecast texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "errors.h"
#include "report.h"

namespace {
// Shared by the tests below. Each one clears it with memset before filling it, so no score or flag
// carries over from an earlier case.
ThinkContext gContext;
}

// A solved score is 1000000 plus 1000 per stone, and its sign picks the sentence. 1016000 is 16
// stones, so 32 + 8 and 32 - 8 give 40/24. An odd margin is rounded down to even: 1001000 is 1
// stone and reads 32/32 with 0 stone.
TEST(ThinkReport, ForecastTexts) {
  const struct {
    float score;
    int wldDone;
    const char* text;
  } cases[] = {
      {1016000.0f, 0, "You'll lose... 40/24 (exact search says at least 16 stones)."},
      {1016000.0f, 1, "You'll lose... 40/24 (fast search says at least 16 stones)."},
      {-1002000.0f, 0, "You may win! 31/33 (with at most 2 stones)."},
      {-1002000.0f, 1, "You may win! 31/33 (perhaps by 2 stones)."},
      {1001000.0f, 0, "You'll lose... 32/32 (exact search says at least 0 stone)."},
      {1000000.0f, 0, "You'll lose... 32/32 (exact search says at least 0 stone)."},
      {-1064000.0f, 0, "You may win! 0/64 (with at most 64 stones)."},
      {1064000.0f, 1, "You'll lose... 64/0 (fast search says at least 64 stones)."},
      {1062000.0f, 0, "You'll lose... 63/1 (exact search says at least 62 stones)."},
  };
  Grid g{};
  for (const auto& c : cases) {
    std::memset(&gContext, 0, sizeof gContext);
    gContext.score = c.score;
    gContext.wldDone = c.wldDone;
    char* text = KVThinkReport(g, gContext, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, text) << c.text;
    EXPECT_EQ(std::string(c.text), text);
    // The returned text belongs to the caller and is released with KVFree after the comparison.
    KVFree(text);
  }
}

TEST(ThinkReport, NoTextBelowASolvedScoreButTheFiguresStill) {
  Grid g{};
  // 999999.94f is the nearest float below 1000000, the smallest magnitude that gets a text in the
  // table above.
  for (float score : {0.0f, 999999.94f, -999999.94f, 35.5f}) {
    std::memset(&gContext, 0, sizeof gContext);
    gContext.score = score;
    gContext.exactDone = 1;
    gContext.lastDepth = 5;
    gContext.leafNb = 1234;
    gContext.nodeNb = 567;
    gContext.elapsed = 100;
    // Starting from -1, which none of the expected figures equals, shows that each output was
    // really written.
    int depth = -1, leaf = -1, node = -1, elapsed = -1;
    EXPECT_EQ(nullptr, KVThinkReport(g, gContext, &depth, &leaf, &node, &elapsed)) << score;
    EXPECT_EQ(5, depth);
    EXPECT_EQ(1234, leaf);
    EXPECT_EQ(567, node);
    EXPECT_EQ(100, elapsed);
  }
}

TEST(ThinkReport, AnOutOfScaleScoreStaysDefined) {
  // A bogus window bound as a score: the counts saturate instead of overflowing.
  Grid g{};
  std::memset(&gContext, 0, sizeof gContext);
  gContext.score = -3.4028235e38f;
  char* text = KVThinkReport(g, gContext, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, text);
  // The two counts still add up to 64: the second stops at 2147483647 and the first is 64 -
  // 2147483647 = -2147483583.
  EXPECT_EQ(std::string("You may win! -2147483583/2147483647 (with at most 2147483647 stones)."), text);
  KVFree(text);
}
