#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brain.h"
#include "errors.h"
#include "gamelib.h"
#include "grid.h"
#include "libinit.h"
#include "patterns.h"
#include "solver.h"

namespace {

void CheckOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return;
  const int error = errno;
  if (!flushed && error != 0)
    std::fprintf(stderr, "Fatal error:\n  Cannot write standard output: %s.\n", std::strerror(error));
  else
    std::fprintf(stderr, "Fatal error:\n  Cannot write standard output.\n");
  std::fflush(stderr);
  // Already on the way out: exit must not be called again.
  std::_Exit(1);
}

}  // namespace

void StartOutputCheck() {
  static const bool registered = std::atexit(CheckOutput) == 0;
  (void)registered;
}

void StartLibrary() {
  StartOutputCheck();
  KVLibInit();
}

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
