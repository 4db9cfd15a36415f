// The portable flip and last-square count functions on bitboards (bit s for
// square s): per line through the square, the line's discs gathered into a byte,
// then small tables. They need no instruction beyond the base set, so they serve
// every processor; the faster kernels are checked against them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bits.h"

// The squares next to each square: a move needs an opponent's disc among them.
constexpr std::array<uint64_t, 64> BuildNeighbours() {
  std::array<uint64_t, 64> next{};
  for (int s = 0; s < 64; ++s)
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int r = s / 8 + dr, c = s % 8 + dc;
        if ((dr != 0 || dc != 0) && r >= 0 && r < 8 && c >= 0 && c < 8)
          next[static_cast<size_t>(s)] |= uint64_t{1} << (r * 8 + c);
      }
  return next;
}
inline constexpr std::array<uint64_t, 64> kNeighbours = BuildNeighbours();

// Line tables: for a square at position x of a line and the opponent's discs of
// the line as a byte, the ends of the opponent's runs next to x (a flip needs the
// mover's disc there); and the squares strictly between x and such ends.
struct LineTables {
  uint8_t runEnds[8][256];
  uint8_t between[8][256];
  uint8_t betweenCount[8][256];
  uint8_t lastCount[8][256];   // flips of x when every other square of the line is filled
  uint64_t columnSpread[256];  // bit k to square 8k
  uint64_t diagonal9[64];      // the squares of s's diagonal with step 9
  uint64_t diagonal7[64];      // ... with step 7
};

constexpr LineTables BuildLineTables() {
  LineTables t{};
  for (int x = 0; x < 8; ++x)
    for (int line = 0; line < 256; ++line) {
      int ends = 0;
      for (int dir = -1; dir <= 1; dir += 2) {
        int k = x + dir;
        while (k >= 0 && k < 8 && (line >> k & 1)) k += dir;
        if (k != x + dir && k >= 0 && k < 8) ends |= 1 << k;
      }
      t.runEnds[x][line] = static_cast<uint8_t>(ends);
      int between = 0;
      for (int k = 0; k < 8; ++k) {
        if (!(line >> k & 1)) continue;  // here `line` is a set of ends
        for (int j = (k < x ? k : x) + 1; j < (k < x ? x : k); ++j) between |= 1 << j;
      }
      t.between[x][line] = static_cast<uint8_t>(between);
      int count = 0;
      for (int k = 0; k < 8; ++k) count += between >> k & 1;
      t.betweenCount[x][line] = static_cast<uint8_t>(count);
    }
  // Here `line` is the mover's discs and the rest of the line the opponent's; a
  // diagonal's squares off the board read as opponent's, and a run through them
  // never ends on a mover's disc, so one table serves lines of every length.
  for (int x = 0; x < 8; ++x)
    for (int line = 0; line < 256; ++line) {
      const int opponent = ~line & 0xFF & ~(1 << x);
      t.lastCount[x][line] = t.betweenCount[x][t.runEnds[x][opponent] & line];
    }
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k)
      if (b >> k & 1) t.columnSpread[b] |= uint64_t{1} << (8 * k);
  for (int s = 0; s < 64; ++s)
    for (int q = 0; q < 64; ++q) {
      if ((q & 7) - (q >> 3) == (s & 7) - (s >> 3)) t.diagonal9[s] |= uint64_t{1} << q;
      if ((q & 7) + (q >> 3) == (s & 7) + (s >> 3)) t.diagonal7[s] |= uint64_t{1} << q;
    }
  return t;
}
inline constexpr LineTables kLines = BuildLineTables();

// The discs of o that p flips by playing the empty square s: per line through s,
// the line's discs as bytes, the run ends held by p, and the squares between.
inline uint64_t PortableFlips(int s, uint64_t p, uint64_t o) {
  if ((kNeighbours[static_cast<size_t>(s)] & o) == 0) return 0;
  const int r = s >> 3, c = s & 7;
  uint64_t flips = 0;
  {  // the row, position c
    const unsigned o8 = static_cast<unsigned>(o >> (8 * r)) & 0xFF, p8 = static_cast<unsigned>(p >> (8 * r)) & 0xFF;
    flips |= static_cast<uint64_t>(kLines.between[c][kLines.runEnds[c][o8] & p8]) << (8 * r);
  }
  {  // the column, position r
    const unsigned o8 = KVColumnByte(o, c), p8 = KVColumnByte(p, c);
    flips |= kLines.columnSpread[kLines.between[r][kLines.runEnds[r][o8] & p8]] << c;
  }
  for (const uint64_t mask : {kLines.diagonal9[s], kLines.diagonal7[s]}) {  // position c
    const unsigned o8 = static_cast<unsigned>(((o & mask) * KV_FILE_A) >> 56);
    const unsigned p8 = static_cast<unsigned>(((p & mask) * KV_FILE_A) >> 56);
    flips |= (kLines.between[c][kLines.runEnds[c][o8] & p8] * KV_FILE_A) & mask;
  }
  return flips;
}

// How many discs p flips by playing s, the board's last empty square: every
// square but s is p's or the opponent's, so p's discs alone decide.
inline int PortableLastFlipCount(int s, uint64_t p) {
  const int r = s >> 3, c = s & 7;
  const unsigned row = static_cast<unsigned>(p >> (8 * r)) & 0xFF;
  const unsigned column = KVColumnByte(p, c);
  const unsigned d9 = static_cast<unsigned>(((p & kLines.diagonal9[s]) * KV_FILE_A) >> 56);
  const unsigned d7 = static_cast<unsigned>(((p & kLines.diagonal7[s]) * KV_FILE_A) >> 56);
  return kLines.lastCount[c][row] + kLines.lastCount[r][column] + kLines.lastCount[c][d9] + kLines.lastCount[c][d7];
}
