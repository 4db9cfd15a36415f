// The shallow solvers, where nodes are many and cheap: the eleven variant keeps
// the hash table but not the regions or the ordering search; the middle variant
// drops the table too; the small variant walks the main list only and scores the
// last empty square without playing it. The middle and small variants run on
// bitboards taken from the board at their entry (see below), which changes no
// node, move or count: profiles showed 90% of the solve time in their moves on
// the line values.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "bits.h"
#include "solver_node.h"
#include "solver_search.h"
#include "solver_state.h"

namespace {

// Tries one move of an eleven node: no ordering search on a table miss.
template <int Mover>
inline int ElevenTry(int s, EmptyNode* node, int n, int alpha, int beta, int d) {
  return SolverHashedTry<Mover, PlayMode::Keyed>(s, node, n, alpha, beta, d, [](int) { return 255; });
}

}  // namespace

template <int Mover>
int SolveEleven(int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  return SolverNodeFrame<SOLVER_LINES>(
      move, passed, n, alpha, beta, d, hint,
      [n, d](int s, EmptyNode* node, int a, int b) { return ElevenTry<Mover>(s, node, n, a, b, d); },
      [&] {
        int scratch = 255;
        return -SolveEleven<opponentOf(Mover)>(&scratch, 1, n, -beta, -alpha, -d, hint);
      });
}

