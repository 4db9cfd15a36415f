// The endgame solver's own board: every line of three or more squares, and eight
// larger regions for the move-ordering evaluation, each held as one base-3 number
// (digit 0 White, 1 empty, 2 Black). A move is one table lookup per line through
// the square plus a few additions per flipped disc, and undoing it is a copy of
// the saved values, so the solver never unplays and never rescans the board.
#pragma once
#include <array>
#include <cstdint>

#include "grid.h"
#include "solver.h"

inline constexpr int SOLVER_LINES = 38;    // rows, columns, diagonals of 3+ squares
inline constexpr int SOLVER_VALUES = 46;   // the lines, then 4 corner and 4 edge regions
inline constexpr int SOLVER_SCRATCH = 46;  // empty link slots read (always 0) and write (always +0) here
inline constexpr int SOLVER_FIRST_COUNT = 6;
inline constexpr int SOLVER_LAST_COUNT = KV_SOLVER_MAX_EMPTIES;
inline constexpr int SOLVER_LIST_COUNT = SOLVER_LAST_COUNT - SOLVER_FIRST_COUNT + 1;

// Movers are named by their digit.
inline constexpr int SOLVER_WHITE = 0;
inline constexpr int SOLVER_BLACK = 2;

// One FlipTable per mover (index mover / 2), 6561 line values x 8 positions:
// down << 24 | up << 16 | the line value after the flips (the played square still empty).
inline constexpr int FLIP_ENTRIES = 6561 * 8;
using FlipTable = std::array<int32_t, FLIP_ENTRIES>;
extern const std::array<FlipTable, 2> kFlipTables;

struct SquareLinks {
  int32_t line[8];  // slots 0..3: row, column, 9-step and 7-step diagonal; 4..6 regions
  uint8_t pos[8];
  int32_t step[4];
  int32_t placeBlack[8];
  int32_t placeWhite[8];
  int32_t flipToBlack[8];
  int32_t flipToWhite[8];
};

struct EmptyNode {
  int32_t square;
  EmptyNode* prev;
  EmptyNode* next;
  EmptyNode* below;  // the same square's node in the list of the next lower count
};

struct EmptyList {
  EmptyNode head;  // head.next is the first square
};

struct SolverBoard {
  int32_t lines[SOLVER_VALUES + 2];  // the 46 values and the scratch slot
  uint32_t indexKey;
  uint32_t checkKey;
  EmptyList lists[SOLVER_LIST_COUNT];  // counts 6..39; lists[0] is the main list
};

// The squares of the 60 non-centre squares in the move order of count n (6..39).
const std::array<uint8_t, 60>& KVMoveOrder(int count);
// Squares of region 38..45 in position order (11 for corners, 10 for edges).
int KVRegionSquares(int region, uint8_t squares[11]);

void KVBuildSquareLinks();
// The solver board's 46 line and region values of the squares (BLACK, WHITE,
// EMPTY), as KVBoardSetup sets them; the solver's own record is not touched.
void KVSolverLineValues(const uint8_t squares[64], int32_t lines[SOLVER_VALUES]);
void KVComputeDeltas();
void KVBoardSetup(const Grid& grid, int* white, int* black, int* empties);
int KVPlayLight(int mover, int square);
int KVPlayKeyed(int mover, int square);
int KVPlayFull(int mover, int square);
int KVLastFlips(int mover, int square);
void KVRemoveBelow(EmptyNode* node);
void KVPutBackBelow(EmptyNode* node);
