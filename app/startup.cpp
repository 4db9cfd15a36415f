#include "startup.h"

#include "errors.h"
#include "solver.h"

int SizeEndgameHash(Match& match) {
  int size = 4194304;
  while (KVEndInit(match.players[0], size) == 0) {
    KVTrace(0, "Not enough space for %d entries in hashtable. (downsizing...)", size);
    // Sizes below 64 bytes would count table bits instead of bytes and then ask
    // for more memory, never less.
    if (size / 2 < 64) KVFatal(1, "Not enough memory for the endgame hash table.\n");
    size /= 2;
  }
  return size;
}
