#include "libinit.h"

#include <cstdio>

#include "errors.h"
#include "patterns.h"
#include "platform.h"

char* KVLibPath = nullptr;

int KVLibInit() {
  const long failure = KVSocketsStartup();
  if (failure != 0) std::printf("WSAStartup() failed: %ld\n", failure);
  // Set up the path and the cache even after a failed start-up: no socket is
  // ever used, and the pattern loads need both.
  if (KVLibPath == nullptr) KVLibPath = KVStrdup(".:./Database:../Lib:../Database:../DataSrc");
  KVInitPatternCache();
  return failure != 0 ? 1 : 0;
}
