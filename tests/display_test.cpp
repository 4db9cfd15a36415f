// The board display, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "display.h"
#include "grid.h"

namespace {
// The opening position exactly as the formatter must give it, trailing spaces included: X is
// Black, O is White, and the four dots are the legal moves of the side to move, matching its
// mobility of 4.
const char kStart[] =
    "       abcdefgh\n"
    "      ----------\n"
    "     1|        |1  \n"
    "     2|        |2  Ply  0  Black's turn\n"
    "     3|   .    |3                B      W \n"
    "     4|  .OX   |4  Stones  :     2      2\n"
    "     5|   XO.  |5  Mobility:     4      4\n"
    "     6|    .   |6  \n"
    "     7|        |7  Frontier:    10     10\n"
    "     8|        |8  \n"
    "      ----------\n"
    "       abcdefgh\n";

// Returns a std::string, so the characters are copied out before the local buffer goes out of
// scope.
std::string text(const Grid& g) {
  char buffer[KV_BOARD_TEXT_SIZE];
  return KVGridText(g, buffer);
}
}  // namespace

TEST(Display, StartPositionAndTheExtraLineFeed) {
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(kStart, text(g));
  testing::internal::CaptureStdout();
  KVGridShow(g);
  EXPECT_EQ(std::string(kStart) + "\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, KVGridText(g, nullptr));
  EXPECT_STREQ("Black", KVColourName(BLACK));
  EXPECT_STREQ("White", KVColourName(WHITE));
  EXPECT_STREQ("White", KVColourName(END_OF_GAME));
}

TEST(Display, SameColourAgainAfterAPass) {
  Grid g;
  KVGridClear(g);
  KVGridPut(g, 0, BLACK);
  KVGridPut(g, 1, WHITE);
  // This disc on b2 keeps the game going: after c1 flips b1, Black can still capture it, for
  // example from b3, so the turn returns to Black instead of ending the game.
  KVGridPut(g, 9, WHITE);
  g.turn = BLACK;
  g.ply = 5;
  ASSERT_EQ(0, g.mobility[WHITE]);
  ASSERT_EQ(KV_OK, KVPlay(g, BLACK, 2));  // c1 flips b1; White still cannot move
  ASSERT_EQ(BLACK, g.turn);
  const std::string board = text(g);
  EXPECT_NE(std::string::npos, board.find("|2  Ply  6  Black's turn\n"));
}

TEST(Display, EndOfGameShowsNoMovesAndTwoDigitCounts) {
  Grid g;
  KVGridClear(g);
  for (int s = 0; s < 40; ++s) KVGridPut(g, static_cast<uint8_t>(s), BLACK);
  for (int s = 40; s < 52; ++s) KVGridPut(g, static_cast<uint8_t>(s), WHITE);
  // Set by hand: Black could still play e7, over e6 to e5, so the missing dots below come from the
  // turn value, not from a lack of moves.
  g.turn = END_OF_GAME;
  // 52 discs less the four at the start make 48 plies.
  g.ply = 48;
  const std::string board = text(g);
  EXPECT_EQ(std::string::npos, board.find('.'));
  EXPECT_NE(std::string::npos, board.find("     2|XXXXXXXX|2  Ply 48  end of game\n"));
  EXPECT_NE(std::string::npos, board.find("Stones  :    40     12\n"));
  EXPECT_NE(std::string::npos, board.find("     8|        |8  \n"));
}
