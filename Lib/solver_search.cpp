// The solver driver (the two entry points with their window sequences), the stop
// check, and the deep variant that runs at 11 or more empties with the hash table
// and the ordering search.
#include "solver_search.h"

#include "Kvchrono.h"
#include "kveorder.h"
#include "platform.h"
#include "solver.h"
#include "solver_node.h"
#include "solver_state.h"

namespace {

KVSolveWindowHook gWindowHook = nullptr;

// Depth of the ordering search run by a deep node with n empties after a move of
// Mover: odd after Black's move, even after White's, so it evaluates only where
// Black is to move.
template <int Mover>
constexpr int OrderDepth(int n) {
  const bool black = Mover == SOLVER_BLACK;
  if (n <= 18) return black ? 1 : 2;
  if (n == 19) return black ? 3 : 2;
  if (n == 20) return black ? 3 : 4;
  if (n == 21) return black ? 5 : 4;
  if (n <= 25) return black ? 5 : 6;
  if (n <= 30) return black ? 7 : 8;
  return black ? 9 : 10;
}

// Tries one move of a deep node; a position missing from the table gets its
// first move from the ordering search.
template <int Mover>
inline int DeepTry(int s, EmptyNode* node, int n, int alpha, int beta, int d) {
  return SolverHashedTry<Mover, PlayMode::Full>(s, node, n, alpha, beta, d, [n](int childD) {
    int orderMove = 255;
    OrderSearch<opponentOf(Mover)>(&orderMove, 0, n - 1, -10000, 10000, childD, 0, OrderDepth<Mover>(n));
    return orderMove;
  });
}

void CopyCounters(ThinkContext& context) {
  context.leafNb = static_cast<int32_t>(static_cast<uint32_t>(Solver().leafCount));
  context.nodeNb = static_cast<int32_t>(static_cast<uint32_t>(Solver().nodeCount));
}

// Writes a root move only when it is a legal square of the position.
void WriteMove(uint8_t* move, int square, const Grid& grid) {
  if (square >= 0 && square < 64 && KVIsLegal(grid, grid.turn, static_cast<unsigned>(square)))
    *move = static_cast<uint8_t>(square);
}

int RootSolve(int mover, int* move, int empties, int alpha, int beta, int d, int hint) {
  if (gWindowHook != nullptr) gWindowHook(alpha, beta);
  *move = -1;
  return KVSolve(mover, move, empties, alpha, beta, d, hint);
}

// The body of both entry points; `analyse` selects the analysis variant.
float EndDrive(const Grid& grid, ThinkContext& context, uint8_t* move, int wld, bool analyse) {
  SolverState& st = Solver();
  if (grid.turn == END_OF_GAME) return 0.0f;
  if (st.table == nullptr) return 0.0f;  // no successful KVEndInit yet
  float& score = analyse ? context.analysisScore : context.solverScore;
  int32_t& low = analyse ? context.analysisLow : context.solverLow;
  int32_t& high = analyse ? context.analysisHigh : context.solverHigh;

  // 1-3. The solve state, the board and the counters.
  st.startSeconds = KVTimeSeconds();
  const SolverScope scope(grid, context);
  st.rateMark = 1;
  int white = 0, black = 0, empties = 0;
  KVBoardSetup(grid, &white, &black, &empties);
  if (empties > SOLVER_LAST_COUNT) return 0.0f;  // the lists end at 39 empties
  st.leafCount = st.nodeCount = 0;
  const int mover = grid.turn == WHITE ? SOLVER_WHITE : SOLVER_BLACK;
  const int d = mover == SOLVER_WHITE ? white - black : black - white;
  context.stop = 0;

  // 4. The root entry, 5. or the root ordering searches.
  int best = -1;
  uint8_t hashMove = 255, flags = 0, value = 0;
  const uint8_t moverBit = mover == SOLVER_WHITE ? HASH_WHITE_TO_MOVE : HASH_BLACK_TO_MOVE;
  if (SolverProbe(hashMove, flags, value) && (flags & HASH_EXACT) && (flags & moverBit)) {
    context.exactDone = 1;
    const int known = (64 - value) * 2;
    score = static_cast<float>(known);
    low = known - 1;
    high = known + 1;
    best = hashMove;
    WriteMove(move, hashMove, grid);
  } else if (empties > 10) {
    const bool white_ = mover == SOLVER_WHITE;
    int first = 255, second = 255;
    KVOrderSearch(mover, &first, 0, empties, -10000, 10000, d, analyse ? 0 : -1, white_ ? 5 : 6);
    // A stop within an ordering search leaves its moves on the board: nothing
    // more is searched on it.
    if (!context.stop) KVOrderSearch(mover, &second, 0, empties, -10000, 10000, d, first, white_ ? 9 : 10);
    best = second;
    WriteMove(move, second, grid);
  }
  if (context.stop) return score;

  int m = -1;
  if (wld) {
    // 6. Win/loss/draw: is it at least a draw, then is it a win.
    const int r = RootSolve(mover, &m, empties, -1, 0, d, best);
    if (context.stop) {
      score = r > -4 ? static_cast<float>(r) : -2.0f;
      return score;
    }
    WriteMove(move, m, grid);
    CopyCounters(context);
    score = static_cast<float>(r);
    best = m;
    if (r < 0) return static_cast<float>(r);
    const int r2 = RootSolve(mover, &m, empties, 0, 1, d, best);
    CopyCounters(context);
    if (context.stop) return score;
    if (r2 >= 1) {
      score = static_cast<float>(r2);
      WriteMove(move, m, grid);
      low = 1;
      high = 2;
    } else {
      low = static_cast<int32_t>(score) - 1;
      high = static_cast<int32_t>(score) + 1;
      context.exactDone = 1;
    }
    return static_cast<float>(r2);
  }

  // 7. Exact: null windows from (-1, 0) up or down until the score is settled.
  int alpha = -1, beta = 0;
  auto keep = [&](int r) {
    WriteMove(move, m, grid);
    best = m;
    score = static_cast<float>(r);
    low = alpha;
    high = beta;
  };
  int r = RootSolve(mover, &m, empties, alpha, beta, d, best);
  CopyCounters(context);
  if (context.stop) {
    if (analyse) score = r > -4 ? static_cast<float>(r) : -2.0f;
    return score;
  }
  keep(r);
  if (r >= beta) {
    while (r < 64) {
      if (beta != 0) {
        alpha += 2;
        beta += 2;
      } else {
        alpha = 0;
        beta = 1;
      }
      r = RootSolve(mover, &m, empties, alpha, beta, d, best);
      CopyCounters(context);
      if (context.stop) return score;
      if (r < beta) break;
      keep(r);
    }
    context.exactDone = 1;
    return score;
  }
  if (r > alpha) {
    context.exactDone = 1;
    return score;
  }
  const int step = 2 * grid.mobility[grid.turn];
  int prev = r;
  while (alpha > -63) {
    prev = r;
    alpha -= step;
    beta -= step;
    if (alpha < -63) {
      alpha = -63;
      beta = -62;
    }
    r = RootSolve(mover, &m, empties, alpha, beta, d, best);
    CopyCounters(context);
    if (context.stop) return score;
    keep(r);
    if (r >= beta) break;
  }
  if (r < beta) {
    context.exactDone = 1;
    return score;
  }
  while (r >= beta && r < prev) {
    alpha += 2;
    beta += 2;
    r = RootSolve(mover, &m, empties, alpha, beta, d, best);
    CopyCounters(context);
    if (context.stop) return score;
    if (r >= beta) {
      WriteMove(move, m, grid);
      best = m;
      low = alpha;
      high = beta;
    }
    score = static_cast<float>(r);
  }
  context.exactDone = 1;
  return score;
}

}  // namespace

