#include "random.h"

namespace {
uint32_t gState = 1;
}

void KVSrand(uint32_t seed) { gState = seed; }

int KVRand() {
  gState = gState * 214013u + 2531011u;
  return static_cast<int>((gState >> 16) & 0x7FFF);
}
