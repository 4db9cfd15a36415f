// The ordering search and its evaluation. The evaluation reads 34 table entries
// straight off the line and region values the solver board already holds; a
// library that is missing points at a table of zeros, so its terms count 0 and
// the hot path needs no test.
#include "kveorder.h"

#include <cassert>

#include "errors.h"
#include "patterns.h"
#include "solver_search.h"
#include "solver_state.h"

namespace {

// Indexes shared by orderTables, kOrderLibs and kOrderWeights, so the three must keep the same
// order.
enum { CORNER, EDGE, PRE1, PRE2, PRE3, DIAG8, DIAG7, DIAG6, DIAG5 };

// 3^11 entries, one for each index of the largest library (11 squares), so it can stand in for a
// smaller one too.
const int8_t kZeroTable[177147] = {};

}  // namespace

void KVLoadOrderLibs(ThinkContext& context) {
  (void)context;  // the pattern loader needs no context
  // A failure does not end the loop. KVOrderEval reads all nine pointers without a test, so each
  // index must get a table.
  for (int i = 0; i < kOrderLibCount; ++i) {
    const int8_t* tables[60] = {};
    PatternLib* lib = nullptr;
    ErrorCode code = KVLoadPatternLib(kOrderLibs[i].name, tables, &lib);
    // Another size would be read out of bounds or with the wrong digit weights.
    if (code == KV_OK && (lib == nullptr || lib->Size != kOrderLibs[i].squares)) code = KV_ERR_BAD_PATTERN;
    if (code != KV_OK) KVErrorReport("Lib/kveorder", kOrderLibs[i].line, code);
    Solver().orderTables[i] = code == KV_OK && tables[0] != nullptr ? tables[0] : kZeroTable;
  }
}

// Each line value is a base-3 number used directly as a table index. A shorter diagonal sits in
// the upper digits of its value, so dividing by 3, 9 or 27 drops one, two or three low digits and
// leaves 7, 6 or 5 squares.
int KVOrderEval() {
  const int32_t* l = Solver().board.lines;
  const int8_t* const* t = Solver().orderTables;
  const int c = t[CORNER][l[38]] + t[CORNER][l[39]] + t[CORNER][l[40]] + t[CORNER][l[41]];
  const int e = t[EDGE][l[42]] + t[EDGE][l[43]] + t[EDGE][l[44]] + t[EDGE][l[45]];
  const int p1 = t[PRE1][l[1]] + t[PRE1][l[6]] + t[PRE1][l[9]] + t[PRE1][l[14]];
  const int p2 = t[PRE2][l[2]] + t[PRE2][l[5]] + t[PRE2][l[10]] + t[PRE2][l[13]];
  const int p3 = t[PRE3][l[3]] + t[PRE3][l[4]] + t[PRE3][l[11]] + t[PRE3][l[12]];
  const int d8 = t[DIAG8][l[21]] + t[DIAG8][l[22]] + t[DIAG7][l[33] / 3];
  const int d6 = t[DIAG6][l[19] / 9] + t[DIAG6][l[24] / 9] + t[DIAG6][l[31] / 9] + t[DIAG6][l[34] / 9];
  const int d5 = t[DIAG5][l[18] / 27] + t[DIAG5][l[25] / 27] + t[DIAG5][l[30] / 27] + t[DIAG5][l[35] / 27];
  const int d7 = t[DIAG7][l[20] / 3] + t[DIAG7][l[23] / 3] + t[DIAG7][l[32] / 3];
  const double* w = kOrderWeights;
  // Keep the order of the additions: floating sums depend on it, and a last-bit change can move
  // the truncated result. A v of 12.37 gives 123, and -0.05 gives 0.
  const double v = c * w[CORNER] + e * w[EDGE] + p1 * w[PRE1] + p2 * w[PRE2] + d8 * w[DIAG8] + d6 * w[DIAG6] +
                   d5 * w[DIAG5] + d7 * w[DIAG7] + p3 * w[PRE3];
  return static_cast<int>(v * 10);  // |v| < 1000: the truncation cannot overflow
}

