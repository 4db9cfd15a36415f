// The rules. A move updates the adjacency and frontier counts only around the
// changed squares, and derives the move masks afresh from the squares.
#include "grid.h"

#include <bit>
#include <cstring>

#include "context.h"
#include "evaluate.h"

namespace {

constexpr int opposite(int d) { return (d + 4) & 7; }

using Bits = uint64_t;
constexpr Bits kNotColumnA = 0xFEFEFEFEFEFEFEFEull;
constexpr Bits kNotColumnH = 0x7F7F7F7F7F7F7F7Full;
constexpr Bits kBytesLowBit = 0x0101010101010101ull;
constexpr Bits kGatherLowBits = 0x0102040810204080ull;  // bit 0 of byte i -> bit 56 + i

// One step toward direction d (kDirectionStep) is a shift; the mask drops what
// would wrap around the board's edge.
constexpr int kShiftLeft[8] = {1, 0, 0, 0, 0, 7, 8, 9};
constexpr int kShiftRight[8] = {0, 7, 8, 9, 1, 0, 0, 0};
constexpr Bits kNoWrap[8] = {kNotColumnA, kNotColumnA, ~0ull, kNotColumnH,
                             kNotColumnH, kNotColumnH, ~0ull, kNotColumnA};

constexpr Bits step(Bits bits, int d) { return ((bits << kShiftLeft[d]) >> kShiftRight[d]) & kNoWrap[d]; }

int countBits(Bits x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * kBytesLowBit) >> 56);
}

// Bit (8i + j) <-> bit (8j + i).
constexpr Bits transposeBits(Bits x) {
  Bits t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Byte j of word i <-> byte i of word j.
void transposeBytes(Bits w[8]) {
  auto swap = [](Bits& a, Bits& b, int shift, Bits mask) {
    const Bits t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
  };
  for (int i = 0; i < 8; i += 2) swap(w[i], w[i + 1], 8, 0x00FF00FF00FF00FFull);
  for (int i : {0, 1, 4, 5}) swap(w[i], w[i + 2], 16, 0x0000FFFF0000FFFFull);
  for (int i = 0; i < 4; ++i) swap(w[i], w[i + 4], 32, 0x00000000FFFFFFFFull);
}

uint64_t loadWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xFF) << (8 * (7 - i));
    word = swapped;
  }
  return word;
}

