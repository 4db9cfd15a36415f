// Move notation, the random move and the portable generator.
#include <gtest/gtest.h>

#include "grid.h"
#include "notation.h"
#include "random.h"

// Squares count along the rows from A1, so 19 = 2 * 8 + 3 is D3, and 64 runs on to A9.
TEST(Notation, SquareText) {
  char text[3];
  EXPECT_STREQ("A1", KVSquareText(0, text));
  EXPECT_STREQ("D3", KVSquareText(19, text));
  EXPECT_STREQ("H8", KVSquareText(63, text));
  EXPECT_STREQ("A9", KVSquareText(64, text));
}

TEST(Notation, ParseSquare) {
  struct Case {
    const char* text;
    ErrorCode code;
    uint8_t square;
  } cases[] = {
      {"f5", KV_OK, 37}, {"F5", KV_OK, 37}, {"f5xyz", KV_OK, 37}, {"a1", KV_OK, 0}, {"H8", KV_OK, 63},
      {"i1", 11, 64},    {"a9", 11, 64},    {"a0", 11, 64},       {"5f", 11, 64},   {"a", 11, 64},
      {"", 11, 64},      {"\n", 11, 64},    {"@1", 11, 64},       {"h9", 11, 64},
  };
  for (const Case& c : cases) {
    // 200 is neither a square nor the 64 expected on failure, so a parse that leaves the output
    // unwritten fails here.
    uint8_t square = 200;
    EXPECT_EQ(c.code, KVParseSquare(c.text, &square)) << c.text;
    EXPECT_EQ(c.square, square) << c.text;
  }
}

TEST(Notation, GeneratorIsTheWindowsRuntimeOne) {
  KVSrand(0);
  EXPECT_EQ(38, KVRand());
  EXPECT_EQ(7719, KVRand());
  KVSrand(1);
  EXPECT_EQ(41, KVRand());
}

// The seed whose first draw is r: invert state = seed * 214013 + 2531011.
uint32_t seedForFirstDraw(int r) {
  uint32_t inverse = 1;
  // 1 is right in the lowest bit because 214013 is odd; each step doubles the correct bits, so
  // five reach 32.
  for (int i = 0; i < 5; ++i) inverse *= 2 - 214013u * inverse;  // Newton steps mod 2^32
  // The draw starts at bit 16 of the state: seed 0 gives 2531011, and 2531011 >> 16 is 38.
  const uint32_t state = static_cast<uint32_t>(r) << 16;
  return (state - 2531011u) * inverse;
}

TEST(Notation, RandomMoveTakesTheNthLegalSquare) {
  Grid g;
  KVGridStart(g);
  KVSrand(seedForFirstDraw(5));
  EXPECT_EQ(26, KVRandomMove(g));  // m = 4, n = 1: c4, the second of d3 c4 f5 e6
  const uint8_t expected[4] = {19, 26, 37, 44};
  // Eight draws go round the four moves twice, so 4 to 7 check the wrap.
  for (int r = 0; r < 8; ++r) {
    KVSrand(seedForFirstDraw(r));
    EXPECT_EQ(expected[r % 4], KVRandomMove(g)) << r;
  }
  g.turn = END_OF_GAME;
  g.mobility[0] = g.mobility[1] = 0;
  EXPECT_EQ(NO_SQUARE, KVRandomMove(g));
}
