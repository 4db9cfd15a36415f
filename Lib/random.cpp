/*
 * Advances a 32-bit state and returns its bits 16 to 30; the shared generator starts at 1.
 */
#include "random.h"

namespace {
KVRandom gProcess{1};
}

void KVSrand(uint32_t seed) { gProcess.state = seed; }

int KVRand() { return KVRandNext(gProcess); }

int KVRandNext(KVRandom& generator) {
  generator.state = generator.state * 214013u + 2531011u;
  return static_cast<int>((generator.state >> 16) & 0x7FFF);
}
