// The pseudo-random generator behind the random move and the solver's hash keys:
// the linear congruential generator of the 32-bit Windows C runtime, the same on
// every platform, so a given input always gives the same moves and keys.
#pragma once
#include <cstdint>

inline constexpr int KV_RAND_MAX = 0x7FFF;

// The process-wide generator.
void KVSrand(uint32_t seed);
int KVRand();  // 0..KV_RAND_MAX

// A generator of one's own, which no other thread draws from.
struct KVRandom {
  uint32_t state;
};
int KVRandNext(KVRandom& generator);  // 0..KV_RAND_MAX
