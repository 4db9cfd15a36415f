// The row searches. Every node keeps a private copy of the rows below it, takes
// the context's rows (the line below its child) whenever a child improves its
// value, and writes its sorted move list and that line back when it completes,
// so moves[0] of rows D down to 0 spell the principal variation. Grids are
// copied per child rather than undone; nothing is allocated.
#include "search.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Kvchrono.h"
#include "errors.h"
#include "evaluate.h"
#include "notation.h"
#include "numeric.h"

namespace {

constexpr int kPrivateRows = KV_MAX_DEPTH;

bool playable(const Grid& grid, int colour, int square) {
  return ((grid.moveMask[square] >> (8 * colour)) & 0xFF) != 0;
}

// Inserts after every entry that is not below the value, so ties keep the
// earlier move first. `places` counts the slot this move may take.
template <typename Key>
void insertSorted(uint8_t* moves, float* keys, int places, uint8_t move, Key key) {
  int at = places - 1;
  for (int i = 0; i < places - 1; ++i) {
    if (keys[i] < key) {
      at = i;
      break;
    }
  }
  for (int j = places - 1; j > at; --j) {
    moves[j] = moves[j - 1];
    keys[j] = keys[j - 1];
  }
  moves[at] = move;
  keys[at] = static_cast<float>(key);
}

void traceFollowedRow(int remaining, const SearchRow& row) {
  char text[3];
  KVTrace(3, "(%d) ", remaining + 1);
  for (int i = 0; i < 60; ++i)
    if (row.moves[i] != NO_SQUARE) KVTrace(3, "|%s|", KVSquareText(row.moves[i], text));
  KVTrace(3, "\n");
}

template <bool Traced>
float rowNode(const Grid& position, ThinkContext& context, SearchRow* table, uint8_t* move, float alpha, float beta,
              int remaining, int follow) {
  // 1. The clock is polled five plies above the leaves.
  if constexpr (!Traced) {
    if (remaining == 5 && KVPollTime(position, context)) {
      context.stop = 1;
      return 0.0f;
    }
  }
  // 2. A finished game (only ever a root) is scored from Black's side.
  if (position.turn == END_OF_GAME) {
    *move = NO_SQUARE;
    return static_cast<float>(KVEvaluate(position, context));
  }

  // 3. The node's own row starts empty.
  assert(remaining >= 0 && remaining < kPrivateRows && alpha < beta);
  float best = alpha;
  uint8_t bestMove = NO_SQUARE;
  SearchRow rows[kPrivateRows];
  SearchRow& own = rows[remaining];
  std::memset(own.moves, NO_SQUARE, sizeof own.moves);
  std::fill(std::begin(own.scores), std::end(own.scores), -KV_INFINITY);
  ++context.nodeNb;

  // 4. Order: the stored list when following, else a shallow search near the root
  // or a fixed square order deeper down.
  uint8_t order[60];
  const uint8_t* walk = order;
  if (follow && table[remaining].valid) {
    std::memcpy(order, table[remaining].moves, sizeof order);
    if constexpr (Traced) traceFollowedRow(remaining, table[remaining]);
  } else if constexpr (Traced) {
    if (remaining > 3)
      KVOrderBySearch(position, context, order);
    else
      walk = squareOrder.data();
  } else {
    if (remaining > std::max(context.depth - 4, 3))
      KVOrderByMinimax(position, context, order);
    else
      walk = plyOrder[position.ply].data();
  }

  // 5. Search the moves in order.
  const int mover = position.turn;
  int count = 0;
  bool tookLine = false;
  // Once every legal move has been met the rest of the order holds none.
  const int legal = position.mobility[mover];
  uint64_t discs[2];
  if (remaining == 0) KVDiscBits(position, discs);  // every child here is a leaf
  for (int i = 0; i < 60 && walk[i] != NO_SQUARE && count < legal; ++i) {
    const uint8_t m = walk[i];
    if (!playable(position, mover, m)) continue;
    ++count;
    double value;
    if (remaining == 0) {
      const double black = KVLeafScore(position, discs, m, context);
      value = mover == WHITE ? -black : black;
    } else {
      Grid child = position;
      KVDoMove(child, m);
      if (child.turn != END_OF_GAME) {
        uint8_t reply;
        if (child.turn != mover)
          value = -rowNode<Traced>(child, context, table, &reply, -beta, -best, remaining - 1, follow);
        else  // the opponent passes: same window, same sign
          value = rowNode<Traced>(child, context, table, &reply, best, beta, remaining - 1, follow);
      } else {
        ++context.leafNb;
        const double black = KVEvaluate(child, context);
        value = mover == WHITE ? -black : black;
      }
    }
    if constexpr (!Traced) {
      if (context.stop) return 0.0f;
    }
    follow = 0;
    if (value > best) {
      best = static_cast<float>(value);
      bestMove = m;
      if (value >= beta) {
        *move = m;
        return best;
      }
      if (remaining > 0) {
        std::memcpy(rows, table, sizeof(SearchRow) * static_cast<size_t>(remaining));
        tookLine = true;
      }
    }
    insertSorted(own.moves, own.scores, count, m, value);
  }

  // 6. Complete: the sorted list, and the line below the best move.
  *move = bestMove;
  own.best = best;
  own.valid = 1;
  table[remaining] = own;
  if (tookLine) std::memcpy(table, rows, sizeof(SearchRow) * static_cast<size_t>(remaining));
  return best;
}

// Orders the legal moves by the value of a shallow search below each, seen by
// the side to move here; equal keys keep the walking order.
template <typename Search>
void orderBy(const Grid& position, const uint8_t* walk, uint8_t order[60], Search search) {
  float keys[60];
  std::memset(order, NO_SQUARE, 60);
  std::fill(std::begin(keys), std::end(keys), -KV_INFINITY);
  const int mover = position.turn;
  int count = 0;
  for (int i = 0; i < 60; ++i) {
    const uint8_t m = walk[i];
    if (!playable(position, mover, m)) continue;
    Grid child = position;
    KVDoMove(child, m);
    const float value = search(child);
    ++count;
    insertSorted(order, keys, count, m, child.turn == mover ? value : -value);
  }
}

template <bool Traced>
float rowDrive(const Grid& position, ThinkContext& context, uint8_t* move, int depthIndex) {
  auto node = [](const Grid& p, ThinkContext& c, uint8_t* m, float a, float b, int r, int f) {
    return rowNode<Traced>(p, c, c.rows, m, a, b, r, f);
  };
  context.stop = 0;
  if constexpr (Traced) KVTrace(2, "Ply %d, lastPly %d\n", position.ply, context.lastPly);
  for (int r = 0; r <= depthIndex; ++r) context.rows[r].valid = 0;

  // Deep searches are reached in steps of three plies; each step hands its
  // rows, moved up three, to the next.
  int follow = 0;
  bool presearched = false;
  if (depthIndex > 6 && !context.rows[depthIndex].valid) {
    for (int d = depthIndex % 3 + 3; d < depthIndex; d += 3) {
      if constexpr (Traced) KVTrace(2, "%d|", d + 1);
      node(position, context, move, -KV_INFINITY, KV_INFINITY, d, follow);
      for (int j = d; j >= 0; --j) context.rows[j + 3] = context.rows[j];
      for (int j = 0; j < 3; ++j) context.rows[j].valid = 0;
      follow = 1;
      presearched = true;
    }
  }
  if constexpr (Traced) {
    if (presearched)
      KVTrace(2, "%d\n", depthIndex + 1);
    else
      KVTrace(2, "Direct eval of depth %d\n", depthIndex + 1);
  }
  const float value = node(position, context, move, -KV_INFINITY, KV_INFINITY, depthIndex, 1);
  context.lastDepth = static_cast<uint8_t>(depthIndex);
  context.score = value;
  context.lastPly = position.ply;
  return value;
}

}  // namespace

float KVPVNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
               int follow) {
  return rowNode<false>(position, context, context.rows, move, alpha, beta, remaining, follow);
}

float KVTracedNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
                   int follow) {
  return rowNode<true>(position, context, context.rows, move, alpha, beta, remaining, follow);
}

float KVBankNode(const Grid& position, ThinkContext& context, uint8_t* move, float alpha, float beta, int remaining,
                 int bank, int follow) {
  return rowNode<false>(position, context, context.analysisBanks[bank], move, alpha, beta, remaining, follow);
}

void KVOrderByMinimax(const Grid& position, ThinkContext& context, uint8_t order[60]) {
  orderBy(position, plyOrder[position.ply].data(), order, [&context](const Grid& child) {
    float value;
    KVSearchMinimax(child, context, &value, 1);
    return value;
  });
}

void KVOrderBySearch(const Grid& position, ThinkContext& context, uint8_t order[60]) {
  orderBy(position, squareOrder.data(), order, [&context](const Grid& child) {
    uint8_t reply;
    return KVSearchAlphaBeta(child, context, &reply, -KV_INFINITY, KV_INFINITY, 1);
  });
}

float KVSearchPV(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex) {
  (void)record;  // rows are never carried over from an earlier think
  return rowDrive<false>(position, context, move, depthIndex);
}

float KVSearchTraced(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex) {
  (void)record;
  return rowDrive<true>(position, context, move, depthIndex);
}

float KVSearchReuse(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex) {
  context.stop = 0;
  const float value = KVSearchPV(position, context, record, move, depthIndex);
  context.score = value;
  context.lastPly = position.ply;
  context.lastDepth = static_cast<uint8_t>(depthIndex);
  return value;
}

float KVSearchDefault(const Grid& position, ThinkContext& context, const GameRecord& record, uint8_t* move, int depthIndex) {
  for (int r = 0; r < context.depth; ++r) context.rows[r].valid = 0;
  return KVSearchReuse(position, context, record, move, depthIndex);
}
