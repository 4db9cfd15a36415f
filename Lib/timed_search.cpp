// A node works on the two colours' discs as bit sets, own (side to move) and
// other, which makes and unmakes nothing: a child is two words. The table
// stores fail-soft bounds; windows are as narrow as floats allow (a null
// window is (a, the next float above a)).
#include "timed_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "bits.h"
#include "evaluate.h"
#include "numeric.h"
#include "search.h"
#include "think.h"

namespace {

constexpr float kSolved = KV_SOLVED_BASE;
// The clock is read once every this many nodes.
constexpr uint64_t kPollMask = 1023;
// From this depth on the moves not given by the table are sorted by the
// evaluation of the position they lead to, less kMobilityKey for each reply
// the opponent has there; below it they come in ply order. At depth 10 on the
// benchmark's positions, sorting from depth 4 takes 14 % fewer nodes than from
// depth 3, and the replies' term 3 % fewer again; sorting by a shallow search
// instead of the evaluation takes more.
constexpr int kSortDepth = 4;
constexpr float kMobilityKey = 2.0f;
// Nodes this shallow neither probe nor store: their table entries cost more
// (a cache miss each) than the searches they save.
constexpr int kTableDepth = 2;

float above(float v) { return std::nextafter(v, KV_INFINITY); }
float below(float v) { return std::nextafter(v, -KV_INFINITY); }

struct Searcher {
  TimedSearch& search;
  const ThinkContext& context;
  const TimedSettings& settings;
  const ProbCutTable* cut;
  uint64_t nodes = 0;
  uint64_t leaves = 0;
  bool stopped = false;
  // The table cuts a search short only with an entry of the very depth asked,
  // so that every value is the plain alpha-beta one whatever it learnt before.
  bool sameDepth = false;
};

bool timeUp(Searcher& s) {
  if ((s.nodes & kPollMask) != 0) return false;
  if (s.settings.stop != nullptr && s.settings.stop->load(std::memory_order_relaxed)) s.stopped = true;
  if (s.settings.hasDeadline && std::chrono::steady_clock::now() >= s.settings.deadline) s.stopped = true;
  if (s.settings.nodeBudget != 0 && s.nodes + s.leaves >= s.settings.nodeBudget) s.stopped = true;
  return s.stopped;
}

int emptiesOf(uint64_t own, uint64_t other) { return 64 - KVBitCount(own | other); }

float finalValue(uint64_t own, uint64_t other) { return KVSolvedScore(KVFinalMarginOf(own, other)); }

// The evaluation for the side to move (`colour`, holding `own`).
float evaluate(Searcher& s, uint64_t own, uint64_t other, int colour) {
  ++s.leaves;
  uint64_t discs[2];
  discs[colour] = own;
  discs[1 - colour] = other;
  Leaf leaf;
  KVLeafOf(discs, colour, leaf);
  const double black = KVEvaluateLeaf(leaf, s.context);
  return static_cast<float>(colour == BLACK ? black : -black);
}

struct Child {
  uint64_t own, other;  // for the side to move there
};

Child play(uint64_t own, uint64_t other, int square) {
  const uint64_t flips = KVFlipBits(own, other, square);
  return {other & ~flips, own | flips | (uint64_t{1} << square)};
}

// The moves of a node in the order they are searched: the table's first, then
// by the evaluation after them (deep nodes) or in ply order.
int orderMoves(Searcher& s, uint64_t own, uint64_t other, int colour, uint64_t moves, int depth, uint8_t first,
               uint8_t list[64]) {
  int n = 0;
  if (first != NO_SQUARE && ((moves >> first) & 1)) {
    list[n++] = first;
    moves &= ~(uint64_t{1} << first);
  }
  if (depth >= kSortDepth) {
    float keys[64];
    const int from = n;
    for (uint64_t rest = moves; rest != 0; rest &= rest - 1) {
      const int m = std::countr_zero(rest);
      const Child c = play(own, other, m);
      const float key = -evaluate(s, c.own, c.other, 1 - colour) - kMobilityKey * KVBitCount(KVMoveBits(c.own, c.other));
      int at = n++;
      // Insertion keeps equal keys in square order.
      while (at > from && keys[at - 1] < key) {
        keys[at] = keys[at - 1];
        list[at] = list[at - 1];
        --at;
      }
      keys[at] = key;
      list[at] = static_cast<uint8_t>(m);
    }
    return n;
  }
  const auto& order = plyOrder[static_cast<size_t>(60 - emptiesOf(own, other))];
  for (int i = 0; i < 60 && moves != 0; ++i) {
    const uint8_t m = order[static_cast<size_t>(i)];
    if ((moves >> m) & 1) {
      list[n++] = m;
      moves &= ~(uint64_t{1} << m);
    }
  }
  return n;
}

float node(Searcher& s, uint64_t own, uint64_t other, int colour, int depth, float alpha, float beta);

// ProbCut: true with *value set when a shallow search makes the deep value
// beyond the window likely enough.
bool probCut(Searcher& s, uint64_t own, uint64_t other, int colour, int depth, float alpha, float beta,
             float* value) {
  CutPair pair;
  if (!KVCutPairAt(*s.cut, 60 - emptiesOf(own, other), depth, pair)) return false;
  const float spread = s.cut->threshold * pair.sigma;
  if (beta < kSolved) {
    const float bound = (beta + spread - pair.intercept) / pair.slope;
    if (bound < kSolved && node(s, own, other, colour, pair.shallow, below(bound), bound) >= bound && !s.stopped) {
      *value = beta;
      return true;
    }
  }
  if (alpha > -kSolved && !s.stopped) {
    const float bound = (alpha - spread - pair.intercept) / pair.slope;
    if (bound > -kSolved && node(s, own, other, colour, pair.shallow, bound, above(bound)) <= bound && !s.stopped) {
      *value = alpha;
      return true;
    }
  }
  return false;
}

// The value for the mover of a move's child, searched depth - 1 plies: the
// first move with the whole window, the others with a null window above a,
// searched again from their value when they fall inside the window.
float searchChild(Searcher& s, const Child& c, int colour, int depth, bool first, float a, float beta) {
  if (first) return -node(s, c.own, c.other, 1 - colour, depth - 1, -beta, -a);
  const float v = -node(s, c.own, c.other, 1 - colour, depth - 1, -above(a), -a);
  if (v > a && v < beta && !s.stopped) return -node(s, c.own, c.other, 1 - colour, depth - 1, -beta, -v);
  return v;
}

float node(Searcher& s, uint64_t own, uint64_t other, int colour, int depth, float alpha, float beta) {
  // 1. Leaves, the clock, finished games and passes.
  if (depth <= 0) return evaluate(s, own, other, colour);
  ++s.nodes;
  if (timeUp(s)) return 0.0f;
  const uint64_t moves = KVMoveBits(own, other);
  if (moves == 0) {
    if (KVMoveBits(other, own) == 0) return finalValue(own, other);
    return -node(s, other, own, 1 - colour, depth, -beta, -alpha);
  }

  // 2. What the table knows.
  uint64_t key = 0;
  uint8_t first = NO_SQUARE;
  const bool useTable = s.settings.useTable && depth >= kTableDepth;
  if (useTable) {
    key = colour == BLACK ? KVPositionKey(own, other, BLACK) : KVPositionKey(other, own, WHITE);
    if (const TableEntry* entry = KVTableProbe(s.search.table, key)) {
      first = entry->move;
      if (s.sameDepth ? entry->depth == depth : entry->depth >= depth) {
        const float v = entry->value;
        if (entry->bound == BOUND_EXACT || (entry->bound == BOUND_LOWER && v >= beta) ||
            (entry->bound == BOUND_UPPER && v <= alpha))
          return v;
      }
    }
  }

  // 3. Selective pruning, away from the principal variation.
  if (s.cut != nullptr && above(alpha) >= beta) {
    float value;
    if (probCut(s, own, other, colour, depth, alpha, beta, &value)) return value;
    if (s.stopped) return 0.0f;
  }

  // 4. The moves in order.
  uint8_t list[64];
  const int count = orderMoves(s, own, other, colour, moves, depth, first, list);
  float best = -KV_INFINITY;
  uint8_t bestMove = NO_SQUARE;
  float a = alpha;
  for (int i = 0; i < count; ++i) {
    const float v = searchChild(s, play(own, other, list[i]), colour, depth, i == 0, a, beta);
    if (s.stopped) return 0.0f;
    if (v > best) {
      best = v;
      bestMove = list[i];
      if (v > a) {
        a = v;
        if (v >= beta) break;
      }
    }
  }

  // 5. What was learnt.
  if (useTable) {
    const TableBound bound = best >= beta ? BOUND_LOWER : best > alpha ? BOUND_EXACT : BOUND_UPPER;
    KVTableStore(s.search.table, key, best, depth, bound, bound == BOUND_UPPER ? NO_SQUARE : bestMove);
  }
  return best;
}

struct RootMove {
  uint8_t square;
  float value;
};

// One depth at the root over the moves in their current order; the moves are
// then sorted best first. Returns the best value (fail-soft) and sets *best.
float searchRoot(Searcher& s, uint64_t own, uint64_t other, int colour, int depth, float alpha, float beta,
                 RootMove* moves, int count, uint8_t* best) {
  float bestValue = -KV_INFINITY;
  float a = alpha;
  *best = NO_SQUARE;
  for (int i = 0; i < count; ++i) {
    const float v = searchChild(s, play(own, other, moves[i].square), colour, depth, i == 0, a, beta);
    if (s.stopped) break;
    moves[i].value = v;
    if (v > bestValue) {
      bestValue = v;
      *best = moves[i].square;
      if (v > a) {
        a = v;
        if (v >= beta) break;
      }
    }
  }
  if (!s.stopped) {
    // Moves after a cut-off keep their old places behind it.
    std::stable_sort(moves, moves + count, [](const RootMove& x, const RootMove& y) { return x.value > y.value; });
    if (s.settings.useTable) {
      const TableBound bound = bestValue >= beta ? BOUND_LOWER : bestValue > alpha ? BOUND_EXACT : BOUND_UPPER;
      const uint64_t key = colour == BLACK ? KVPositionKey(own, other, BLACK) : KVPositionKey(other, own, WHITE);
      KVTableStore(s.search.table, key, bestValue, depth, bound, *best);
    }
  }
  return bestValue;
}

// The line the table holds from the root.
void lineFromTable(const TimedSearch& search, uint64_t own, uint64_t other, int colour, uint8_t line[]) {
  std::memset(line, NO_SQUARE, kTimedLineLength);
  for (int n = 0; n < kTimedLineLength;) {
    uint64_t moves = KVMoveBits(own, other);
    if (moves == 0) {
      if (KVMoveBits(other, own) == 0) return;
      std::swap(own, other);
      colour = 1 - colour;
      continue;
    }
    const uint64_t key = colour == BLACK ? KVPositionKey(own, other, BLACK) : KVPositionKey(other, own, WHITE);
    const TableEntry* entry = KVTableProbe(search.table, key);
    if (entry == nullptr || entry->move >= 64 || ((moves >> entry->move) & 1) == 0) return;
    line[n++] = entry->move;
    const Child c = play(own, other, entry->move);
    own = c.own;
    other = c.other;
    colour = 1 - colour;
  }
}

}  // namespace

