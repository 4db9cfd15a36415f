// A whole game against a person with the background analysis switched on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game.h"
#include "libinit.h"
#include "match.h"
#include "startup.h"
#include "streams.h"

namespace {
Match gMatch;  // far too large for the stack
GameRecord gRecord;
}  // namespace

TEST(AnalyseGame, TheEngineAnalysesBeforeEveryLineAndTheGameEnds) {
  FILE* input = OpenBytes(std::string(40, '\n'));  // every line asks for a random move
  SetHumanInput(input);
  KVLibInit();
  MatchDefaults(gMatch);
  gMatch.display = 0;
  gMatch.analyse = 1;
  gMatch.depth = 2;  // deepening to depth index 5 only: keeps the test short
  LoadPlayers(gMatch);
  SizeEndgameHash(gMatch);
  Grid g;
  PlayGame(gMatch, gRecord, g);
  SetHumanInput(nullptr);
  std::fclose(input);
  EXPECT_EQ(END_OF_GAME, g.turn);
  // The analysis left its list behind: the moves of some position White faced.
  EXPECT_NE(NO_SQUARE, gMatch.players[BLACK].analysedMoves[0]);
  Grid replay;
  KVGridStart(replay);
  for (int ply = 0; ply <= gRecord.lastPly; ++ply)
    ASSERT_EQ(KV_OK, KVPlay(replay, gRecord.moves[ply].colour, gRecord.moves[ply].square)) << ply;
}