namespace {

// One move of an ordering node: the result seen by Mover, or kIllegal.
template <int Mover>
inline int OrderTry(int s, EmptyNode* node, int n, int alpha, int beta, int d, int depth) {
  constexpr int Opp = opponentOf(Mover);
  constexpr uint8_t bit = colourBitAfter(Mover);
  SolverState& st = Solver();
  // No flips means the move is illegal, and nothing has been taken off the empty list yet.
  const int flips = SolverPlay<Mover, PlayMode::Full>(s);
  if (flips == 0) return kIllegal;
  const SolverChildEntry entry = SolverProbeChild<bit>(alpha, beta);
  int r = entry.score;
  uint8_t storeMove = entry.move;
  if (!entry.decided) {
    // The child walks the list for n - 1 empties, which must not offer the square just filled. The
    // node goes back as soon as the child returns, so that the siblings find it.
    SolverRemoveBelow(node);
    int childMove = 255;
    // d is the disc difference for the side to move. A move adds its own disc and turns each flip
    // from minus to plus: with d = 3 and 2 flips the mover has 3 + 4 + 1 = 8, so the child gets
    // -8.
    r = -OrderSearch<Opp>(&childMove, 0, n - 1, -beta, -alpha, -(d + 2 * flips + 1), entry.hint, depth - 1);
    SolverPutBackBelow(node);
    storeMove = static_cast<uint8_t>(childMove);
  }
  // Tested before the store, so a search that was cut short leaves no move in the table.
  if (st.context->stop) return kStopped;
  // Whatever the entry held, exact solver results included.
  SolverStore(storeMove, bit | HASH_MOVE_ONLY, 0, static_cast<uint8_t>(n));
  return r;
}

}  // namespace

template <int Mover>
int OrderSearch(int* move, int passed, int n, int alpha, int beta, int d, int hint, int depth) {
  // Only Black nodes evaluate at depth 0, so Black must be entered with an even depth and White
  // with an odd one. White at 3 leads to Black at 2, White at 1 and Black at 0; the wrong parity
  // would run past 0.
  assert(alpha < beta && depth >= 0 && n >= 0 && n <= SOLVER_LAST_COUNT);
  SolverState& st = Solver();
  if (Mover == SOLVER_BLACK) {
    if (depth == 0) {
      ++st.leafCount;
      return KVOrderEval();
    }
    if (depth == 6) {
      int value = 0;
      if (SolverStopCheck(&value)) return value;
    }
  } else if (n == 16) {
    int value = 0;
    if (SolverStopCheck(&value)) return value;
  }
  SavedLines saved;
  SolverSave<SOLVER_VALUES>(saved);
  // The keys are saved apart from the line values, and both must be put back before the next
  // sibling is played.
  const uint32_t indexKey = st.board.indexKey, checkKey = st.board.checkKey;
  ++st.nodeCount;
  int best = -1000;
  bool played = false;
  auto after = [&](int s, int r, bool isHint) -> bool {
    // Returns true when the node is cut off.
    SolverRestore<SOLVER_VALUES>(saved);
    st.board.indexKey = indexKey;
    st.board.checkKey = checkKey;
    // The move is recorded even when its score does not reach alpha, so a node that fails low can
    // still report one.
    if (isHint ? r > -1000 : r > best) {
      *move = s;
      best = r;
    }
    if (r > alpha) {
      alpha = r;
      if (r >= beta) return true;
    }
    return false;
  };
  // The hint goes first to narrow the window early, but only if its square is still empty. The
  // main loop then skips it.
  if (hint >= 0 && SolverInList(n, hint)) {
    const int r = OrderTry<Mover>(hint, SolverNode(n, hint), n, alpha, beta, d, depth);
    if (r != kIllegal) {
      played = true;
      if (r == kStopped) return -1000;
      if (after(hint, r, true)) return r;
    }
  }
  for (EmptyNode* node = SolverList(n).head.next; node != nullptr; node = node->next) {
    const int s = node->square;
    if (s == hint) continue;
    const int r = OrderTry<Mover>(s, node, n, alpha, beta, d, depth);
    if (r == kIllegal) continue;
    played = true;
    if (r == kStopped) return best;
    if (after(s, r, false)) return r;
  }
  if (!played) {
    if (passed) return SolverFinal(d, n);
    // A pass has no square, so the reply goes to scratch and the caller's move stays untouched.
    // The discs do not change, so d is only negated. Depth still drops by one, which keeps colour
    // and depth in step.
    int scratch = 255;
    return -OrderSearch<opponentOf(Mover)>(&scratch, 1, n, -beta, -alpha, -d, hint, depth - 1);
  }
  return best;
}

// The template body is in this file only, so both colours are instantiated here for callers
// elsewhere.
template int OrderSearch<SOLVER_WHITE>(int*, int, int, int, int, int, int, int);
template int OrderSearch<SOLVER_BLACK>(int*, int, int, int, int, int, int, int);

int KVOrderSearch(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint, int depth) {
  return mover == SOLVER_BLACK ? OrderSearch<SOLVER_BLACK>(move, passed, n, alpha, beta, d, hint, depth)
                               : OrderSearch<SOLVER_WHITE>(move, passed, n, alpha, beta, d, hint, depth);
}
