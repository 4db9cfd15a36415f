#include "analyse.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Kvchrono.h"
#include "numeric.h"
#include "patterns.h"
#include "search.h"
#include "solver.h"

namespace {

constexpr int kMaxMoves = 32;
// Row tables stop at KV_MAX_DEPTH rows per node.
constexpr int kDeepestIndex = KV_MAX_DEPTH - 1;

using Bank = SearchRow[32];

bool playable(const Grid& grid, int colour, int square) {
  return square < 64 && ((grid.moveMask[square] >> (8 * colour)) & 0xFF) != 0;
}

void append(ThinkContext& context, const Grid& position, int& count, uint8_t move) {
  context.analysedMoves[count] = move;
  context.analysedGrids[count] = position;
  KVDoMove(context.analysedGrids[count], move);
  ++count;
}

// The replies to the engine's best move from the last row search, best first;
// false when one of them can no longer be played here.
bool candidatesFromLastThink(ThinkContext& context, const Grid& position, int& count) {
  const SearchRow& replies = context.rows[context.depth - 2];
  for (int i = 0; i < 64 && replies.moves[i] != NO_SQUARE; ++i) {
    if (!playable(position, position.turn, replies.moves[i])) return false;
    if (count < kMaxMoves) append(context, position, count, replies.moves[i]);
  }
  return true;
}

// Sorts the first n analysed moves: the list is ended at n for the sort (when
// the arrays have room for the mark) and restored after.
void sortFirst(ThinkContext& context, const Grid& position, int n) {
  if (n <= 1) return;
  if (n < kMaxMoves) {
    const uint8_t kept = context.analysedMoves[n];
    context.analysedMoves[n] = NO_SQUARE;
    KVSortAnalysed(context, position);
    context.analysedMoves[n] = kept;
  } else {
    KVSortAnalysed(context, position);
  }
}

float averageDepth(int count, int done, int depth) {
  return static_cast<float>((count - done) * (depth - 2) + done * depth) / static_cast<float>(count) + 1.0f;
}

}  // namespace

int KVAnalysisDepthLimit(const ThinkContext& context) { return std::min(kDeepestIndex, context.depth + 3); }

float KVAnalyse(const GameRecord& record, const Grid& grid, ThinkContext& context, KVPollCallback callback,
                uintptr_t callbackData, int callbackMs) {
  context.callback = callback;
  context.callbackData = callbackData;
  context.callbackMs = callbackMs;
  KVLoadEvalPatterns(context, grid);
  context.moveBudget = 0;
  KVStartCounters(context);
  const float reached = KVAnalyseMoves(grid, context, record);
  KVStopCounters(context);
  return reached;
}

float KVAnalyseMoves(const Grid& position, ThinkContext& context, const GameRecord& record) {
  const int ply = position.ply;
  // 1. Near the end the solver does the work, within the empties it can hold.
  if (ply + 1 >= context.wldPly && 60 - ply <= KV_SOLVER_MAX_EMPTIES) {
    uint8_t move = NO_SQUARE;
    KVEndAnalyse(position, context, &record, &move);
    return context.stop ? 0.0f : static_cast<float>(60 - ply);
  }

  // 2. The candidates: the last think's replies, else the ply's square order.
  std::fill(std::begin(context.analysedMoves), std::end(context.analysedMoves), NO_SQUARE);
  std::fill(std::begin(context.analysedDepths), std::end(context.analysedDepths), 0);
  context.stop = 0;
  int count = 0;
  bool fromThink = false;
  if (context.depth >= 2 && context.analysedPly < context.lastPly)
    fromThink = candidatesFromLastThink(context, position, count) && count > 0;
  if (!fromThink) {
    count = 0;
    std::fill(std::begin(context.analysedMoves), std::end(context.analysedMoves), NO_SQUARE);
    for (int i = 0; i < 60 && count < kMaxMoves; ++i)
      if (playable(position, position.turn, plyOrder[ply][i])) append(context, position, count, plyOrder[ply][i]);
  }
  context.analysedPly = static_cast<uint8_t>(ply);

  // 3. Deepening in steps of two; the last step goes to the end of the game.
  const int limit = context.callback != nullptr ? kDeepestIndex : KVAnalysisDepthLimit(context);
  int d = context.depth % 2 + 5;
  int prev = 0;
  while (d < 61 - ply && !context.stop) {
    if ((60 - ply) - d < 2) d = 60 - ply;
    if (d > limit) break;
    for (int k = 0; k < count && !context.stop; ++k) {
      thread_local Bank saved;  // one bank, 10 KB: kept off the stack, one per engine thread
      std::memcpy(saved, context.analysisBanks[k], sizeof saved);
      uint8_t move = NO_SQUARE;
      const float value = KVAnalyseMove(context.analysedGrids[k], context, &move, k, prev, d);
      context.analysisBanks[k][0].best = value;
      if (context.stop) {
        std::memcpy(context.analysisBanks[k], saved, sizeof saved);
        sortFirst(context, position, k);
        return averageDepth(count, k, d);
      }
      context.analysedDepths[k] = d;
      if (context.callback != nullptr && KVPollTime(position, context)) {
        sortFirst(context, position, k + 1);
        return averageDepth(count, k + 1, d);
      }
    }
    prev = d;
    if (count > 1) KVSortAnalysed(context, position);
    if (context.iterCallback != nullptr) context.iterCallback(position, context, context.iterData);
    d += 2;
  }
  // After a completed depth every move is done: prev + 1; nothing searched: 0.
  return count == 0 || prev == 0 ? static_cast<float>(prev) : averageDepth(count, count, prev);
}

float KVAnalyseMove(const Grid& afterMove, ThinkContext& context, uint8_t* move, int bank, int previousDepth,
                    int depthIndex) {
  SearchRow* rows = context.analysisBanks[bank];
  const int d = depthIndex;
  const int prev = previousDepth;
  int follow = 0;
  auto clear = [rows](int from, int to) {
    for (int r = from; r <= to; ++r) rows[r].valid = 0;
  };
  if (prev != 0) {
    if (prev == d) {
      clear(0, d);
    } else if (rows[prev - 1].valid) {
      follow = 1;
      for (int j = d - 1; j >= 0; --j) rows[j + d - prev] = rows[j];
      clear(0, d - prev - 1);
    } else {
      clear(0, d);
    }
  }
  const float value = KVBankNode(afterMove, context, move, -KV_INFINITY, KV_INFINITY, d, bank, follow);
  context.score = value;
  context.lastPly = afterMove.ply;
  context.lastDepth = static_cast<uint8_t>(d);
  return value;
}

void KVSortAnalysed(ThinkContext& context, const Grid& position) {
  (void)position;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int j = 0; j < kMaxMoves - 1; ++j) {
      if (context.analysedMoves[j] == NO_SQUARE || context.analysedMoves[j + 1] == NO_SQUARE) break;
      if (context.analysisBanks[j][0].best > context.analysisBanks[j + 1][0].best) {
        std::swap(context.analysedMoves[j], context.analysedMoves[j + 1]);
        std::swap(context.analysedGrids[j], context.analysedGrids[j + 1]);
        std::swap(context.analysisBanks[j], context.analysisBanks[j + 1]);
        swapped = true;
      }
    }
  }
}
