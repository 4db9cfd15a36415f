// The nodes of the shallow solvers' kernel, written once for every kernel. Each
// kernel's file defines Flips(s, p, o), LastFlipCount(s, p) and BitCount(x) in
// an unnamed namespace and then includes this file, whose nodes join that
// namespace: every kernel compiles them with its own flips inlined and for its
// own instructions. (A file that compiles them for an instruction set of its own
// includes the headers below before it switches, so that nothing shared with
// the other files is compiled for that set.)
//
// The small variant runs on two bitboards (the mover's and the opponent's discs)
// taken from the rows of the solver board at its entry. Its nodes, move order,
// results and counts are those of the list-and-line version: it walks the main
// list's squares in order, skips the occupied ones, and the last square's flips
// decide the leaf. The board's lines are left untouched. Measured: every node
// count kept, fforum 1-19 about 40% faster, and with the line-lookup flips and
// the middle variant on bitboards too, fforum 20-39 at about 31 million nodes per
// second against 17 million before.
//
// No include guard: included once by each kernel's file.
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "solver_kernel.h"
#include "solver_state.h"

namespace {

// The nodes below the middle and small variants' entry know the disc difference
// from the board, so they carry only `offset`, the caller's difference d less
// the board's (0 in the solver's own calls), which changes sign with the side to
// move; no move has to count its flips.
inline int DiscDifference(uint64_t p, uint64_t o, int offset) { return BitCount(p) - BitCount(o) + offset; }

// The last empty square s, p to move: one leaf.
inline int LastSquare(uint64_t p, uint64_t o, int s, int offset) {
  ++Solver().leafCount;
  const int d = 2 * BitCount(p) - 63 + offset;  // 63 discs on the board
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

// N (two or more) empty squares, in the main list's order: the small
// variant's first node, which reports its move, and the nodes of four or more
// below it. N is known at compile time, so no node tests it.
template <int N>
int SmallNode(uint64_t p, uint64_t o, const uint8_t (&squares)[8], int* move, int passed, int alpha, int beta,
              int offset) {
  static_assert(N >= 2 && N <= 8);
  assert((p & o) == 0 && alpha < beta);
  ++Solver().nodeCount;
  int best = -1000;
  bool played = false;
  // The squares but the i-th: moving on to i + 1 changes one slot only. Every
  // list here is an array of eight, so the first copy has a fixed size.
  uint8_t rest[8] = {};
  std::copy_n(squares + 1, 7, rest);
  for (int i = 0; i < N; ++i) {
    const int s = squares[i];
    if (i > 0) rest[i - 1] = squares[i - 1];
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    const uint64_t childP = o & ~flips, childO = p | flips | uint64_t{1} << s;
    int r;
    if constexpr (N == 4) {
      r = -ThreeSquares(childP, childO, rest[0], rest[1], rest[2], 0, -beta, -alpha, -offset);
    } else if constexpr (N == 2) {
      r = -LastSquare(childP, childO, rest[0], -offset);
    } else {
      int scratch = 255;
      r = -SmallNode<N - 1>(childP, childO, rest, &scratch, 0, -beta, -alpha, -offset);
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
    if (passed) return SolverFinal(DiscDifference(p, o, offset), N);
    int scratch = 255;
    return -SmallNode<N>(o, p, squares, &scratch, 1, -beta, -alpha, -offset);
  }
  return best;
}

int SmallKernel(uint64_t p, uint64_t o, const uint8_t (&squares)[8], int n, int* move, int passed, int alpha, int beta,
                int offset) {
  assert(n >= 1 && n <= 8);
  switch (n) {
    case 1:
      *move = squares[0];
      return LastSquare(p, o, squares[0], offset);
    case 2:
      return SmallNode<2>(p, o, squares, move, passed, alpha, beta, offset);
    case 3:
      return SmallNode<3>(p, o, squares, move, passed, alpha, beta, offset);
    case 4:
      return SmallNode<4>(p, o, squares, move, passed, alpha, beta, offset);
    case 5:
      return SmallNode<5>(p, o, squares, move, passed, alpha, beta, offset);
    case 6:
      return SmallNode<6>(p, o, squares, move, passed, alpha, beta, offset);
    case 7:
      return SmallNode<7>(p, o, squares, move, passed, alpha, beta, offset);
    default:
      return SmallNode<8>(p, o, squares, move, passed, alpha, beta, offset);
  }
}

// The middle variant on bitboards too: each count's list order of the empty
// squares at its entry stands in for the lists, whose squares are exactly the
// empty ones at a node of their count; so a hint is in the list when its square
// is empty. Nodes, order and counts are those of the list-and-line version.
int MiddleNode(uint64_t p, uint64_t o, const MiddleOrders& orders, int n, int* move, int passed, int alpha, int beta,
               int offset, int hint);

// The result of p's move on s in a middle node of n empties, or kIllegal.
inline int MiddleTry(uint64_t p, uint64_t o, const MiddleOrders& orders, int n, int s, int alpha, int beta,
                     int offset) {
  const uint64_t flips = Flips(s, p, o);
  if (flips == 0) return kIllegal;
  const uint64_t childP = o & ~flips, childO = p | flips | uint64_t{1} << s;
  int scratch = 255;
  if (n >= 8) return -MiddleNode(childP, childO, orders, n - 1, &scratch, 0, -beta, -alpha, -offset, -1);
  const uint64_t childEmpty = ~(childP | childO);
  uint8_t rest[8] = {};
  int k = 0;
  // Without a branch: each square is written and kept when empty (the child
  // has at most 6 empty squares, so k stays within the list).
  for (int i = 0; i < orders.count[0]; ++i) {
    const int q = orders.squares[0][i];
    rest[k] = static_cast<uint8_t>(q);
    k += static_cast<int>(childEmpty >> q & 1);
  }
  assert(k == n - 1);
  return -SmallKernel(childP, childO, rest, k, &scratch, 0, -beta, -alpha, -offset);
}

int MiddleNode(uint64_t p, uint64_t o, const MiddleOrders& orders, int n, int* move, int passed, int alpha, int beta,
               int offset, int hint) {
  assert((p & o) == 0 && n >= 1 && n <= 10 && alpha < beta);
  ++Solver().nodeCount;
  const uint64_t empty = ~(p | o);
  int best = -1000;
  bool played = false;
  if (hint >= 0 && hint < 64 && (empty >> hint & 1)) {
    const int r = MiddleTry(p, o, orders, n, hint, alpha, beta, offset);
    if (r != kIllegal) {
      played = true;
      if (r > -1000) {
        *move = hint;
        best = r;
        if (r > alpha) {
          alpha = r;
          if (r >= beta) return r;
        }
      }
    }
  }
  const int index = n - SOLVER_FIRST_COUNT;
  for (int i = 0; i < orders.count[index]; ++i) {
    const int s = orders.squares[index][i];
    if (s == hint || !(empty >> s & 1)) continue;
    const int r = MiddleTry(p, o, orders, n, s, alpha, beta, offset);
    if (r == kIllegal) continue;
    played = true;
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

}  // namespace
