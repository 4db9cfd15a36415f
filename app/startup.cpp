/*
 * Start-up steps handed on to the library's loaders, and the sizing of the endgame hash table,
 * which settles for less when a request fails.
 */
#include "startup.h"

#include "brain.h"
#include "errors.h"
#include "gamelib.h"
#include "grid.h"
#include "libinit.h"
#include "patterns.h"
#include "solver.h"

void StartLibrary() { KVLibInit(); }

ErrorCode StartLoadBrain(const char* name, const char* path, Brain& brain) {
  return KVLoadBrain(name, path, brain);
}

ErrorCode StartLoadGameLib(const char* name, const char* path, GameLib& lib) {
  return KVLoadGameLib(name, path, lib);
}

void StartLoadPatterns(ThinkContext& context) {
  Grid start;
  KVGridStart(start);
  KVLoadEvalPatterns(context, start);
}

// Returns the size KVEndInit accepted, which may be below the one asked for: from 256 it tries
// 128, then 64, and a failure at 64 is fatal.
int SizeEndgameHash(ThinkContext& context, int bytes) {
  int size = bytes;
  while (KVEndInit(context, size) == 0) {
    KVTrace(0, "Not enough space for %d entries in hashtable. (downsizing...)", size);
    // Sizes below 64 bytes would count table bits instead of bytes and then ask
    // for more memory, never less.
    if (size / 2 < 64) KVFatal(1, "Not enough memory for the endgame hash table.\n");
    size /= 2;
  }
  return size;
}

int SizeEndgameHash(Match& match) { return SizeEndgameHash(match.players[0]); }
