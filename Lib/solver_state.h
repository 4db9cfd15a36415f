// The solver's process-wide state in one record, and the inline move and table
// operations that every solver node runs. The public board operations in
// solver_board.h are thin wrappers around these templates; the searches use
// the templates directly so each colour's twin is compiled with its own tables.
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

#include "context.h"
#include "solver_board.h"
#include "solver_hash.h"

// One flipped square's updates of its other lines (slots 0..3 except the flip
// line, first) and regions (slots 4..6): line number and the delta to Black.
struct FlipUpdate {
  int32_t line[6];
  int32_t toBlack[6];
};

// What the stop check reads outside every solve (see SolverScope).
extern const Grid kSolverIdleGrid;
extern ThinkContext gSolverIdleContext;

struct SolverState {
  SolverBoard board;
  SquareLinks links[64];
  SolverKeys keys;
  EmptyNode nodes[SOLVER_LIST_COUNT][64];  // node of square s in list n: nodes[n - 6][s]
  FlipUpdate flipUpdates[64][4];           // by flipped square and flip-line slot

  HashEntry* table;
  uint32_t entryCount;
  uint32_t indexMask;

  // The solve in progress, for the stop check; set only by a SolverScope.
  const Grid* grid = &kSolverIdleGrid;
  ThinkContext* context = &gSolverIdleContext;
  int64_t startSeconds;
  // The counters are 32-bit values (the estimate's sum and the context's copies
  // wrap with them); 64 bits here only so tools can report long solves whole.
  uint64_t leafCount;
  uint64_t nodeCount;
  uint32_t nodeRate;
  uint32_t secondsLimit;
  uint32_t rateMark;

  const int8_t* orderTables[9];  // never null: a missing library points at zeros
};

// The process-wide state, which the console program's solves use.
extern SolverState gSolver;
// The state this thread's solves use: the process-wide one unless an engine
// has bound its own (SolverBinding).
inline thread_local SolverState* tSolver = &gSolver;
inline SolverState& Solver() { return *tSolver; }

inline constexpr int opponentOf(int mover) { return 2 - mover; }
inline constexpr uint8_t colourBitAfter(int mover) {
  // The colour bit of the position after a move of `mover`.
  return mover == SOLVER_BLACK ? HASH_WHITE_TO_MOVE : HASH_BLACK_TO_MOVE;
}

enum class PlayMode { Light, Keyed, Full };

// Applies a move of Mover on square; returns the discs flipped (0: illegal, nothing changed).
template <int Mover, PlayMode Mode>
inline int SolverPlay(int square) {
  SolverState& st = Solver();
  int32_t* lines = st.board.lines;
  const int32_t* table = kFlipTables[Mover >> 1].data();
  assert(square >= 0 && square < 64);
  const SquareLinks& l = st.links[square];
  int32_t entry[4];
  int any = 0;
  for (int j = 0; j < 4; ++j) {
    assert(lines[l.line[j]] >= 0 && lines[l.line[j]] < 6561 && l.pos[j] < 8);
    entry[j] = table[lines[l.line[j]] * 8 + l.pos[j]];
    any |= entry[j];
  }
  if (any == 0) return 0;
  constexpr int kOther = Mode == PlayMode::Full ? 6 : 3;
  uint32_t indexKey = st.board.indexKey, checkKey = st.board.checkKey;
  int flips = 0;
  for (int j = 0; j < 4; ++j) {
    const int32_t e = entry[j];
    if (e == 0) continue;
    const int down = e >> 24, up = (e >> 16) & 15;
    assert(down + up <= 6);  // a line of eight squares
    flips += down + up;
    const int step = l.step[j];
    int s = square;
    for (int k = 0; k < down; ++k) {
      s -= step;
      const FlipUpdate& u = st.flipUpdates[s][j];
      for (int i = 0; i < kOther; ++i) lines[u.line[i]] += Mover == SOLVER_BLACK ? u.toBlack[i] : -u.toBlack[i];
      if constexpr (Mode != PlayMode::Light) {
        indexKey ^= st.keys.flipIndex[s];
        checkKey ^= st.keys.flipCheck[s];
      }
    }
    s = square;
    for (int k = 0; k < up; ++k) {
      s += step;
      const FlipUpdate& u = st.flipUpdates[s][j];
      for (int i = 0; i < kOther; ++i) lines[u.line[i]] += Mover == SOLVER_BLACK ? u.toBlack[i] : -u.toBlack[i];
      if constexpr (Mode != PlayMode::Light) {
        indexKey ^= st.keys.flipIndex[s];
        checkKey ^= st.keys.flipCheck[s];
      }
    }
    lines[l.line[j]] = e & 65535;
  }
  constexpr int kPlaced = Mode == PlayMode::Full ? 8 : 4;
  for (int i = 0; i < kPlaced; ++i) lines[l.line[i]] += Mover == SOLVER_BLACK ? l.placeBlack[i] : l.placeWhite[i];
  if constexpr (Mode != PlayMode::Light) {
    st.board.indexKey = indexKey ^ (Mover == SOLVER_BLACK ? st.keys.blackIndex[square] : st.keys.whiteIndex[square]);
    st.board.checkKey = checkKey ^ (Mover == SOLVER_BLACK ? st.keys.blackCheck[square] : st.keys.whiteCheck[square]);
  }
  return flips;
}

// Sum of the mover's four FlipTable entries on the square's lines.
template <int Mover>
inline int SolverLastSum(int square) {
  const SolverState& st = Solver();
  const int32_t* lines = st.board.lines;
  const int32_t* table = kFlipTables[Mover >> 1].data();
  int sum = 0;
  const SquareLinks& l = st.links[square];
  for (int j = 0; j < 4; ++j) sum += table[lines[l.line[j]] * 8 + l.pos[j]];
  return sum;
}

