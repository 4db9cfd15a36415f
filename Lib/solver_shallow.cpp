// The shallow solvers, where nodes are many and cheap: the eleven variant keeps
// the hash table but not the regions or the ordering search; the middle variant
// drops the table too; the small variant walks the main list only and scores the
// last empty square with four table lookups instead of a move.
#include <array>
#include <cstdint>

#include "solver_search.h"
#include "solver_state.h"

namespace {

constexpr int kIllegal = -100000;
constexpr int kStopped = -100001;

template <int Mover>
inline int ElevenTry(int s, EmptyNode* node, int n, int alpha, int beta, int d) {
  constexpr int Opp = opponentOf(Mover);
  constexpr uint8_t bit = colourBitAfter(Mover);
  SolverState& st = gSolver;
  const uint32_t indexKey = st.board.indexKey, checkKey = st.board.checkKey;
  const int flips = SolverPlay<Mover, PlayMode::Keyed>(s);
  if (flips == 0) return kIllegal;
  uint8_t hashMove = 255, flags = 0, value = 0;
  int childHint = 255;
  int r = 0;
  uint8_t storeMove = 255;
  bool decided = false;
  if (SolverProbe(hashMove, flags, value)) {
    if ((flags & bit) == 0) {
      flags = 0;
    } else if (flags & HASH_MOVE_ONLY) {
      flags = 0;
      childHint = hashMove;
    } else {
      const int stored = SolverHashScore(value);
      if (((flags & HASH_UPPER) && stored <= alpha) || ((flags & HASH_LOWER) && stored >= beta) ||
          (flags & HASH_EXACT)) {
        ++st.nodeCount;
        r = stored;
        storeMove = hashMove;
        decided = true;
      } else {
        childHint = hashMove;
      }
    }
  }
  if (!decided) {
    SolverRemoveBelow(node);
    int childMove = 255;
    r = -SolveChild<Opp>(n, &childMove, -beta, -alpha, -(d + 2 * flips + 1), childHint);
    SolverPutBackBelow(node);
    storeMove = static_cast<uint8_t>(childMove);
  }
  if (st.context->stop) return kStopped;
  if (!(flags & HASH_EXACT)) {
    const uint8_t stored = SolverHashValue(r);
    uint8_t kind = HASH_EXACT;
    if (r <= alpha)
      kind = (flags & HASH_LOWER) && value == stored ? HASH_EXACT : HASH_UPPER;
    else if (r >= beta)
      kind = (flags & HASH_UPPER) && value == stored ? HASH_EXACT : HASH_LOWER;
    SolverStore(storeMove, static_cast<uint8_t>(bit | kind), stored, static_cast<uint8_t>(n));
  }
  st.board.indexKey = indexKey;
  st.board.checkKey = checkKey;
  return r;
}

}  // namespace

