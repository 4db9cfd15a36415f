// The solver board: the move tables (built by the flip rule at compile time), the
// per-square links, the move orders of the lists and the set-up from a Grid.
#include "solver_board.h"

#include <cstdlib>
#include <cstring>

#include "solver.h"
#include "solver_state.h"
#include "square_classes.h"

const Grid kSolverIdleGrid{};
ThinkContext gSolverIdleContext{};
SolverState gSolver;

// Saves the pair it replaces, so scopes can nest if they end in reverse order. The destructor
// writes to whichever state is bound at that moment, so the binding must be the same at both ends
// of a scope.
SolverScope::SolverScope(const Grid& grid, ThinkContext& context)
    : outerGrid(Solver().grid), outerContext(Solver().context) {
  Solver().grid = &grid;
  Solver().context = &context;
}

SolverScope::~SolverScope() {
  Solver().grid = outerGrid;
  Solver().context = outerContext;
}

SolverState* KVNewSolverState() { return new SolverState(); }

// The table is released with free, apart from the state itself, so a plain delete of the state is
// no substitute for this call.
void KVDeleteSolverState(SolverState* state) {
  if (state == nullptr) return;
  std::free(state->table);
  delete state;
}

// Holds only a pointer to the state, which must therefore outlive the binding. Nested bindings
// must end in reverse order.
SolverBinding::SolverBinding(SolverState& state) : outer(tSolver) { tSolver = &state; }

SolverBinding::~SolverBinding() { tSolver = outer; }

