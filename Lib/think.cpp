// The think driver. The move is preset to a legal square before anything runs,
// so a search stopped before it wrote a move still yields a legal one.
#include "think.h"

#include <cstring>

#include "Kvchrono.h"
#include "errors.h"
#include "notation.h"
#include "numeric.h"
#include "patterns.h"
#include "search.h"
#include "solver.h"

namespace {

// Each row is marked invalid and its squares blanked, so moves left by an earlier search cannot be
// taken for current ones. The byte fill works because NO_SQUARE fits one byte, and count must not
// exceed the array passed.
void clearRows(SearchRow* rows, int count) {
  for (int r = 0; r < count; ++r) {
    rows[r].valid = 0;
    std::memset(rows[r].moves, NO_SQUARE, sizeof rows[r].moves);
  }
}

// Returns the first square of the given order that is legal for grid.turn, or NO_SQUARE when none
// of the first length entries is.
uint8_t firstLegal(const Grid& grid, const uint8_t* order, int length) {
  for (int i = 0; i < length; ++i)
    if (KVIsLegal(grid, grid.turn, order[i])) return order[i];
  return NO_SQUARE;
}

// The two tests are split because only the row searches have an upper limit, while minimax and
// alpha-beta just need a depth of at least 1. An unknown method passes both and is reported by the
// switch in runMethod.
void checkDepth(int method, int depth) {
  if (KVIsRowSearch(method) && (depth < 1 || depth > KV_MAX_DEPTH))
    KVFatal(1, "Search depth %d is outside 1..%d for method %d\n", depth, KV_MAX_DEPTH, method);
  if (KVIsSearchMethod(method) && depth < 1) KVFatal(1, "Search depth %d is below 1 for method %d\n", depth, method);
}

// Rows are numbered by the depth still below them, so the root's row is depth - 1: a search of
// depth 3 starts at row 2 and ends at row 0. Minimax takes the plain depth instead and returns the
// square, with its value coming back through the pointer.
float runMethod(const GameRecord& record, const Grid& grid, ThinkContext& context, uint8_t* move) {
  const int method = context.method;
  const int depth = context.depth;
  checkDepth(method, depth);
  switch (method) {
    case METHOD_DEFAULT:
    case METHOD_AS_DEFAULT: return KVSearchDefault(grid, context, record, move, depth - 1);
    case METHOD_REUSE: return KVSearchReuse(grid, context, record, move, depth - 1);
    case METHOD_PV: return KVSearchPV(grid, context, record, move, depth - 1);
    case METHOD_TRACED: return KVSearchTraced(grid, context, record, move, depth - 1);
    case METHOD_ALPHA_BETA: return KVSearchAlphaBeta(grid, context, move, -KV_INFINITY, KV_INFINITY, depth - 1);
    case METHOD_MINIMAX: {
      float value;
      *move = KVSearchMinimax(grid, context, &value, depth);
      return value;
    }
    default: KVFatal(1, "No such search method: %d\n", method);
  }
}

// Walks from the root's row down to row 0, printing the first move of each, then lists the
// non-empty entries of the row just below the root. At depth 1 there is no such row, hence the
// guard.
void tracePrincipalVariation(const ThinkContext& context) {
  char text[3];
  for (int r = context.depth - 1; r >= 0; --r) KVTrace(2, "[%s]", KVSquareText(context.rows[r].moves[0], text));
  if (context.depth >= 2) {
    const SearchRow& replies = context.rows[context.depth - 2];
    for (int i = 0; i < 60; ++i)
      if (replies.moves[i] != NO_SQUARE) KVTrace(2, "{%s}", KVSquareText(replies.moves[i], text));
  }
  KVTrace(2, "\n");
}

}  // namespace

bool KVIsSearchMethod(int method) {
  switch (method) {
    case METHOD_DEFAULT:
    case METHOD_MINIMAX:
    case METHOD_ALPHA_BETA:
    case METHOD_TRACED:
    case METHOD_PV:
    case METHOD_REUSE:
    case METHOD_AS_DEFAULT: return true;
    default: return false;
  }
}

bool KVIsRowSearch(int method) {
  return KVIsSearchMethod(method) && method != METHOD_MINIMAX && method != METHOD_ALPHA_BETA;
}

int KVThinkReset(ThinkContext& context) {
  context.timeTotal = 0;
  context.timeLeft = 0;
  context.lastPly = 0;
  context.lastDepth = 0;
  context.analysedPly = 0;
  context.exactDone = 0;
  context.wldDone = 0;
  context.stop = 0;
  context.spareNb = 0;
  context.elapsed = 0;
  context.moveBudget = 0;
  context.nodeNb = 0;
  context.leafNb = 0;
  context.totalNodeNb = 0.0f;
  context.totalLeafNb = 0.0f;
  context.totalMs = 0.0f;
  context.score = 0.0f;
  context.scoreBlack = 0.0f;
  context.fresh = 1;
  clearRows(context.rows, 32);
  for (auto& bank : context.analysisBanks) clearRows(bank, 32);
  return 0;
}

