// The shallow solvers, where nodes are many and cheap: the eleven variant keeps
// the hash table but not the regions or the ordering search; the middle variant
// drops the table too; the small variant walks the main list only and scores the
// last empty square without playing it. The middle and small variants run on
// bitboards taken from the board at their entry (see below), which changes no
// node, move or count: profiles showed 90% of the solve time in their moves on
// the line values. Those two run on the kernel the processor suits best
// (solver_kernel.h).
#include <array>
#include <cstdint>

#include "bits.h"
#include "solver_kernel.h"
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

// The kernel's nodes carry the caller's disc difference less the board's.
int DiscDifference(uint64_t p, uint64_t o) { return KVBitCount(p) - KVBitCount(o); }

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
  return SolverActiveKernel().middle(p, o, orders, n, move, passed, alpha, beta, d - DiscDifference(p, o), hint);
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
  return SolverActiveKernel().small(p, o, squares, n, move, passed, alpha, beta, d - DiscDifference(p, o));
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