template <int Mover>
int SolveEleven(int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  SavedLines saved;
  SolverSave<SOLVER_LINES>(saved);
  ++gSolver.nodeCount;
  int best = -1000;
  bool played = false;
  if (hint >= 0 && SolverInList(n, hint)) {
    const int r = ElevenTry<Mover>(hint, SolverNode(n, hint), n, alpha, beta, d);
    if (r != kIllegal) {
      played = true;
      if (r == kStopped) return -1000;
      if (r > -1000) {
        *move = hint;
        best = r;
        if (r > alpha) {
          alpha = r;
          if (r >= beta) return r;
        }
      }
      SolverRestore<SOLVER_LINES>(saved);
    }
  }
  for (EmptyNode* node = SolverList(n).head.next; node != nullptr; node = node->next) {
    const int s = node->square;
    if (s == hint) continue;
    const int r = ElevenTry<Mover>(s, node, n, alpha, beta, d);
    if (r == kIllegal) continue;
    played = true;
    if (r == kStopped) return best;
    if (r > best) {
      *move = s;
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
    if (node->next != nullptr) SolverRestore<SOLVER_LINES>(saved);
  }
  if (!played) {
    if (passed) return SolverFinal(d, n);
    int scratch = 255;
    return -SolveEleven<opponentOf(Mover)>(&scratch, 1, n, -beta, -alpha, -d, hint);
  }
  return best;
}

template <int Mover>
int SolveMiddle(int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  constexpr int Opp = opponentOf(Mover);
  SavedLines saved;
  SolverSave<SOLVER_LINES>(saved);
  ++gSolver.nodeCount;
  int best = -1000;
  bool played = false;
  if (hint >= 0 && SolverInList(n, hint)) {
    const int flips = SolverPlay<Mover, PlayMode::Light>(hint);
    if (flips != 0) {
      played = true;
      EmptyNode* node = SolverNode(n, hint);
      SolverRemoveBelow(node);
      int childMove = 255;
      const int r = -SolveChild<Opp>(n, &childMove, -beta, -alpha, -(d + 2 * flips + 1), -1);
      SolverPutBackBelow(node);
      if (r > -1000) {
        *move = hint;
        best = r;
        if (r > alpha) {
          alpha = r;
          if (r >= beta) return r;
        }
      }
      SolverRestore<SOLVER_LINES>(saved);
    }
  }
  for (EmptyNode* node = SolverList(n).head.next; node != nullptr; node = node->next) {
    const int s = node->square;
    if (s == hint) continue;
    const int flips = SolverPlay<Mover, PlayMode::Light>(s);
    if (flips == 0) continue;
    played = true;
    SolverRemoveBelow(node);
    int childMove = 255;
    const int r = -SolveChild<Opp>(n, &childMove, -beta, -alpha, -(d + 2 * flips + 1), -1);
    SolverPutBackBelow(node);
    if (r > best) {
      *move = s;
      best = r;
      if (r > alpha) {
        alpha = r;
        if (r >= beta) return r;
      }
    }
    if (node->next != nullptr) SolverRestore<SOLVER_LINES>(saved);
  }
  if (!played) {
    if (passed) return SolverFinal(d, n);
    int scratch = 255;
    return -SolveMiddle<Opp>(&scratch, 1, n, -beta, -alpha, -d, hint);
  }
  return best;
}

namespace {

// The small variant runs on two bitboards (the mover's and the opponent's discs)
// taken from the rows of the solver board at its entry. Its nodes, move order,
// results and counts are those of the list-and-line version: it walks the main
// list's squares in order, skips the occupied ones, and the last square's flips
// decide the leaf. The board's lines are left untouched. This kept every node
// count and made fforum 1-19 about 40% faster (the line version spent 90% of the
// time in the small variant's moves).

constexpr int kUpSteps[4] = {1, 7, 8, 9};  // bit index increases along these

struct Rays {
  uint64_t up[64][4];
  uint64_t down[64][4];
};

constexpr Rays BuildRays() {
  Rays rays{};
  const int dc[4] = {1, -1, 0, 1};  // column change for +1, +7, +8, +9
  for (int s = 0; s < 64; ++s)
    for (int k = 0; k < 4; ++k) {
      const int dr = kUpSteps[k] == 1 ? 0 : 1;
      for (int sign = 1; sign >= -1; sign -= 2) {
        uint64_t ray = 0;
        int r = s / 8 + sign * dr, c = s % 8 + sign * dc[k];
        while (r >= 0 && r < 8 && c >= 0 && c < 8) {
          ray |= uint64_t{1} << (r * 8 + c);
          r += sign * dr;
          c += sign * dc[k];
        }
        (sign > 0 ? rays.up : rays.down)[s][k] = ray;
      }
    }
  return rays;
}
constexpr Rays kRays = BuildRays();

// The squares next to each square: a move needs an opponent's disc among them.
constexpr std::array<uint64_t, 64> BuildNeighbours() {
  std::array<uint64_t, 64> next{};
  for (int s = 0; s < 64; ++s)
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int r = s / 8 + dr, c = s % 8 + dc;
        if ((dr != 0 || dc != 0) && r >= 0 && r < 8 && c >= 0 && c < 8) next[static_cast<size_t>(s)] |= uint64_t{1} << (r * 8 + c);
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

inline int BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

inline int HighestBit(uint64_t x) { return 63 - __builtin_clzll(x); }

// The discs of o that p flips by playing the empty square s; branch-free.
inline uint64_t Flips(int s, uint64_t p, uint64_t o) {
  if ((kNeighbours[static_cast<size_t>(s)] & o) == 0) return 0;
  uint64_t flips = 0;
  for (int k = 0; k < 4; ++k) {
    // Towards higher squares the nearest square that is not o's is the lowest bit.
    const uint64_t ray = kRays.up[s][k];
    const uint64_t x = ray & ~o;
    const uint64_t mine = x & (0 - x) & p;
    flips |= (mine - static_cast<uint64_t>(mine != 0)) & ray;
  }
  for (int k = 0; k < 4; ++k) {
    // Towards lower squares it is the highest bit; bit 0 stands in when there is
    // none, and is never p's inside such a ray.
    const uint64_t ray = kRays.down[s][k];
    const uint64_t x = (ray & ~o) | 1;
    const uint64_t mine = (uint64_t{1} << HighestBit(x)) & p & ray;
    flips |= ray & ~((mine << 1) - 1);
  }
  return flips;
}

struct SmallSquares {
  int count;
  uint8_t squares[8];  // the main list's squares in order
};

// The last empty square s, p to move: one leaf.
inline int LastSquare(uint64_t p, uint64_t o, int s, int d) {
  ++gSolver.leafCount;
  const int own = BitCount(Flips(s, p, o));
  if (own > 0) return d + 2 * own + 1;
  const int other = BitCount(Flips(s, o, p));
  if (other > 0) return d - 2 * other - 1;
  return d > 0 ? d + 1 : d - 1;
}

// Two empty squares a, b in list order: the node and its two leaves.
int TwoSquares(uint64_t p, uint64_t o, int a, int b, int* move, int passed, int alpha, int beta, int d) {
  ++gSolver.nodeCount;
  int best = -1000;
  bool played = false;
  for (int i = 0; i < 2; ++i) {
    const int s = i == 0 ? a : b;
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    const int r = -LastSquare(o & ~flips, p | flips | uint64_t{1} << s, i == 0 ? b : a,
                              -(d + 2 * BitCount(flips) + 1));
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
    if (passed) return SolverFinal(d, 2);
    int scratch = 255;
    return -TwoSquares(o, p, a, b, &scratch, 1, -beta, -alpha, -d);
  }
  return best;
}

int SmallKernel(uint64_t p, uint64_t o, const SmallSquares& list, int* move, int passed, int n, int alpha,
                int beta, int d) {
  const uint64_t empty = ~(p | o);
  if (n <= 2) {
    int found[2] = {0, 0}, k = 0;
    for (int i = 0; i < list.count && k < n; ++i)
      if (empty >> list.squares[i] & 1) found[k++] = list.squares[i];
    if (n == 2) return TwoSquares(p, o, found[0], found[1], move, passed, alpha, beta, d);
    *move = found[0];
    return LastSquare(p, o, found[0], d);
  }
  ++gSolver.nodeCount;
  int best = -1000;
  bool played = false;
  for (int i = 0; i < list.count; ++i) {
    const int s = list.squares[i];
    if (!(empty >> s & 1)) continue;
    const uint64_t flips = Flips(s, p, o);
    if (flips == 0) continue;
    played = true;
    int scratch = 255;
    const int r = -SmallKernel(o & ~flips, p | flips | uint64_t{1} << s, list, &scratch, 0, n - 1, -beta, -alpha,
                               -(d + 2 * BitCount(flips) + 1));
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
    if (passed) return SolverFinal(d, n);
    int scratch = 255;
    return -SmallKernel(o, p, list, &scratch, 1, n, -beta, -alpha, -d);
  }
  return best;
}

}  // namespace

template <int Mover>
int SolveSmall(int* move, int passed, int n, int alpha, int beta, int d) {
  const int32_t* lines = gSolver.board.lines;
  uint64_t black = 0, white = 0;
  for (int r = 0; r < 8; ++r) {
    const uint16_t bits = kRowBits[static_cast<size_t>(lines[r])];
    black |= static_cast<uint64_t>(bits & 0xFF) << (8 * r);
    white |= static_cast<uint64_t>(bits >> 8) << (8 * r);
  }
  SmallSquares list{0, {}};
  for (const EmptyNode* node = gSolver.board.lists[0].head.next; node != nullptr && list.count < 8; node = node->next)
    list.squares[list.count++] = static_cast<uint8_t>(node->square);
  return Mover == SOLVER_BLACK ? SmallKernel(black, white, list, move, passed, n, alpha, beta, d)
                               : SmallKernel(white, black, list, move, passed, n, alpha, beta, d);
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