void KVTimedSearchInit(TimedSearch& search, size_t tableBytes) { KVTableResize(search.table, tableBytes); }

TimedResult KVTimedThink(TimedSearch& search, const Grid& position, const ThinkContext& context,
                         const TimedSettings& settings, TimedDepthReport report, uintptr_t reportData) {
  const ProbCutTable* cut = settings.cut != nullptr && !settings.cut->pairs.empty() ? settings.cut : nullptr;
  Searcher s{search, context, settings, cut};
  TimedResult result{};
  result.move = NO_SQUARE;
  std::memset(result.line, NO_SQUARE, sizeof result.line);
  KVTableNewThink(search.table);

  uint64_t discs[2];
  KVDiscBits(position, discs);
  const int colour = position.turn;
  const uint64_t own = discs[colour], other = discs[1 - colour];
  RootMove moves[64];
  uint8_t order[64];
  int count = orderMoves(s, own, other, colour, KVMoveBits(own, other), 0, NO_SQUARE, order);
  for (int i = 0; i < count; ++i) moves[i] = {order[i], -KV_INFINITY};
  if (count == 0) return result;
  result.move = moves[0].square;

  const int deepest = std::min<int>(std::max(1, settings.maxDepth), emptiesOf(own, other));
  using Clock = std::chrono::steady_clock;
  Clock::time_point begun = Clock::now();
  Clock::duration lastTook{};
  for (int depth = 1; depth <= deepest; ++depth) {
    // 1. The depth with the full window (aspiration windows were measured and
    // did not help).
    uint8_t best = NO_SQUARE;
    const float value = searchRoot(s, own, other, colour, depth, -KV_INFINITY, KV_INFINITY, moves, count, &best);
    if (s.stopped) {
      // A move that beat the last depth's best within this depth is kept.
      if (best != NO_SQUARE && best != result.move) result.move = best;
      break;
    }
    // 2. A finished depth.
    result.move = best;
    result.score = value;
    result.depth = depth;
    result.nodes = s.nodes;
    result.leaves = s.leaves;
    lineFromTable(search, own, other, colour, result.line);
    if (report != nullptr && !report(result, reportData)) break;
    // 3. The next depth only when it is expected to end by the target: it
    // takes what this one took times the growth of the last two, from 2 to 8.
    if (settings.hasTarget) {
      const Clock::time_point now = Clock::now();
      const Clock::duration took = now - begun;
      const double growth = lastTook.count() > 0 ? std::clamp(static_cast<double>(took.count()) /
                                                                   static_cast<double>(lastTook.count()),
                                                               2.0, 8.0)
                                                 : 4.0;
      if (now + std::chrono::duration_cast<Clock::duration>(took * growth) > settings.target) break;
      begun = now;
      lastTook = took;
    }
  }
  result.nodes = s.nodes;
  result.leaves = s.leaves;
  result.stopped = s.stopped;
  return result;
}

TimedValues KVTimedMoveValues(TimedSearch& search, const Grid& position, const ThinkContext& context,
                              const TimedSettings& settings, int depth, TimedMoveValue* moves, int count,
                              std::atomic<int>& next) {
  Searcher s{search, context, settings, nullptr};
  s.sameDepth = true;
  KVTableNewThink(search.table);
  uint64_t discs[2];
  KVDiscBits(position, discs);
  const int colour = position.turn;
  const uint64_t own = discs[colour], other = discs[1 - colour];
  for (int i = next++; i < count && !s.stopped; i = next++) {
    TimedMoveValue& move = moves[i];
    const Child c = play(own, other, move.square);
    move.value = searchChild(s, c, colour, depth, true, -KV_INFINITY, KV_INFINITY);
    lineFromTable(search, c.own, c.other, 1 - colour, move.line);
  }
  return {s.nodes, s.leaves, s.stopped};
}
