// STAND-IN (engine branch only, never merged): loads no file, so the evaluation
// sees empty table references unless a test fills them; the indices follow the
// pattern geometry so evaluations can be checked before the real loader lands.
#include <cstring>

#include "patterns.h"

namespace {
constexpr const char* kGeometry[9] = {
    "",
    "A1 B1 C1 D1 E1 F1 G1 H1 B2 G2", "A8 B8 C8 D8 E8 F8 G8 H8 B7 G7",
    "H8 H7 H6 H5 H4 H3 H2 H1 G7 G2", "A1 A2 A3 A4 A5 A6 A7 A8 B2 B7",
    "A1 B1 C1 D1 A2 B2 C2 A3 B3 C3 A4", "A8 B8 C8 D8 A7 B7 C7 A6 B6 C6 A5",
    "H1 G1 F1 E1 H2 G2 F2 H3 G3 F3 H4", "H8 H7 H6 H5 G8 G7 G6 F8 F7 F6 E8"};
}  // namespace

void KVInitPatternCache() {}
ErrorCode KVLoadPatternLib(const char*, const int8_t**, PatternLib** lib) {
  if (lib != nullptr) *lib = nullptr;
  return KV_ERR_NOT_FOUND;
}
ErrorCode KVEnsurePatterns(const char*, const int8_t**, int, int) { return 0; }
void KVLoadEvalPatterns(ThinkContext&, const Grid&) {}

namespace {
struct Pair {
  int pattern, power;
};
struct SquarePairs {
  Pair pairs[4];
};
SquarePairs* buildPairs() {
  static SquarePairs table[64] = {};
  for (int n = 1; n <= 8; ++n) {
    int power = 1;
    for (const char* p = kGeometry[n]; *p; p += (p[2] ? 3 : 2), power *= 3) {
      Pair* slot = table[(p[1] - '1') * 8 + (p[0] - 'A')].pairs;
      while (slot->pattern != 0) ++slot;
      *slot = {n, power};
    }
  }
  return table;
}
const SquarePairs* kPairs = buildPairs();
}  // namespace

void KVPatternIndices(Grid& grid) {
  std::memset(grid.patternIndex, 0, sizeof grid.patternIndex);
  for (int square = 0; square < 64; ++square) {
    const int disc = grid.squares[square];
    if (disc == EMPTY) continue;
    for (const Pair* pair = kPairs[square].pairs; pair->pattern != 0; ++pair) {
      grid.patternIndex[0][pair->pattern] += (disc == BLACK ? 1 : 2) * pair->power;
      grid.patternIndex[1][pair->pattern] += (disc == WHITE ? 1 : 2) * pair->power;
    }
  }
}