bool SolverStopCheck(int* value) {
  SolverState& st = Solver();
  ThinkContext& context = *st.context;
  if (context.callback != nullptr) {
    context.leafNb = static_cast<int32_t>(static_cast<uint32_t>(st.leafCount));
    context.nodeNb = static_cast<int32_t>(static_cast<uint32_t>(st.nodeCount));
    if (KVPollTime(*st.grid, context) != 0) {
      context.stop = 1;
      *value = 0;
      return true;
    }
  }
  const uint32_t estimate = static_cast<uint32_t>(st.leafCount + st.nodeCount) / st.nodeRate;
  if (estimate > st.secondsLimit) context.stop = 1;
  if (context.stop) {
    *value = -1000;
    return true;
  }
  if (estimate % 8 == 0 && estimate > st.rateMark) {
    // Within the first whole second the wall clock says nothing yet: try again later.
    const int64_t elapsed = KVTimeSeconds() - st.startSeconds;
    if (elapsed > 0) {
      st.rateMark = estimate + 1;
      const uint64_t rate = static_cast<uint64_t>(st.nodeRate) * estimate / static_cast<uint64_t>(elapsed);
      st.nodeRate = rate < 1 ? 1 : rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
    }
  }
  return false;
}

template <int Mover>
int SolveDeep(int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  if (n == 16) {
    int value = 0;
    if (SolverStopCheck(&value)) return value;
  }
  return SolverNodeFrame<SOLVER_VALUES>(
      move, passed, n, alpha, beta, d, hint,
      [n, d](int s, EmptyNode* node, int a, int b) { return DeepTry<Mover>(s, node, n, a, b, d); },
      [&] {
        int scratch = 255;
        return -SolveDeep<opponentOf(Mover)>(&scratch, 1, n, -beta, -alpha, -d, hint);
      });
}

template int SolveDeep<SOLVER_WHITE>(int*, int, int, int, int, int, int);
template int SolveDeep<SOLVER_BLACK>(int*, int, int, int, int, int, int);

int KVSolve(int mover, int* move, int empties, int alpha, int beta, int d, int hint) {
  if (empties == 0) return 0;
  SavedLines saved;
  SolverSave<SOLVER_VALUES>(saved);
  int r;
  if (empties >= 12)
    r = KVSolveDeep(mover, move, 0, empties, alpha, beta, d, hint);
  else if (empties == 11)
    r = KVSolveEleven(mover, move, 0, empties, alpha, beta, d, hint);
  else if (empties >= 8)
    r = KVSolveMiddle(mover, move, 0, empties, alpha, beta, d, hint);
  else
    r = KVSolveSmall(mover, move, 0, empties, alpha, beta, d);
  SolverRestore<SOLVER_VALUES>(saved);
  return r;
}

int KVSolveDeep(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint) {
  return mover == SOLVER_BLACK ? SolveDeep<SOLVER_BLACK>(move, passed, n, alpha, beta, d, hint)
                               : SolveDeep<SOLVER_WHITE>(move, passed, n, alpha, beta, d, hint);
}

float KVEndSolve(const Grid& grid, ThinkContext& context, const GameRecord* record, uint8_t* move, int wld) {
  (void)record;
  return EndDrive(grid, context, move, wld, false);
}

float KVEndAnalyse(const Grid& grid, ThinkContext& context, const GameRecord* record, uint8_t* move) {
  (void)record;
  return EndDrive(grid, context, move, 0, true);
}

void KVSetSolveWindowHook(KVSolveWindowHook hook) { gWindowHook = hook; }
uint64_t KVSolverLeaves() { return Solver().leafCount; }
uint64_t KVSolverNodes() { return Solver().nodeCount; }
