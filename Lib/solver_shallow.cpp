// The shallow solvers, where nodes are many and cheap: the eleven variant keeps
// the hash table but not the regions or the ordering search; the middle variant
// drops the table too; the small variant walks the main list only and scores the
// last empty square with four table lookups instead of a move.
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

template <int Mover>
int SolveSmall(int* move, int passed, int n, int alpha, int beta, int d) {
  constexpr int Opp = opponentOf(Mover);
  SolverState& st = gSolver;
  EmptyList& main = st.board.lists[0];
  if (n == 1) {
    ++st.leafCount;
    const int s = main.head.next->square;
    *move = s;
    const int own = SolverFlipCount(SolverLastSum<Mover>(s));
    if (own > 0) return d + 2 * own + 1;
    const int other = SolverFlipCount(SolverLastSum<Opp>(s));
    if (other > 0) return d - 2 * other - 1;
    return d > 0 ? d + 1 : d - 1;
  }
  SavedLines saved;
  SolverSave<SOLVER_LINES>(saved);
  ++st.nodeCount;
  int best = -1000;
  bool played = false;
  for (EmptyNode* node = main.head.next; node != nullptr; node = node->next) {
    const int s = node->square;
    const int flips = SolverPlay<Mover, PlayMode::Light>(s);
    if (flips == 0) continue;
    played = true;
    node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    int scratch = 255;
    const int r = -SolveSmall<Opp>(&scratch, 0, n - 1, -beta, -alpha, -(d + 2 * flips + 1));
    node->prev->next = node;
    if (node->next != nullptr) node->next->prev = node;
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
    return -SolveSmall<Opp>(&scratch, 1, n, -beta, -alpha, -d);
  }
  return best;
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
