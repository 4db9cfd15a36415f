// The rules. A move updates only what it can change: the flipped discs, the
// played square, and per changed square the end squares of the runs through it
// and its neighbours' adjacency. A child that is only evaluated gets its counts
// from bit sets instead (KVLeafAfter).
#include "grid.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "bits.h"

namespace {

constexpr int opposite(int d) { return (d + 4) & 7; }

using Bits = uint64_t;
constexpr Bits kNotColumnA = 0xFEFEFEFEFEFEFEFEull;
constexpr Bits kNotColumnH = 0x7F7F7F7F7F7F7F7Full;
constexpr Bits kGatherLowBits = 0x0102040810204080ull;  // bit 0 of byte i -> bit 56 + i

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

struct Discs {
  Bits own[2];
  Bits empty;
};

Discs discsOf(const uint8_t* squares) {
  Bits white = 0, empty = 0;
  for (int row = 0; row < 8; ++row) {
    const uint64_t word = loadWord(squares + 8 * row);  // bytes 0 black, 1 white, 2 empty
    white |= (((word & KV_FILE_A) * kGatherLowBits) >> 56) << (8 * row);
    empty |= ((((word >> 1) & KV_FILE_A) * kGatherLowBits) >> 56) << (8 * row);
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

// The mobility and frontier counts of a position that is only evaluated, from bit sets.
void leafCounts(const Discs& discs, uint8_t mobility[2], uint8_t frontier[2]) {
  for (int colour = 0; colour < 2; ++colour) {
    const Bits own = discs.own[colour];
    const Bits row = own | ((own << 1) & kNotColumnA) | ((own >> 1) & kNotColumnH);
    const Bits near = row | (row << 8) | (row >> 8);
    frontier[colour] = static_cast<uint8_t>(KVBitCount(near & discs.empty));
    Bits sets[8];
    flipSets(discs, colour, sets);
    mobility[colour] =
        static_cast<uint8_t>(KVBitCount(sets[0] | sets[1] | sets[2] | sets[3] | sets[4] | sets[5] | sets[6] | sets[7]));
  }
}

// The squares from each square to the edge along each direction.
constexpr std::array<std::array<Bits, 64>, 8> kRays = [] {
  std::array<std::array<Bits, 64>, 8> rays{};
  for (int d = 0; d < 8; ++d)
    for (int s = 0; s < 64; ++s)
      for (int k = 1, e = s + kDirectionStep[d]; k <= kReach[d][s]; ++k, e += kDirectionStep[d])
        rays[d][s] |= Bits{1} << e;
  return rays;
}();

// The discs a move on `square` flips along d, known to flip: those before the
// nearest own disc, which is the lowest square of the ray when d steps upward.
Bits flippedAlong(int square, int d, Bits own) {
  const Bits ray = kRays[d][square];
  const Bits blockers = ray & own;
  const int nearest = kDirectionStep[d] > 0 ? std::countr_zero(blockers) : 63 - std::countl_zero(blockers);
  return ray & ~(kRays[d][nearest] | Bits{1} << nearest);
}

// Sets or clears one flip bit of a colour at an empty square, keeping mobility in step.
void setMoveBit(Grid& g, int square, int colour, int direction, bool on) {
  const int shift = 8 * colour;
  const uint16_t before = g.moveMask[square];
  const uint16_t bit = static_cast<uint16_t>(1u << (shift + direction));
  const uint16_t after = on ? static_cast<uint16_t>(before | bit) : static_cast<uint16_t>(before & ~bit);
  if (after == before) return;
  g.moveMask[square] = after;
  const bool hadMove = ((before >> shift) & 0xFF) != 0;
  const bool hasMove = ((after >> shift) & 0xFF) != 0;
  if (hasMove && !hadMove) ++g.mobility[colour];
  if (hadMove && !hasMove) --g.mobility[colour];
}

// One side of a line through a square s: the first square past s (its content,
// or -1 off the board), the run of that colour starting there, and what stands
// just past the run (-1 off the board). `end` is the empty square that closes
// the side (the neighbour itself when empty, else the square past the run), or
// -1 when the run meets the other colour or the edge.
struct Side {
  int end;
  int first;
  int past;
};

// `discs` holds the squares as bit sets by colour, so the end of a run is one
// scan of the ray rather than a walk.
[[gnu::always_inline]] inline Side walkSide(const Grid& g, const Bits discs[2], int s, int d) {
  const Bits ray = kRays[d][s];
  if (ray == 0) return {-1, -1, -1};
  const int e = s + kDirectionStep[d];
  const int first = g.squares[e];
  if (first == EMPTY) return {e, EMPTY, -1};
  const Bits beyond = ray & ~discs[first];
  if (beyond == 0) return {-1, first, -1};  // the run reaches the edge
  const int x = kDirectionStep[d] > 0 ? std::countr_zero(beyond) : 63 - std::countl_zero(beyond);
  const int past = g.squares[x];
  return {past == EMPTY ? x : -1, first, past};
}

// The flip bits toward s at the end square of `side`, s now holding colour C:
// beyond a run of the opponent only C flips; otherwise (next to s, or beyond a
// run of C) only the opponent can, when the run of C through s is closed by one
// of its discs on the other side.
void settleEnd(Grid& g, int colour, const Side& side, const Side& other, int towardS) {
  if (side.end < 0) return;
  const int opponent = 1 - colour;
  const bool mine = side.first == opponent;
  const bool theirs = !mine && (other.first == opponent || (other.first == colour && other.past == opponent));
  setMoveBit(g, side.end, colour, towardS, mine);
  setMoveBit(g, side.end, opponent, towardS, theirs);
}

// Square s has just become colour C: on each side of the line along d (0..3)
// only the empty square that closes the side can change, and only its bits
// pointing back along the line.
[[gnu::always_inline]] inline void updateLine(Grid& g, const Bits discs[2], int s, int d) {
  const Side forward = walkSide(g, discs, s, d), backward = walkSide(g, discs, s, d + 4);
  const int colour = g.squares[s];
  settleEnd(g, colour, forward, backward, d + 4);
  settleEnd(g, colour, backward, forward, d);
}

void updateMovesPut(Grid& g, const Bits discs[2], int s) {
  for (int d = 0; d < 4; ++d) updateLine(g, discs, s, d);
}

// The line along the flip direction is covered by the played square's final update.
void updateMovesFlip(Grid& g, const Bits discs[2], int s, int flipDirection) {
  for (int d = 0; d < 4; ++d)
    if (d != (flipDirection & 3)) updateLine(g, discs, s, d);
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

// After `mover` has played: the opponent, or the mover again when the opponent must pass.
int32_t nextTurn(const uint8_t mobility[2], int mover) {
  if (mobility[1 - mover] > 0) return 1 - mover;
  return mobility[mover] > 0 ? mover : END_OF_GAME;
}

}  // namespace

int KVSquare(int row, int column) { return row * 8 + column; }

int KVSymmetricSquare(int square, int k) {
  int r = square >> 3, c = square & 7;
  if (k & 1) c = 7 - c;
  if (k & 2) r = 7 - r;
  if (k & 4) std::swap(r, c);
  return r * 8 + c;
}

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
  const int other = 1 - colour;
  adjacencyPut(grid, colour, square);
  if (colourByte(grid, square, other)) --grid.mobility[other];
  if (colourByte(grid, square, colour)) --grid.mobility[colour];
  grid.squares[square] = static_cast<uint8_t>(colour);
  grid.moveMask[square] = 0;
  ++grid.stones[colour];
  const Discs discs = discsOf(grid.squares);
  updateMovesPut(grid, discs.own, square);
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

void KVDiscBits(const Grid& grid, uint64_t bits[2]) {
  const Discs discs = discsOf(grid.squares);
  bits[BLACK] = discs.own[BLACK];
  bits[WHITE] = discs.own[WHITE];
}

// The played square and the flips, each flipped disc brought up to date before
// the next is touched.
void KVDoMove(Grid& grid, uint8_t square) {
  const int mover = grid.turn;
  const int other = 1 - mover;
  const uint8_t flips = colourByte(grid, square, mover);
  assert((mover == BLACK || mover == WHITE) && square < 64 && grid.squares[square] == EMPTY && flips != 0);
  Bits discs[2];
  KVDiscBits(grid, discs);
  adjacencyPut(grid, mover, square);
  if (colourByte(grid, square, other)) --grid.mobility[other];
  if (flips) --grid.mobility[mover];
  grid.moveMask[square] = 0;
  grid.squares[square] = static_cast<uint8_t>(mover);
  discs[mover] |= Bits{1} << square;

  int count = 0;
  for (int d = 0; d < 8; ++d) {
    if (!(flips & (1u << d))) continue;
    int e = square + kDirectionStep[d];
    do {
      grid.squares[e] = static_cast<uint8_t>(mover);
      discs[mover] |= Bits{1} << e;
      discs[other] &= ~(Bits{1} << e);
      updateMovesFlip(grid, discs, e, d);
      adjacencyFlip(grid, mover, e);
      ++count;
      e += kDirectionStep[d];
    } while (grid.squares[e] != mover);
  }
  grid.stones[other] = static_cast<uint8_t>(grid.stones[other] - count);
  grid.stones[mover] = static_cast<uint8_t>(grid.stones[mover] + count + 1);
  updateMovesPut(grid, discs, square);
  assert(count >= 1 && grid.stones[mover] == KVBitCount(discs[mover]) &&
         grid.stones[other] == KVBitCount(discs[other]));
  grid.turn = nextTurn(grid.mobility, mover);
  ++grid.ply;
}

void KVLeafAfter(const Grid& grid, const uint64_t discs[2], uint8_t square, Leaf& leaf) {
  const int mover = grid.turn;
  const int other = 1 - mover;
  const uint8_t flips = colourByte(grid, square, mover);
  Bits flipped = 0;
  for (int d = 0; d < 8; ++d)
    if (flips & (1u << d)) flipped |= flippedAlong(square, d, discs[mover]);
  Discs after;
  after.own[mover] = discs[mover] | flipped | Bits{1} << square;
  after.own[other] = discs[other] & ~flipped;
  after.empty = ~(after.own[BLACK] | after.own[WHITE]);
  const int count = KVBitCount(flipped);
  assert(square < 64 && ((discs[BLACK] | discs[WHITE]) >> square & 1) == 0 && count >= 1);
  assert(grid.stones[mover] == KVBitCount(discs[mover]) && grid.stones[other] == KVBitCount(discs[other]));
  leaf.discs[BLACK] = after.own[BLACK];
  leaf.discs[WHITE] = after.own[WHITE];
  leaf.stones[mover] = static_cast<uint8_t>(grid.stones[mover] + count + 1);
  leaf.stones[other] = static_cast<uint8_t>(grid.stones[other] - count);
  leafCounts(after, leaf.mobility, leaf.frontier);
  leaf.turn = nextTurn(leaf.mobility, mover);
  leaf.ply = static_cast<uint8_t>(grid.ply + 1);
}

uint64_t KVMoveBits(uint64_t own, uint64_t opp) {
  Bits sets[8];
  flipSets({{own, opp}, ~(own | opp)}, 0, sets);
  return sets[0] | sets[1] | sets[2] | sets[3] | sets[4] | sets[5] | sets[6] | sets[7];
}

uint64_t KVFlipBits(uint64_t own, uint64_t opp, int square) {
  Bits flipped = 0;
  for (int d = 0; d < 8; ++d) {
    // The first square along d that is not the opponent's must be our own.
    const Bits beyond = kRays[d][square] & ~opp;
    if (beyond == 0) continue;
    const int nearest = kDirectionStep[d] > 0 ? std::countr_zero(beyond) : 63 - std::countl_zero(beyond);
    if ((own >> nearest) & 1) flipped |= kRays[d][square] & ~(kRays[d][nearest] | Bits{1} << nearest);
  }
  return flipped;
}

void KVLeafOf(const uint64_t discs[2], int colour, Leaf& leaf) {
  const Discs all{{discs[BLACK], discs[WHITE]}, ~(discs[BLACK] | discs[WHITE])};
  leaf.discs[BLACK] = discs[BLACK];
  leaf.discs[WHITE] = discs[WHITE];
  leaf.stones[BLACK] = static_cast<uint8_t>(KVBitCount(discs[BLACK]));
  leaf.stones[WHITE] = static_cast<uint8_t>(KVBitCount(discs[WHITE]));
  leafCounts(all, leaf.mobility, leaf.frontier);
  leaf.ply = static_cast<uint8_t>(leaf.stones[BLACK] + leaf.stones[WHITE] - 4);
  leaf.turn = leaf.mobility[colour] > 0 ? colour : nextTurn(leaf.mobility, colour);
}

int KVFinalMarginOf(uint64_t own, uint64_t opp) { return KVFinalMargin(KVBitCount(own), KVBitCount(opp)); }

int KVFinalMargin(int own, int opponent) {
  const int empties = 64 - own - opponent;
  if (own > opponent) return own - opponent + empties;
  if (own < opponent) return own - opponent - empties;
  return 0;
}

int KVFinalMargin(const Grid& finished, int colour) {
  return KVFinalMargin(finished.stones[colour], finished.stones[1 - colour]);
}