inline int SolverFlipCount(int sum) { return ((sum >> 16) & 255) + (sum >> 24); }

inline void SolverRemoveBelow(EmptyNode* node) {
  for (EmptyNode* m = node->below; m != nullptr; m = m->below) {
    m->prev->next = m->next;
    if (m->next != nullptr) m->next->prev = m->prev;
  }
}

inline void SolverPutBackBelow(EmptyNode* node) {
  for (EmptyNode* m = node->below; m != nullptr; m = m->below) {
    m->prev->next = m;
    if (m->next != nullptr) m->next->prev = m;
  }
}

// The list a node with n empties walks; counts below 6 (reached only by the
// ordering search) walk the main list, whose played squares are occupied and so
// skipped as illegal moves.
inline EmptyList& SolverList(int n) {
  assert(n >= 0 && n <= SOLVER_LAST_COUNT);
  return Solver().board.lists[n < SOLVER_FIRST_COUNT ? 0 : n - SOLVER_FIRST_COUNT];
}

// Whether square (a hint, possibly 255) is in the list of count n.
inline bool SolverInList(int n, int square) {
  if (square < 0 || square >= 64) return false;
  const EmptyNode& node = Solver().nodes[n < SOLVER_FIRST_COUNT ? 0 : n - SOLVER_FIRST_COUNT][square];
  return node.prev != nullptr && node.prev->next == &node;
}

inline EmptyNode* SolverNode(int n, int square) {
  assert(n >= 0 && n <= SOLVER_LAST_COUNT && square >= 0 && square < 64);
  return &Solver().nodes[n < SOLVER_FIRST_COUNT ? 0 : n - SOLVER_FIRST_COUNT][square];
}

inline int SolverProbe(uint8_t& move, uint8_t& flags, uint8_t& value) {
  const HashEntry& e = Solver().table[Solver().board.indexKey & Solver().indexMask];
  if (e.check == Solver().board.checkKey) {
    move = e.move;
    flags = e.flags;
    value = e.value;
    return 1;
  }
  flags = 0;
  return 0;
}

inline void SolverStore(uint8_t move, uint8_t flags, uint8_t value, uint8_t empties) {
  HashEntry& e = Solver().table[Solver().board.indexKey & Solver().indexMask];
  e.check = Solver().board.checkKey;
  e.empties = empties;
  e.move = move;
  e.flags = flags;
  e.value = value;
}

struct SavedLines {
  int32_t lines[SOLVER_VALUES];
};

template <int Count>
inline void SolverSave(SavedLines& saved) {
  std::memcpy(saved.lines, Solver().board.lines, sizeof(int32_t) * Count);
}
template <int Count>
inline void SolverRestore(const SavedLines& saved) {
  std::memcpy(Solver().board.lines, saved.lines, sizeof(int32_t) * Count);
}

// Hash values hold score / 2 + 64 (halves truncated toward zero), 32..96.
inline constexpr uint8_t SolverHashValue(int score) {
  assert(score >= -64 && score <= 64);
  return static_cast<uint8_t>(score / 2 + 64);
}
inline constexpr int SolverHashScore(uint8_t value) { return 2 * value - 128; }

// Whether a table entry's score settles a node's window: an exact score, an
// upper bound at or below alpha, or a lower bound at or above beta.
inline bool SolverEntryDecides(uint8_t flags, int stored, int alpha, int beta) {
  return (flags & HASH_EXACT) || ((flags & HASH_UPPER) && stored <= alpha) || ((flags & HASH_LOWER) && stored >= beta);
}

// What the table holds for the position a move has just made, seen by the try
// of that move: an entry for the other side to move is ignored; a move-only
// entry gives the child its first move; a score that settles the try's window
// decides the move and counts one inner node; any other entry gives its move as
// the child's first.
struct SolverChildEntry {
  bool found = false;    // the table holds this position
  bool decided = false;  // `score` is the move's result
  int score = 0;
  uint8_t move = 255;  // the entry's move when it decided
  int hint = 255;      // the child's first move otherwise
  uint8_t flags = 0;   // a bound or exact entry's flags and value, else 0
  uint8_t value = 0;
};

template <uint8_t ColourBit>
inline SolverChildEntry SolverProbeChild(int alpha, int beta) {
  SolverChildEntry entry;
  uint8_t move = 255, flags = 0, value = 0;
  entry.found = SolverProbe(move, flags, value) != 0;
  if (!entry.found || (flags & ColourBit) == 0) return entry;
  if (flags & HASH_MOVE_ONLY) {
    entry.hint = move;
    return entry;
  }
  entry.flags = flags;
  entry.value = value;
  const int stored = SolverHashScore(value);
  if (SolverEntryDecides(flags, stored, alpha, beta)) {
    ++Solver().nodeCount;
    entry.decided = true;
    entry.score = stored;
    entry.move = move;
  } else {
    entry.hint = move;
  }
  return entry;
}

// The final score when neither side can move: the empties go to the side ahead.
inline int SolverFinal(int d, int n) {
  assert(((d + n) & 1) == 0 && d + n <= 64 && d - n >= -64);
  return d > 0 ? d + n : d < 0 ? d - n : 0;
}

// What a node's try of one move answers besides a result.
inline constexpr int kIllegal = -100000;  // the move flips nothing
inline constexpr int kStopped = -100001;  // a stop came during the move