// Bytes 0..3 of x into the low bytes of four 16-bit lanes.
constexpr Bits spreadBytes(Bits x) {
  x &= 0xFFFFFFFFull;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

struct Discs {
  Bits own[2];
  Bits empty;
};

Discs discsOf(const uint8_t* squares) {
  Bits white = 0, empty = 0;
  for (int row = 0; row < 8; ++row) {
    const uint64_t word = loadWord(squares + 8 * row);  // bytes 0 black, 1 white, 2 empty
    white |= (((word & kBytesLowBit) * kGatherLowBits) >> 56) << (8 * row);
    empty |= ((((word >> 1) & kBytesLowBit) * kGatherLowBits) >> 56) << (8 * row);
  }
  return {{~(white | empty), white}, empty};
}

// Runs of `mask` squares starting next to `own`, followed both ways along a
// line of shift `dir` by doubling steps (a run holds at most six discs); the
// squares just past them are where a move flips back along that line.
void flipPair(Bits own, Bits mask, Bits empty, int dir, Bits& backward, Bits& forward) {
  Bits up = mask & (own << dir), down = mask & (own >> dir);
  up |= mask & (up << dir);
  down |= mask & (down >> dir);
  const Bits maskUp = mask & (mask << dir), maskDown = mask & (mask >> dir);
  up |= maskUp & (up << 2 * dir);
  down |= maskDown & (down >> 2 * dir);
  up |= maskUp & (up << 2 * dir);
  down |= maskDown & (down >> 2 * dir);
  backward = (up << dir) & empty;
  forward = (down >> dir) & empty;
}

// Per direction d, the empty squares from which `colour` flips along d: a run of
// the other colour closed by its own. A run along a row or a diagonal never
// passes through columns A or H, which also keeps the shifts from wrapping.
void flipSets(const Discs& discs, int colour, Bits out[8]) {
  const Bits own = discs.own[colour], other = discs.own[1 - colour];
  const Bits inner = other & 0x7E7E7E7E7E7E7E7Eull;
  flipPair(own, inner, discs.empty, 1, out[4], out[0]);
  flipPair(own, other, discs.empty, 8, out[2], out[6]);
  flipPair(own, inner, discs.empty, 7, out[1], out[5]);
  flipPair(own, inner, discs.empty, 9, out[3], out[7]);
}

// The move masks and counts follow from the squares alone: one bit per square
// and colour, a flood per direction, and a transposition into the per-square
// masks, all without branches. Bringing every run through the changed squares
// up to date instead made moves about three times slower in the search.
template <bool Masks>
void recomputeMoves(Grid& g) {
  const Discs discs = discsOf(g.squares);
  if constexpr (!Masks) {
    // The adjacency is not kept up to date here: the frontier comes from the bits.
    for (int colour = 0; colour < 2; ++colour) {
      const Bits own = discs.own[colour];
      const Bits row = own | ((own << 1) & kNotColumnA) | ((own >> 1) & kNotColumnH);
      const Bits near = row | (row << 8) | (row >> 8);
      g.frontier[colour] = static_cast<uint8_t>(countBits(near & discs.empty));
    }
  }
  Bits rows[2][8];
  for (int colour = 0; colour < 2; ++colour) {
    Bits* sets = rows[colour];
    flipSets(discs, colour, sets);
    g.mobility[colour] =
        static_cast<uint8_t>(countBits(sets[0] | sets[1] | sets[2] | sets[3] | sets[4] | sets[5] | sets[6] | sets[7]));
    if constexpr (!Masks) continue;
    // Word d byte r (direction d, row r) -> word r byte d, then bit d of byte j -> bit j of byte d.
    transposeBytes(sets);
    for (int r = 0; r < 8; ++r) sets[r] = transposeBits(sets[r]);
  }
  if constexpr (!Masks) return;
  for (int r = 0; r < 8; ++r) {
    for (int half = 0; half < 2; ++half) {
      const Bits lanes = spreadBytes(rows[BLACK][r] >> (32 * half)) | spreadBytes(rows[WHITE][r] >> (32 * half)) << 8;
      uint16_t* out = g.moveMask + 8 * r + 4 * half;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &lanes, sizeof lanes);
      } else {
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint16_t>(lanes >> (16 * k));
      }
    }
  }
}

void adjacencyPut(Grid& g, int colour, int s) {
  if (g.adjacency[s] & 0x0F) --g.frontier[BLACK];
  if (g.adjacency[s] & 0xF0) --g.frontier[WHITE];
  uint8_t mask = 0;
  const int shift = colour == BLACK ? 0 : 4;
  for (int d = 7; d >= 0; --d) {
    if (kReach[d][s] == 0) continue;
    const int n = s + kDirectionStep[d];
    if (g.squares[n] != EMPTY) {
      g.adjacency[n] = static_cast<uint8_t>(g.adjacency[n] & ~(1u << opposite(d)));
    } else {
      mask = static_cast<uint8_t>(mask | (1u << d));
      if (((g.adjacency[n] >> shift) & 0x0F) == 0) ++g.frontier[colour];
      g.adjacency[n] = static_cast<uint8_t>(g.adjacency[n] + (1u << shift));
    }
  }
  g.adjacency[s] = mask;
}

void adjacencyFlip(Grid& g, int colour, int s) {
  const int other = 1 - colour;
  const int gain = colour == BLACK ? 0 : 4;
  const int loss = other == BLACK ? 0 : 4;
  for (int d = 0; d < 8; ++d) {
    if (!(g.adjacency[s] & (1u << d))) continue;
    const int n = s + kDirectionStep[d];
    g.adjacency[n] = static_cast<uint8_t>(g.adjacency[n] - (1u << loss));
    if (((g.adjacency[n] >> loss) & 0x0F) == 0) --g.frontier[other];
    if (((g.adjacency[n] >> gain) & 0x0F) == 0) ++g.frontier[colour];
    g.adjacency[n] = static_cast<uint8_t>(g.adjacency[n] + (1u << gain));
  }
}

uint8_t colourByte(const Grid& g, int square, int colour) {
  return static_cast<uint8_t>(g.moveMask[square] >> (8 * colour));
}

}  // namespace


int KVSquare(int row, int column) { return row * 8 + column; }