int KVThinkSetup(ThinkContext& context, int method, int timeMs, int depth, int endgamePly, Brain* brain, GameLib* lib,
                 int reserved) {
  context.method = method;
  context.exactPly = endgamePly;
  context.wldPly = endgamePly;
  // Only the change to the clock is added to the total. With 40,000 ms left and timeMs 60,000 it
  // grows by 20,000; right after KVThinkReset, when both are 0, it becomes timeMs itself.
  context.timeTotal += timeMs - context.timeLeft;
  context.timeLeft = timeMs;
  context.depth = depth;
  if (brain == nullptr) KVFatal(1, "Sorry no default brain embeded in this lib...\n");
  context.brain = brain;
  context.gameLib = lib;
  context.reserved = reserved;
  return 0;
}

uint8_t KVThink(const GameRecord& record, const Grid& grid, ThinkContext& context, float* scoreOut, KVPollCallback callback,
                uintptr_t callbackData, int callbackMs) {
  // 1-5. Settle the callback, the tables, the budget and the counters.
  float score = 0.0f;
  // A finished game has no side to move, and turn is used below to index mobility and to test
  // legality.
  if (grid.turn == END_OF_GAME) KVFatal(1, "No more move available. You shouldn't call KVThink this way!");
  // These replace the context's callback settings and stay there after the return, unlike in
  // KVClockThink, which puts the former ones back.
  context.callback = callback;
  context.callbackData = callbackData;
  context.callbackMs = callbackMs;
  KVLoadEvalPatterns(context, grid);
  KVMoveBudget(grid, context);
  KVStartCounters(context);
  // 6. A new game, or a position taken back.
  if (grid.ply == 0 || context.lastPly > grid.ply) KVThinkReset(context);

  const int mover = grid.turn;
  const int empties = 60 - grid.ply;
  const uint8_t preset = firstLegal(grid, plyOrder[grid.ply].data(), 60);
  uint8_t move = preset;
  // From exactPly on, even a forced move goes to the solver when the empties allow it, so that its
  // score is exact. The exact branch is tested before win/loss/draw, which is therefore reached
  // only when wldPly is below exactPly; KVThinkSetup sets them equal.
  if (grid.mobility[mover] == 1 && grid.ply < context.exactPly) {
    // 7. One legal move: played without a search.
    for (uint8_t square = 0; square < 64; ++square) {
      if (!KVIsLegal(grid, mover, square)) continue;
      move = square;
      break;
    }
    Grid after = grid;
    KVPlay(after, mover, move);
    // The score of a forced move stays 0 unless the move ends the game. The margin is asked for
    // mover by name, since after.turn no longer gives a colour.
    if (after.turn == END_OF_GAME) score = KVSolvedScore(KVFinalMargin(after, mover));
  } else if (grid.ply >= context.exactPly && empties <= KV_SOLVER_MAX_EMPTIES) {
    // 8. Exact endgame.
    const float result = KVEndSolve(grid, context, &record, &move, 0);
    score = KVSolvedScore(KVTruncInt(result));
    context.exactDone = 1;
  } else if (grid.ply >= context.wldPly && empties <= KV_SOLVER_MAX_EMPTIES) {
    // 9. Win/loss/draw endgame.
    const float result = KVEndSolve(grid, context, &record, &move, 1);
    score = KVSolvedScore(KVTruncInt(result));
    context.wldDone = 1;
  } else {
    // 10-11. The search method.
    score = runMethod(record, grid, context, &move);
    if (context.method == METHOD_TRACED || context.method == METHOD_PV) tracePrincipalVariation(context);
  }
  // A search that was stopped, or found no move above its window, keeps the preset.
  if (!KVIsLegal(grid, mover, move)) move = preset;

  // 12-15. Close the think.
  KVStopCounters(context);
  // The time left never goes below zero: 500 ms left and 800 ms elapsed leave 0.
  context.timeLeft = context.timeLeft - context.elapsed > 0 ? context.timeLeft - context.elapsed : 0;
  context.score = score;
  // The score is seen by the mover, so it changes sign when White moved: a White win of 1,004,000
  // is stored as -1,004,000.
  context.scoreBlack = mover == WHITE ? -score : score;
  if (scoreOut != nullptr) *scoreOut = score;
  return move;
}
