// Whole games with the engine at the console: the engine's moves are legal and
// recorded with its statistics, with one engine or two.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game.h"
#include "libinit.h"
#include "match.h"
#include "record.h"
#include "startup.h"
#include "temp_file.h"

namespace {

Match gMatch;  // far too large for the stack
GameRecord gRecord;

// Feeds `input` as the person's lines for the life of the object.
struct ScriptedInput {
  explicit ScriptedInput(const std::string& input) : stream(TempFile()) {
    std::fwrite(input.data(), 1, input.size(), stream);
    std::rewind(stream);
    SetHumanInput(stream);
  }
  ~ScriptedInput() {
    SetHumanInput(nullptr);
    std::fclose(stream);
  }
  FILE* stream;
};

Match& engineMatch(bool whiteToo) {
  KVLibInit();
  MatchDefaults(gMatch);
  gMatch.display = 0;
  gMatch.depth = 4;  // keeps the test short
  gMatch.endgamePly = 52;
  if (whiteToo) gMatch.brainFile[1] = "default.brn";
  LoadPlayers(gMatch);
  SizeEndgameHash(gMatch);
  return gMatch;
}

}  // namespace

TEST(EngineGame, TheEnginePlaysBlackAgainstAPerson) {
  ScriptedInput input(std::string(40, '\n'));  // every line asks for a random move
  Grid g;
  Match& match = engineMatch(false);
  EXPECT_EQ(4, match.players[BLACK].depth);
  EXPECT_EQ(52, match.players[WHITE].exactPly);
  EXPECT_EQ(&match.brains[WHITE], match.players[WHITE].brain);
  EXPECT_EQ(&match.gameLib, match.players[BLACK].gameLib);
  PlayGame(match, gRecord, g);
  EXPECT_EQ(END_OF_GAME, g.turn);

  Grid replay;
  KVGridStart(replay);
  for (int ply = 0; ply <= gRecord.lastPly; ++ply) {
    const MoveRecord& entry = gRecord.moves[ply];
    ASSERT_EQ(replay.turn, entry.colour) << ply;
    if (entry.colour == BLACK) {
      EXPECT_GE(entry.elapsed, 100) << ply;
      if (replay.mobility[BLACK] > 1 && ply < 52) {
        EXPECT_GT(entry.nodeNb + entry.leafNb, 0) << ply;
      }
    } else {
      EXPECT_EQ(0, entry.elapsed);
      EXPECT_EQ(0, entry.nodeNb);
    }
    ASSERT_EQ(KV_OK, KVPlay(replay, entry.colour, entry.square)) << ply;
  }
  EXPECT_EQ(END_OF_GAME, replay.turn);
}

TEST(EngineGame, TwoEnginesNeedNoInput) {
  ScriptedInput input("");
  Grid g;
  PlayGame(engineMatch(true), gRecord, g);
  EXPECT_EQ(END_OF_GAME, g.turn);
  EXPECT_EQ(gRecord.lastPly + 1, g.ply);
}
