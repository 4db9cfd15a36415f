// The node frame and the move try shared by the solver's hashed variants (deep
// and eleven), so both follow one set of hash rules.
#pragma once
#include <cassert>

#include "solver_search.h"
#include "solver_state.h"

// The frame of the hashed variants (deep and eleven): the hint first when it is
// in the list of count n, then the list in order without it. A hint's result
// counts when above -1000, any other move's only when strictly better, so ties
// keep the first move found. `tryMove(s, node, alpha, beta)` plays, searches and
// undoes one move; `pass()` answers for a node without a legal move.
template <int Saved, typename Try, typename Pass>
inline int SolverNodeFrame(int* move, int passed, int n, int alpha, int beta, int d, int hint, Try tryMove, Pass pass) {
  // A disc difference d with n empties has n's parity and leaves room for them.
  assert(alpha < beta && n >= 1 && n <= SOLVER_LAST_COUNT && ((d + n) & 1) == 0 && d + n <= 64 && d - n >= -64);
  SavedLines saved;
  SolverSave<Saved>(saved);
  ++Solver().nodeCount;
  int best = -1000;
  bool played = false;
  if (hint >= 0 && SolverInList(n, hint)) {
    const int r = tryMove(hint, SolverNode(n, hint), alpha, beta);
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
      SolverRestore<Saved>(saved);
    }
  }
  for (EmptyNode* node = SolverList(n).head.next; node != nullptr; node = node->next) {
    const int s = node->square;
    if (s == hint) continue;
    const int r = tryMove(s, node, alpha, beta);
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
    if (node->next != nullptr) SolverRestore<Saved>(saved);
  }
  if (!played) return passed ? SolverFinal(d, n) : pass();
  assert(Solver().context->stop || (best >= -64 && best <= 64 && (best & 1) == 0));
  return best;
}

// Tries one move of a hashed node: the result seen by Mover, kIllegal, or
// kStopped. The position reached is looked up first; an entry for the side to
// move there may decide the result or give the child its first move. On a miss
// `missHint(childD)` gives that first move (the deep variant asks the ordering
// search, the eleven variant has none).
template <int Mover, PlayMode Mode, typename MissHint>
inline int SolverHashedTry(int s, EmptyNode* node, int n, int alpha, int beta, int d, MissHint missHint) {
  constexpr int Opp = opponentOf(Mover);
  constexpr uint8_t bit = colourBitAfter(Mover);
  SolverState& st = Solver();
  const uint32_t indexKey = st.board.indexKey, checkKey = st.board.checkKey;
  const int flips = SolverPlay<Mover, Mode>(s);
  if (flips == 0) return kIllegal;
  const int childD = -(d + 2 * flips + 1);
  const SolverChildEntry entry = SolverProbeChild<bit>(alpha, beta);
  const int childHint = entry.found ? entry.hint : missHint(childD);
  // A stop within the ordering search leaves its moves on the board: nothing is
  // searched on it, and the callers return without looking at it again.
  if (st.context->stop) return kStopped;
  int r = entry.score;
  uint8_t storeMove = entry.move;
  if (!entry.decided) {
    SolverRemoveBelow(node);
    int childMove = 255;
    r = -SolveChild<Opp>(n, &childMove, -beta, -alpha, childD, childHint);
    SolverPutBackBelow(node);
    storeMove = static_cast<uint8_t>(childMove);
  }
  if (st.context->stop) return kStopped;
  if (!(entry.flags & HASH_EXACT)) {
    const uint8_t stored = SolverHashValue(r);
    uint8_t kind = HASH_EXACT;
    if (r <= alpha)
      kind = (entry.flags & HASH_LOWER) && entry.value == stored ? HASH_EXACT : HASH_UPPER;
    else if (r >= beta)
      kind = (entry.flags & HASH_UPPER) && entry.value == stored ? HASH_EXACT : HASH_LOWER;
    SolverStore(storeMove, static_cast<uint8_t>(bit | kind), stored, static_cast<uint8_t>(n));
  }
  st.board.indexKey = indexKey;
  st.board.checkKey = checkKey;
  return r;
}