Grid& KVGridClear(Grid& grid) {
  std::memset(&grid, 0, sizeof grid);
  std::memset(grid.squares, EMPTY, sizeof grid.squares);
  return grid;
}

Grid& KVGridStart(Grid& grid) {
  KVGridClear(grid);
  KVGridPut(grid, 27, WHITE);
  KVGridPut(grid, 36, WHITE);
  KVGridPut(grid, 28, BLACK);
  KVGridPut(grid, 35, BLACK);
  grid.turn = BLACK;
  grid.ply = 0;
  return grid;
}

void KVGridPut(Grid& grid, uint8_t square, int colour) {
  adjacencyPut(grid, colour, square);
  grid.squares[square] = static_cast<uint8_t>(colour);
  ++grid.stones[colour];
  recomputeMoves<true>(grid);
}

int KVGridTurn(const Grid& grid) { return grid.turn; }

int KVIsLegal(const Grid& grid, int colour, unsigned square) {
  if ((colour != BLACK && colour != WHITE) || square >= 64) return 0;
  return colourByte(grid, static_cast<int>(square), colour) != 0 ? 1 : 0;
}

ErrorCode KVPlay(Grid& grid, int colour, unsigned square) {
  if (square >= 64) return KV_ERR_OUT_OF_BOARD;
  if (!KVIsLegal(grid, colour, square)) return KV_ERR_NOT_PLAYABLE;
  if (colour != grid.turn) return KV_ERR_WRONG_PLAYER;
  KVDoMove(grid, static_cast<uint8_t>(square));
  return KV_OK;
}

namespace {

template <bool Full>
void doMove(Grid& grid, uint8_t square) {
  const int mover = grid.turn;
  const int other = 1 - mover;
  const uint8_t flips = colourByte(grid, square, mover);
  if constexpr (Full) adjacencyPut(grid, mover, square);
  grid.squares[square] = static_cast<uint8_t>(mover);

  int count = 0;
  for (int d = 0; d < 8; ++d) {
    if (!(flips & (1u << d))) continue;
    int e = square + kDirectionStep[d];
    do {
      grid.squares[e] = static_cast<uint8_t>(mover);
      if constexpr (Full) adjacencyFlip(grid, mover, e);
      ++count;
      e += kDirectionStep[d];
    } while (grid.squares[e] != mover);
  }
  grid.stones[other] = static_cast<uint8_t>(grid.stones[other] - count);
  grid.stones[mover] = static_cast<uint8_t>(grid.stones[mover] + count + 1);
  recomputeMoves<Full>(grid);

  if (grid.mobility[other] > 0)
    grid.turn = other;
  else if (grid.mobility[mover] == 0)
    grid.turn = END_OF_GAME;
  ++grid.ply;
}

}  // namespace

void KVDiscBits(const Grid& grid, uint64_t bits[2]) {
  const Discs discs = discsOf(grid.squares);
  bits[BLACK] = discs.own[BLACK];
  bits[WHITE] = discs.own[WHITE];
}

void KVDoMove(Grid& grid, uint8_t square) { doMove<true>(grid, square); }

void KVDoMoveToEvaluate(Grid& grid, uint8_t square) { doMove<false>(grid, square); }

float KVGridScore(const Grid& grid, int colour, int kind, const ThinkContext* context) {
  if (kind >= STONES && kind <= STONE_DIFF && colour != BLACK && colour != WHITE) return 0.0f;
  switch (kind) {
    case STONES: return grid.stones[colour];
    case MOBILITY: return grid.mobility[colour];
    case FRONTIER: return grid.frontier[colour];
    case FINAL_STONES: {
      const int own = grid.stones[colour], opp = grid.stones[1 - colour];
      return static_cast<float>(grid.turn == END_OF_GAME && own > opp ? 64 - opp : own);
    }
    case STONE_DIFF: {
      const int own = grid.stones[colour], opp = grid.stones[1 - colour];
      return static_cast<float>(grid.turn == END_OF_GAME && own > opp ? 64 - 2 * opp : 2 * own - 64);
    }
    case EVALUATION: {
      if (context == nullptr) return 0.0f;
      Grid copy = grid;  // the evaluation writes the pattern indices
      return static_cast<float>(KVEvaluate(copy, *context));
    }
    case LAST_SCORE: return context == nullptr ? 0.0f : context->scoreBlack;
    default: return 0.0f;
  }
}