namespace {

// Unpacks the line into base-3 digits, position 0 being the lowest, and looks both ways for runs
// to flip. Example: Black plays position 0 with White on 1, Black on 2 and the rest empty. The
// value is 3280 - 3 + 9 = 3286; the flip adds 6, so the entry is (1 << 16) + 3292.
constexpr int32_t FlipEntry(int mover, int value, int position) {
  int digits[8] = {};
  for (int k = 0, v = value; k < 8; ++k, v /= 3) digits[k] = v % 3;
  if (digits[position] != 1) return 0;
  const int opponent = 2 - mover;
  int up = 0, k = position + 1;
  while (k < 8 && digits[k] == opponent) ++up, ++k;
  // A run counts only when a disc of the mover closes it; one that meets an empty square or the
  // end of the line flips nothing.
  if (k >= 8 || digits[k] != mover) up = 0;
  int down = 0;
  k = position - 1;
  while (k >= 0 && digits[k] == opponent) ++down, --k;
  if (k < 0 || digits[k] != mover) down = 0;
  if (up + down == 0) return 0;
  for (int i = 1; i <= up; ++i) digits[position + i] = mover;
  for (int i = 1; i <= down; ++i) digits[position - i] = mover;
  int flipped = 0;
  for (int i = 7; i >= 0; --i) flipped = flipped * 3 + digits[i];
  // The fields cannot overlap: a line value is at most 6560, below 1 << 16, and neither run
  // exceeds 6.
  return down * (1 << 24) + up * (1 << 16) + flipped;
}

constexpr FlipTable BuildFlipTable(int mover) {
  FlipTable table{};
  for (int v = 0; v < 6561; ++v)
    for (int p = 0; p < 8; ++p) table[v * 8 + p] = FlipEntry(mover, v, p);
  return table;
}

// Column letter plus 8 times the row: A1 is 0, B1 is 1, A2 is 8, H8 is 63.
constexpr uint8_t Sq(const char* name) { return static_cast<uint8_t>((name[1] - '1') * 8 + (name[0] - 'A')); }

using enum SquareClass;

struct ClassOrder {
  int firstCount, lastCount;
  SquareClass classes[9];
};
// The ranges must cover 6 to 39 without a gap. A count left out would keep its zero-filled order,
// which reads as A1 sixty times.
constexpr ClassOrder kClassOrders[] = {
    {6, 7, {A1, D2, D1, C1, C2, C3, B1, B2, D3}},   {8, 8, {A1, C3, D2, D1, C1, C2, B1, B2, D3}},
    {9, 9, {A1, D2, D1, C3, C2, C1, B1, B2, D3}},   {10, 10, {A1, D3, D2, D1, C3, C2, C1, B1, B2}},
    {11, 11, {A1, D3, D2, C3, D1, C2, C1, B1, B2}}, {12, 12, {A1, D3, C3, D2, D1, C2, C1, B1, B2}},
    {13, 15, {A1, D3, D2, C3, D1, C2, C1, B1, B2}}, {16, 16, {A1, D3, D2, C3, C2, D1, C1, B1, B2}},
    {17, 17, {A1, D3, C3, D2, D1, C2, C1, B1, B2}}, {18, 21, {A1, D3, C3, D2, C2, D1, C1, B1, B2}},
    {22, 24, {D3, A1, C3, D2, C2, D1, C1, B1, B2}}, {25, 25, {A1, D3, C3, D2, C2, D1, C1, B1, B2}},
    {26, 28, {D3, A1, C3, D2, C2, D1, C1, B1, B2}}, {29, 29, {A1, D3, C3, D2, C2, D1, C1, B1, B2}},
    {30, 30, {A1, D3, C3, D2, C2, C1, D1, B1, B2}}, {31, 31, {A1, D3, C3, D2, C2, D1, C1, B1, B2}},
    {32, 32, {A1, D3, C3, D2, C2, C1, D1, B1, B2}}, {33, 36, {A1, D3, C3, D2, C1, D1, C2, B1, B2}},
    {37, 39, {A1, D3, C3, C1, D2, D1, C2, B1, B2}},
};

using MoveOrders = std::array<std::array<uint8_t, 60>, SOLVER_LIST_COUNT>;
constexpr MoveOrders BuildMoveOrders() {
  MoveOrders orders{};
  for (const ClassOrder& order : kClassOrders)
    for (int n = order.firstCount; n <= order.lastCount; ++n) {
      // Runs on across the classes of one order, so their squares follow each other without gaps.
      int k = 0;
      for (SquareClass c : order.classes)
        for (int i = 0; i < ClassOf(c).count; ++i) orders[n - SOLVER_FIRST_COUNT][k++] = ClassOf(c).squares[i];
    }
  return orders;
}
constexpr MoveOrders kMoveOrders = BuildMoveOrders();

// Regions 38..45 in position order.
constexpr const char* kRegions[8][11] = {
    {"A1", "B1", "C1", "D1", "A2", "B2", "C2", "A3", "B3", "C3", "A4"},
    {"H1", "H2", "H3", "H4", "G1", "G2", "G3", "F1", "F2", "F3", "E1"},
    {"H8", "G8", "F8", "E8", "H7", "G7", "F7", "H6", "G6", "F6", "H5"},
    {"A8", "A7", "A6", "A5", "B8", "B7", "B6", "C8", "C7", "C6", "D8"},
    {"B2", "A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1", "G2"},
    {"G2", "H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "G7"},
    {"G7", "H8", "G8", "F8", "E8", "D8", "C8", "B8", "A8", "B7"},
    {"B7", "A8", "A7", "A6", "A5", "A4", "A3", "A2", "A1", "B2"},
};

constexpr int32_t kPowers[16] = {1,    3,     9,     27,     81,     243,     729,     2187,
                                 6561, 19683, 59049, 177147, 531441, 1594323, 4782969, 14348907};

constexpr void SetSlot(SquareLinks& links, int slot, int line, int pos) {
  links.line[slot] = line;
  links.pos[slot] = static_cast<uint8_t>(pos);
}

constexpr int RegionSquares(int region, uint8_t squares[11]) {
  // Edge regions name only ten squares and leave the eleventh pointer null, so the size must be
  // settled before the names are read.
  const int size = region < 42 ? 11 : 10;
  for (int k = 0; k < size; ++k) squares[k] = Sq(kRegions[region - 38][k]);
  return size;
}

// Each square's lines and regions with its position in them; the deltas are
// filled in by KVComputeDeltas.
constexpr std::array<SquareLinks, 64> BuildLinks() {
  std::array<SquareLinks, 64> links{};
  for (int s = 0; s < 64; ++s) {
    SquareLinks& l = links[s];
    // Slots that get no line stay on the scratch entry, so loops over the slots need no test for
    // short or missing diagonals.
    for (int slot = 0; slot < 8; ++slot) SetSlot(l, slot, SOLVER_SCRATCH, 0);
    const int r = s >> 3, c = s & 7;
    SetSlot(l, 0, r, c);
    l.step[0] = 1;
    SetSlot(l, 1, 8 + c, r);
    l.step[1] = 8;
    if (c - r >= 0 && c - r <= 5) {
      SetSlot(l, 2, 22 + c - r, r);
      l.step[2] = 9;
    } else if (r - c >= 1 && r - c <= 5) {
      SetSlot(l, 2, 33 - (r - c), 7 - r);
      l.step[2] = -9;
    }
    if (r + c >= 2 && r + c <= 7) {
      SetSlot(l, 3, 14 + r + c, r);
      l.step[3] = 7;
    } else if (r + c >= 8 && r + c <= 12) {
      SetSlot(l, 3, 25 + r + c, 7 - r);
      l.step[3] = -7;
    }
    int slot = 4;
    for (int region = 38; region < 46; ++region) {
      uint8_t squares[11] = {};
      const int size = RegionSquares(region, squares);
      for (int k = 0; k < size; ++k)
        if (squares[k] == s) SetSlot(l, slot++, region, k);
    }
    // The links are built as a constant, so reaching this throw stops the build. Slot 7 must stay
    // on scratch because the flip updates copy slots 0 to 6 only.
    if (slot > 7) throw "a square in more than three regions";
  }
  return links;
}
constexpr std::array<SquareLinks, 64> kLinks = BuildLinks();

}  // namespace

// White must come first, as the index is the mover's digit halved.
const std::array<FlipTable, 2> kFlipTables = {BuildFlipTable(SOLVER_WHITE), BuildFlipTable(SOLVER_BLACK)};

// The count is not checked; outside 6 to 39 it would index past the table.
const std::array<uint8_t, 60>& KVMoveOrder(int count) { return kMoveOrders[count - SOLVER_FIRST_COUNT]; }

int KVRegionSquares(int region, uint8_t squares[11]) { return RegionSquares(region, squares); }

// The constant links carry zero deltas, so KVComputeDeltas must run after each call and before any
// board is set up.
void KVBuildSquareLinks() {
  for (int s = 0; s < 64; ++s) Solver().links[s] = kLinks[s];
}

void KVSolverLineValues(const uint8_t squares[64], int32_t lines[SOLVER_VALUES]) {
  // All-empty values: every digit 1.
  for (int i = 0; i < SOLVER_LINES; ++i) lines[i] = 3280;
  // An all-ones number of n digits is (3^n - 1) / 2: 88573 for 11 squares, 29524 for 10. A black
  // disc then adds its power of three and a white one subtracts it, turning the digit 1 into 2 or
  // 0.
  for (int i = 38; i < 42; ++i) lines[i] = 88573;
  for (int i = 42; i < 46; ++i) lines[i] = 29524;
  for (int s = 0; s < 64; ++s) {
    if (squares[s] != BLACK && squares[s] != WHITE) continue;
    const SquareLinks& l = kLinks[s];
    // The scratch slot must be skipped here: the caller's array holds just the 46 values, and
    // index 46 would lie past its end.
    for (int slot = 0; slot < 8; ++slot)
      if (l.line[slot] != SOLVER_SCRATCH)
        lines[l.line[slot]] += squares[s] == BLACK ? kPowers[l.pos[slot]] : -kPowers[l.pos[slot]];
  }
}

void KVComputeDeltas() {
  for (int s = 0; s < 64; ++s) {
    SquareLinks& l = Solver().links[s];
    for (int slot = 0; slot < 8; ++slot) {
      // An empty slot adds 0 to the scratch value, which therefore always reads 0.
      const int32_t p = l.line[slot] == SOLVER_SCRATCH ? 0 : kPowers[l.pos[slot]];
      l.placeBlack[slot] = p;
      l.placeWhite[slot] = -p;
      // Placing moves a digit by one from empty, flipping moves it by two between 0 and 2. At
      // position 2 that is 9 and 18.
      l.flipToBlack[slot] = 2 * p;
      l.flipToWhite[slot] = -2 * p;
    }
  }
  for (int s = 0; s < 64; ++s)
    for (int j = 0; j < 4; ++j) {
      // The update for a disc flipped along line slot j. That line is left out because the flip
      // table already returns its new value; adding the delta too would count the flip twice. Six
      // of slots 0 to 6 remain.
      FlipUpdate& u = Solver().flipUpdates[s][j];
      const SquareLinks& l = Solver().links[s];
      int k = 0;
      for (int i = 0; i < 7; ++i) {
        if (i == j) continue;
        u.line[k] = l.line[i];
        u.toBlack[k] = l.flipToBlack[i];
        ++k;
      }
    }
}

// Needs the links, their deltas and the keys in place beforehand, since it sums them per disc.
void KVBoardSetup(const Grid& grid, int* white, int* black, int* empties) {
  SolverBoard& b = Solver().board;
  *white = *black = *empties = 0;
  b.indexKey = b.checkKey = 0;
  // All-empty values: every digit 1.
  for (int i = 0; i < SOLVER_LINES; ++i) b.lines[i] = 3280;
  for (int i = 38; i < 42; ++i) b.lines[i] = 88573;
  for (int i = 42; i < 46; ++i) b.lines[i] = 29524;
  b.lines[SOLVER_SCRATCH] = 0;
  b.lines[SOLVER_SCRATCH + 1] = 0;
  for (int s = 0; s < 64; ++s) {
    const SquareLinks& l = Solver().links[s];
    if (grid.squares[s] == WHITE) {
      ++*white;
      // The keys are combined by exclusive or, so they depend on which discs stand where and not
      // on the order they were added.
      b.indexKey ^= Solver().keys.whiteIndex[s];
      b.checkKey ^= Solver().keys.whiteCheck[s];
      for (int i = 0; i < 8; ++i) b.lines[l.line[i]] += l.placeWhite[i];
    } else if (grid.squares[s] == BLACK) {
      ++*black;
      b.indexKey ^= Solver().keys.blackIndex[s];
      b.checkKey ^= Solver().keys.blackCheck[s];
      for (int i = 0; i < 8; ++i) b.lines[l.line[i]] += l.placeBlack[i];
    } else {
      ++*empties;
    }
  }
  b.lines[SOLVER_SCRATCH] = 0;

  // The lists: every node comes from the fixed pool, nothing is allocated.
  std::memset(Solver().nodes, 0, sizeof Solver().nodes);
  // Each list holds the same empty squares of this grid, whatever their number, and differs only
  // in move order.
  for (int n = SOLVER_FIRST_COUNT; n <= SOLVER_LAST_COUNT; ++n) {
    const int index = n - SOLVER_FIRST_COUNT;
    // The head is a sentinel, so even the first square has a predecessor and can be unlinked like
    // the others.
    EmptyNode* tail = &b.lists[index].head;
    tail->square = -1;
    tail->prev = nullptr;
    tail->below = nullptr;
    for (uint8_t s : kMoveOrders[index]) {
      if (grid.squares[s] != EMPTY) continue;
      EmptyNode* node = &Solver().nodes[index][s];
      node->square = s;
      node->prev = tail;
      // Nodes are addressed by square, so the same square is found directly in the next lower list
      // despite its different place there. The list for 6 has none below.
      node->below = index > 0 ? &Solver().nodes[index - 1][s] : nullptr;
      tail->next = node;
      tail = node;
    }
    tail->next = nullptr;
  }
}

// These wrappers turn a run-time mover into a template argument; a value other than SOLVER_BLACK
// is played as White.
int KVPlayLight(int mover, int square) {
  return mover == SOLVER_BLACK ? SolverPlay<SOLVER_BLACK, PlayMode::Light>(square)
                               : SolverPlay<SOLVER_WHITE, PlayMode::Light>(square);
}

int KVPlayKeyed(int mover, int square) {
  return mover == SOLVER_BLACK ? SolverPlay<SOLVER_BLACK, PlayMode::Keyed>(square)
                               : SolverPlay<SOLVER_WHITE, PlayMode::Keyed>(square);
}

int KVPlayFull(int mover, int square) {
  return mover == SOLVER_BLACK ? SolverPlay<SOLVER_BLACK, PlayMode::Full>(square)
                               : SolverPlay<SOLVER_WHITE, PlayMode::Full>(square);
}

int KVLastFlips(int mover, int square) {
  return mover == SOLVER_BLACK ? SolverLastSum<SOLVER_BLACK>(square) : SolverLastSum<SOLVER_WHITE>(square);
}

void KVRemoveBelow(EmptyNode* node) { SolverRemoveBelow(node); }
void KVPutBackBelow(EmptyNode* node) { SolverPutBackBelow(node); }
