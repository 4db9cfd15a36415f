// A person's input lines and whole games between two people at the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console_model.h"
#include "game.h"
#include "game_fixtures.h"
#include "notation.h"
#include "random.h"
#include "streams.h"

namespace {

Match gMatch;  // far too large for the stack
GameRecord gRecord;

// Feeds `input` as the person's standard input for the life of the object.
struct ScriptedInput {
  explicit ScriptedInput(const std::string& input) : text(input) {
    stream = OpenBytes(text);
    SetHumanInput(stream);
  }
  ~ScriptedInput() {
    SetHumanInput(nullptr);
    std::fclose(stream);
  }
  std::string text;
  FILE* stream;
};

Match& twoPeople(int display) {
  MatchDefaults(gMatch);
  gMatch.brainFile[0] = nullptr;
  gMatch.display = display;
  return gMatch;
}

std::string linesFor(const std::vector<uint8_t>& moves) {
  std::string lines;
  char text[3];
  for (uint8_t m : moves) lines += std::string(KVSquareText(m, text)) + "\n";
  return lines;
}

}  // namespace

TEST(HumanMove, LinesAcceptedOrRefused) {
  struct Case {
    const char* input;  // the lines typed before a known good one
    int square;         // expected result; -1: the trailing "e6" line is reached
  } cases[] = {
      {"f5\n", 37}, {"F5\n", 37}, {"f5xyz\n", 37}, {"i1\n", -1},
      {"a9\n", -1}, {"a0\n", -1}, {"5f\n", -1},    {"x\n", -1},  // one character and its line feed goes to the parser
      {"d4\n", -1},                                              // occupied
      {"a1\n", -1},                                              // flips nothing
      {"e3\n", -1},                                              // legal for White only
      {"f5", 37},                                                // last line without a line feed
  };
  for (const Case& c : cases) {
    Grid g;
    KVGridStart(g);
    ScriptedInput input(std::string(c.input) + (c.square < 0 ? "e6\n" : ""));
    EXPECT_EQ(c.square < 0 ? 44 : c.square, HumanMove(gRecord, g, twoPeople(1))) << c.input;
  }
}

TEST(HumanMove, EmptyLineTakesTheRandomMove) {
  // From seed 0 the generator draws 38, 7719 and 21238; at the start (d3, c4, f5
  // and e6 legal, in index order) they pick the third, the fourth and the third.
  for (const char* line : {"\n", "\r\n"}) {
    Grid g;
    KVGridStart(g);
    KVSrand(0);
    ScriptedInput input(std::string(line) + line + line);
    for (int expected : {37, 44, 37})
      EXPECT_EQ(expected, HumanMove(gRecord, g, twoPeople(1))) << static_cast<int>(line[0]);
  }
}

TEST(HumanMove, LongLineIsJudgedInPieces) {
  // 127 characters form the first piece; the rest is the next "line", which
  // starts with a legal square.
  std::string line(127, 'z');
  line += "f5 and more\n";
  Grid g;
  KVGridStart(g);
  ScriptedInput input(line);
  EXPECT_EQ(37, HumanMove(gRecord, g, twoPeople(1)));
}

TEST(HumanMoveDeathTest, EndOfInputIsFatal) {
  for (const char* text : {"", "zz\n", "a1\nb1\n"}) {
    EXPECT_EXIT(
        {
          Grid g;
          KVGridStart(g);
          ScriptedInput input(text);
          HumanMove(gRecord, g, twoPeople(1));
        },
        testing::ExitedWithCode(1), "^Fatal error:\n  end of input before the end of the game\n$")
        << text;
  }
}

TEST(PlayGame, TwoPeoplePlayAScriptedGameWithAPassToTheEnd) {
  const auto moves = FindGame(7, [](const Grid& g, bool passed) { return passed && g.ply < 60; });
  ScriptedInput input(linesFor(moves));
  Grid g;
  testing::internal::CaptureStdout();
  PlayGame(twoPeople(1), gRecord, g);
  const std::string printed = testing::internal::GetCapturedStdout();

  // Every board in order, then the final one; replayed independently of the loop.
  Grid replay;
  KVGridStart(replay);
  ModelBoard model = ModelStart();
  std::string expected = ModelDisplay(model);
  int passEntries = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    const int mover = replay.turn;
    const MoveRecord& entry = gRecord.moves[replay.ply];
    EXPECT_EQ(moves[i], entry.square);
    EXPECT_EQ(mover, entry.colour);
    EXPECT_EQ(0, entry.elapsed);
    EXPECT_EQ(0, entry.moveBudget);
    EXPECT_EQ(0, entry.nodeNb);
    EXPECT_EQ(0, entry.leafNb);
    EXPECT_EQ(0.0f, entry.score);
    if (i > 0 && gRecord.moves[replay.ply - 1].colour == mover) ++passEntries;
    ASSERT_EQ(KV_OK, KVPlay(replay, mover, moves[i]));
    ModelPlay(model, moves[i]);
    expected += ModelDisplay(model);
  }
  EXPECT_GT(passEntries, 0);
  EXPECT_EQ(expected, printed);
  EXPECT_EQ(static_cast<int>(moves.size()) - 1, gRecord.lastPly);
  EXPECT_EQ(END_OF_GAME, g.turn);
  EXPECT_NE(std::string::npos, printed.rfind("end of game\n"));
  EXPECT_EQ(0, std::memcmp(&replay, &g, sizeof g));
}

TEST(PlayGame, DisplaySettings) {
  const auto moves = FindGame(3, [](const Grid&, bool) { return true; });
  Grid g;
  {
    ScriptedInput input(linesFor(moves));
    testing::internal::CaptureStdout();
    PlayGame(twoPeople(2), gRecord, g);
    const std::string printed = testing::internal::GetCapturedStdout();
    ModelBoard model = ModelStart();
    for (uint8_t m : moves) ModelPlay(model, m);
    EXPECT_EQ(ModelDisplay(model), printed);
  }
  {
    ScriptedInput input(linesFor(moves));
    testing::internal::CaptureStdout();
    PlayGame(twoPeople(0), gRecord, g);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
  }
}

TEST(PlayGameDeathTest, EndOfInputMidGame) {
  EXPECT_EXIT(
      {
        ScriptedInput input("f5\nd6\n");
        Grid g;
        std::fclose(stdout);  // the boards are not wanted here
        PlayGame(twoPeople(1), gRecord, g);
      },
      testing::ExitedWithCode(1), "^Fatal error:\n  end of input before the end of the game\n$");
}