namespace {

// The small variant runs on two bitboards (the mover's and the opponent's discs)
// taken from the rows of the solver board at its entry. Its nodes, move order,
// results and counts are those of the list-and-line version: it walks the main
// list's squares in order, skips the occupied ones, and the last square's flips
// decide the leaf. The board's lines are left untouched. Measured: every node
// count kept, fforum 1-19 about 40% faster, and with the line-lookup flips and
// the middle variant on bitboards too, fforum 20-39 at about 31 million nodes per
// second against 17 million before.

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
constexpr std::array<uint64_t, 64> kNeighbours = BuildNeighbours();

// Row value (base 3, digit 2 Black, 0 White) to the row's Black byte | White byte << 8.
constexpr std::array<uint16_t, 6561> BuildRowBits() {
  std::array<uint16_t, 6561> bits{};
  for (int v = 0; v < 6561; ++v) {
    int black = 0, white = 0;
    for (int k = 0, x = v; k < 8; ++k, x /= 3) {
      if (x % 3 == 2) black |= 1 << k;
      if (x % 3 == 0) white |= 1 << k;
    }
    bits[static_cast<size_t>(v)] = static_cast<uint16_t>(black | white << 8);
  }
  return bits;
}
constexpr std::array<uint16_t, 6561> kRowBits = BuildRowBits();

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
constexpr LineTables kLines = BuildLineTables();

// The discs of o that p flips by playing the empty square s: per line through s,
// the line's discs as bytes, the run ends held by p, and the squares between.
inline uint64_t Flips(int s, uint64_t p, uint64_t o) {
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
inline int LastFlipCount(int s, uint64_t p) {
  const int r = s >> 3, c = s & 7;
  const unsigned row = static_cast<unsigned>(p >> (8 * r)) & 0xFF;
  const unsigned column = KVColumnByte(p, c);
  const unsigned d9 = static_cast<unsigned>(((p & kLines.diagonal9[s]) * KV_FILE_A) >> 56);
  const unsigned d7 = static_cast<unsigned>(((p & kLines.diagonal7[s]) * KV_FILE_A) >> 56);
  return kLines.lastCount[c][row] + kLines.lastCount[r][column] + kLines.lastCount[c][d9] + kLines.lastCount[c][d7];
}

// The nodes below the middle and small variants' entry know the disc difference
// from the board, so they carry only `offset`, the caller's difference d less
// the board's (0 in the solver's own calls), which changes sign with the side to
// move; no move has to count its flips.
inline int DiscDifference(uint64_t p, uint64_t o, int offset) { return KVBitCount(p) - KVBitCount(o) + offset; }

// The last empty square s, p to move: one leaf.
inline int LastSquare(uint64_t p, uint64_t o, int s, int offset) {
  ++Solver().leafCount;
  const int d = 2 * KVBitCount(p) - 63 + offset;  // 63 discs on the board
  const int own = LastFlipCount(s, p);
  if (own > 0) return d + 2 * own + 1;
  const int other = LastFlipCount(s, o);
  if (other > 0) return d - 2 * other - 1;
  return d > 0 ? d + 1 : d - 1;
}

// Two empty squares a, b in list order: the node and its two leaves. The nodes
// below the small variant's first report no move, and a pass is known at
// compile time.
template <bool Passed>
int TwoSquares(uint64_t p, uint64_t o, int a, int b, int alpha, int beta, int offset) {
  ++Solver().nodeCount;
  int best = -1000;
  bool played = false;
  for (int i = 0; i < 2; ++i) {
    const int s = i == 0 ? a : b;
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    const int r = -LastSquare(o & ~flips, p | flips | uint64_t{1} << s, i == 0 ? b : a, -offset);
    if (r > best) {
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
  }
  if (!played) {
    if constexpr (Passed)
      return SolverFinal(DiscDifference(p, o, offset), 2);
    else
      return -TwoSquares<true>(o, p, a, b, -beta, -alpha, -offset);
  }
  return best;
}

// Three empty squares a, b, c in list order. The only caller of the node of two
// squares, so that it is compiled into this one.
int ThreeSquares(uint64_t p, uint64_t o, int a, int b, int c, int passed, int alpha, int beta, int offset) {
  ++Solver().nodeCount;
  int best = -1000;
  bool played = false;
  const int squares[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const int s = squares[i];
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    const int r = -TwoSquares<false>(o & ~flips, p | flips | uint64_t{1} << s, i == 0 ? b : a, i == 2 ? b : c, -beta,
                                     -alpha, -offset);
    if (r > best) {
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
  }
  if (!played) {
    if (passed) return SolverFinal(DiscDifference(p, o, offset), 3);
    return -ThreeSquares(o, p, a, b, c, 1, -beta, -alpha, -offset);
  }
  return best;
}

// Two or more empty squares, in the main list's order: the small variant's
// first node, which reports its move, and the nodes of four or more below it.
int SmallNode(uint64_t p, uint64_t o, const uint8_t (&squares)[8], int n, int* move, int passed, int alpha, int beta,
              int offset) {
  assert((p & o) == 0 && n >= 2 && n <= 8 && alpha < beta);
  ++Solver().nodeCount;
  int best = -1000;
  bool played = false;
  // The squares but the i-th: moving on to i + 1 changes one slot only. Every
  // list here is an array of eight, so the first copy has a fixed size.
  uint8_t rest[8] = {};
  std::copy_n(squares + 1, 7, rest);
  for (int i = 0; i < n; ++i) {
    const int s = squares[i];
    if (i > 0) rest[i - 1] = squares[i - 1];
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    const uint64_t childP = o & ~flips, childO = p | flips | uint64_t{1} << s;
    int r;
    if (n == 4) {
      r = -ThreeSquares(childP, childO, rest[0], rest[1], rest[2], 0, -beta, -alpha, -offset);
    } else if (n > 4) {
      int scratch = 255;
      r = -SmallNode(childP, childO, rest, n - 1, &scratch, 0, -beta, -alpha, -offset);
    } else if (n == 3) {
      int scratch = 255;
      r = -SmallNode(childP, childO, rest, 2, &scratch, 0, -beta, -alpha, -offset);
    } else {
      r = -LastSquare(childP, childO, rest[0], -offset);
    }
    if (r > best) {
      *move = s;
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
  }
  if (!played) {
    if (passed) return SolverFinal(DiscDifference(p, o, offset), n);
    int scratch = 255;
    return -SmallNode(o, p, squares, n, &scratch, 1, -beta, -alpha, -offset);
  }
  return best;
}

int SmallKernel(uint64_t p, uint64_t o, const uint8_t (&squares)[8], int n, int* move, int passed, int alpha, int beta,
                int offset) {
  if (n >= 2) return SmallNode(p, o, squares, n, move, passed, alpha, beta, offset);
  *move = squares[0];
  return LastSquare(p, o, squares[0], offset);
}

// The middle variant on bitboards too: each count's list order of the empty
// squares at its entry (counts 6..10, 6 being the main list) stands in for the
// lists, whose squares are exactly the empty ones at a node of their count; so
// a hint is in the list when its square is empty. Nodes, order and counts are
// those of the list-and-line version.
struct MiddleOrders {
  uint8_t squares[5][10];  // by count - 6
  int count[5];
};

int MiddleNode(uint64_t p, uint64_t o, const MiddleOrders& orders, int n, int* move, int passed, int alpha, int beta,
               int offset, int hint) {
  assert((p & o) == 0 && n >= 1 && n <= 10 && alpha < beta);
  ++Solver().nodeCount;
  const uint64_t empty = ~(p | o);
  int best = -1000;
  bool played = false;
  // The result of the move on s, or kIllegal.
  auto play = [&](int s) {
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) return kIllegal;
    played = true;
    const uint64_t childP = o & ~flips, childO = p | flips | uint64_t{1} << s;
    int scratch = 255;
    if (n >= 8) return -MiddleNode(childP, childO, orders, n - 1, &scratch, 0, -beta, -alpha, -offset, -1);
    const uint64_t childEmpty = ~(childP | childO);
    uint8_t rest[8] = {};
    int k = 0;
    for (int i = 0; i < orders.count[0]; ++i)
      if (childEmpty >> orders.squares[0][i] & 1) rest[k++] = orders.squares[0][i];
    return -SmallKernel(childP, childO, rest, k, &scratch, 0, -beta, -alpha, -offset);
  };
  if (hint >= 0 && hint < 64 && (empty >> hint & 1)) {
    const int r = play(hint);
    if (r != kIllegal && r > -1000) {
      *move = hint;
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
  }
  const int index = n - SOLVER_FIRST_COUNT;
  for (int i = 0; i < orders.count[index]; ++i) {
    const int s = orders.squares[index][i];
    if (s == hint || !(empty >> s & 1)) continue;
    const int r = play(s);
    if (r == kIllegal) continue;
    if (r > best) {
      *move = s;
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
  }
  if (!played) {
    if (passed) return SolverFinal(DiscDifference(p, o, offset), n);
    int scratch = 255;
    return -MiddleNode(o, p, orders, n, &scratch, 1, -beta, -alpha, -offset, hint);
  }
  return best;
}

// The two colours' discs from the board's rows.
void BoardBits(uint64_t& black, uint64_t& white) {
  const int32_t* lines = Solver().board.lines;
  black = white = 0;
  for (int r = 0; r < 8; ++r) {
    const uint16_t bits = kRowBits[static_cast<size_t>(lines[r])];
    black |= static_cast<uint64_t>(bits & 0xFF) << (8 * r);
    white |= static_cast<uint64_t>(bits >> 8) << (8 * r);
  }
}

}  // namespace

template <int Mover>
int SolveMiddle(int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  uint64_t black, white;
  BoardBits(black, white);
  MiddleOrders orders;
  for (int k = SOLVER_FIRST_COUNT; k <= n && k <= 10; ++k) {
    int& count = orders.count[k - SOLVER_FIRST_COUNT];
    count = 0;
    for (const EmptyNode* node = SolverList(k).head.next; node != nullptr && count < 10; node = node->next)
      orders.squares[k - SOLVER_FIRST_COUNT][count++] = static_cast<uint8_t>(node->square);
  }
  const uint64_t p = Mover == SOLVER_BLACK ? black : white, o = Mover == SOLVER_BLACK ? white : black;
  return MiddleNode(p, o, orders, n, move, passed, alpha, beta, d - DiscDifference(p, o, 0), hint);
}

template <int Mover>
int SolveSmall(int* move, int passed, int n, int alpha, int beta, int d) {
  uint64_t black, white;
  BoardBits(black, white);
  // The main list holds exactly the n empty squares here.
  uint8_t squares[8] = {};
  int count = 0;
  for (const EmptyNode* node = Solver().board.lists[0].head.next; node != nullptr && count < 8; node = node->next)
    squares[count++] = static_cast<uint8_t>(node->square);
  if (n > count) n = count;
  const uint64_t p = Mover == SOLVER_BLACK ? black : white, o = Mover == SOLVER_BLACK ? white : black;
  return SmallKernel(p, o, squares, n, move, passed, alpha, beta, d - DiscDifference(p, o, 0));
}

template int SolveEleven<SOLVER_WHITE>(int*, int, int, int, int, int, int);
template int SolveEleven<SOLVER_BLACK>(int*, int, int, int, int, int, int);
template int SolveMiddle<SOLVER_WHITE>(int*, int, int, int, int, int, int);
template int SolveMiddle<SOLVER_BLACK>(int*, int, int, int, int, int, int);
template int SolveSmall<SOLVER_WHITE>(int*, int, int, int, int, int);
template int SolveSmall<SOLVER_BLACK>(int*, int, int, int, int, int);

int KVSolveEleven(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  return mover == SOLVER_BLACK ? SolveEleven<SOLVER_BLACK>(move, passed, n, alpha, beta, d, hint)
                               : SolveEleven<SOLVER_WHITE>(move, passed, n, alpha, beta, d, hint);
}

int KVSolveMiddle(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  return mover == SOLVER_BLACK ? SolveMiddle<SOLVER_BLACK>(move, passed, n, alpha, beta, d, hint)
                               : SolveMiddle<SOLVER_WHITE>(move, passed, n, alpha, beta, d, hint);
}

int KVSolveSmall(int mover, int* move, int passed, int n, int alpha, int beta, int d) {
  return mover == SOLVER_BLACK ? SolveSmall<SOLVER_BLACK>(move, passed, n, alpha, beta, d)
                               : SolveSmall<SOLVER_WHITE>(move, passed, n, alpha, beta, d);
}
