// Small operations on 64-bit square sets (bit s for square s, row 1 in the low byte).
#pragma once
#include <bit>
#include <cstdint>

inline constexpr uint64_t KV_FILE_A = 0x0101010101010101ull;

inline int KVBitCount(uint64_t x) {
#ifdef __POPCNT__
  return std::popcount(x);  // one instruction
#else
  // Without the instruction std::popcount is a library call; this is cheaper.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * KV_FILE_A) >> 56);
#endif
}

// Column c as a byte, bit r for row r.
constexpr unsigned KVColumnByte(uint64_t bits, int c) {
  return static_cast<unsigned>((((bits >> c) & KV_FILE_A) * 0x0102040810204080ull) >> 56);
}
