// The compiled-in settings of a game and the players they describe.
#pragma once
#include <cstdint>

#include "brain.h"
#include "context.h"
#include "gamelib.h"

struct Match {
  int32_t method;
  int32_t endgamePly;
  int32_t timeAllowance;
  int32_t depth;
  const char* dataPath;
  const char* brainFile[2];  // a colour with a brain file is played by the engine
  const char* gameLibFile;
  int32_t display;  // 1: before every move and at the end; 2: at the end only
  int32_t useGameLib;
  int32_t analyse;
  int32_t reserved;
  ThinkContext players[2];
  Brain brains[2];
  GameLib gameLib;
};

void MatchDefaults(Match& match);
int LoadPlayers(Match& match);
// The endgame hash table as start-up sizes it, with the first player's context.
int SizeEndgameHash(Match& match);

inline bool IsEngine(const Match& match, int colour) { return match.brainFile[colour] != nullptr; }
