#include "match.h"

#include <cstring>

#include "brain.h"
#include "errors.h"
#include "gamelib.h"
#include "grid.h"
#include "patterns.h"
#include "startup.h"
#include "think.h"

// Build-time setting: 1 makes the engine analyse the person's candidate moves
// before each line is read (cmake -DOTHELLO_ANALYSE=ON).
#ifndef OTHELLO_ANALYSE
#define OTHELLO_ANALYSE 0
#endif

// Build-time setting for soak runs: the engine plays White as well, so the
// program needs no input (cmake -DOTHELLO_ENGINE_VS_ENGINE=ON).
#ifndef OTHELLO_ENGINE_VS_ENGINE
#define OTHELLO_ENGINE_VS_ENGINE 0
#endif

void MatchDefaults(Match& match) {
  std::memset(&match, 0, sizeof match);
  match.method = kDefaultMethod;
  match.endgamePly = kDefaultEndgamePly;
  match.timeAllowance = kDefaultTimeAllowance;
  match.depth = kDefaultDepth;
  match.dataPath = kDefaultDataPath;
  match.brainFile[0] = kDefaultBrainFile;
#if OTHELLO_ENGINE_VS_ENGINE
  match.brainFile[1] = kDefaultBrainFile;
#else
  match.brainFile[1] = nullptr;
#endif
  match.gameLibFile = kDefaultGameLibFile;
  match.display = 1;
  match.useGameLib = 1;
  match.analyse = OTHELLO_ANALYSE;
  match.reserved = 0;
}

int LoadPlayers(Match& match) {
  KVTrace(1, "loading all required lib files...\n");
  // Each loader traces its own failure; start-up goes on with what was read.
  StartLoadGameLib(match.gameLibFile, match.dataPath, match.gameLib);
  StartLoadBrain(match.brainFile[0], match.dataPath, match.brains[0]);
  StartLoadBrain(match.brainFile[1], match.dataPath, match.brains[1]);
  int result = 0;
  for (int colour = BLACK; colour <= WHITE; ++colour) {
    KVThinkReset(match.players[colour]);
    result = KVThinkSetup(match.players[colour], match.method, match.timeAllowance, match.depth, match.endgamePly,
                          &match.brains[colour], match.useGameLib ? &match.gameLib : nullptr, match.reserved);
  }
  // The engines' pattern tables are loaded now, before the hash table takes
  // what memory is left: loaded at the first move they could find none.
  for (int colour = BLACK; colour <= WHITE; ++colour) {
    Engine engine(match.players[colour]);
    if (IsEngine(match, colour)) StartLoadPatterns(engine);
  }
  KVTrace(1, "loaded. let's go!\n");
  return result;
}

int SizeEndgameHash(Match& match) {
  Engine first(match.players[0]);
  return SizeEndgameHash(first);
}
