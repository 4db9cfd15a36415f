// The position record of the whole system and the rules of the game. Besides the
// squares the Grid keeps, move by move, the flip directions of every empty square
// for both colours, the move counts, disc counts and frontier counts, so legality
// is one lookup and no move rescans the board. It owns nothing and is copied whole
// by the search for every node.
#pragma once
#include <array>
#include <cstdint>

#include "errors.h"

inline constexpr int BLACK = 0;
inline constexpr int WHITE = 1;
inline constexpr int EMPTY = 2;
inline constexpr int END_OF_GAME = 4;
inline constexpr uint8_t NO_SQUARE = 64;
// The move of a side that has no legal one, where a history or a record keeps
// its turn: it passes.
inline constexpr uint8_t PASS = 65;

struct Grid {
  uint8_t squares[64];    // BLACK, WHITE or EMPTY
  uint16_t moveMask[64];  // bit d: Black flips along direction d; bit 8 + d: White
  uint8_t stones[2];
  uint8_t mobility[2];         // legal moves per colour
  uint8_t ply;                 // moves played; a pass is not a move
  int32_t turn;                // BLACK, WHITE or END_OF_GAME
  uint8_t adjacency[64];       // empty: white count << 4 | black count; occupied: empty-neighbour directions
  uint8_t frontier[2];         // empty squares touching a disc of the colour
  int32_t patternIndex[2][9];  // written by KVPatternIndices before an evaluation
};

// Direction d (0..7): square step, and squares to the edge from each square.
inline constexpr int kDirectionStep[8] = {1, -7, -8, -9, -1, 7, 8, 9};
inline constexpr std::array<std::array<uint8_t, 64>, 8> kReach = [] {
  std::array<std::array<uint8_t, 64>, 8> reach{};
  auto least = [](int a, int b) { return a < b ? a : b; };
  for (int s = 0; s < 64; ++s) {
    const int r = s >> 3, c = s & 7;
    const int steps[8] = {7 - c, least(r, 7 - c), r, least(r, c), c, least(7 - r, c), 7 - r, least(7 - r, 7 - c)};
    for (int d = 0; d < 8; ++d) reach[d][s] = static_cast<uint8_t>(steps[d]);
  }
  return reach;
}();

int KVSquare(int row, int column);
// The image of a square under symmetry k (0..7) of the board: bit 0 mirrors
// the columns, bit 1 the rows, bit 2 then exchanges rows and columns.
int KVSymmetricSquare(int square, int k);
Grid& KVGridClear(Grid& grid);
Grid& KVGridStart(Grid& grid);
void KVGridPut(Grid& grid, uint8_t square, int colour);
int KVGridTurn(const Grid& grid);
int KVIsLegal(const Grid& grid, int colour, unsigned square);
ErrorCode KVPlay(Grid& grid, int colour, unsigned square);
void KVDoMove(Grid& grid, uint8_t square);
// The squares as bit sets, bit s for square s: [BLACK], [WHITE].
void KVDiscBits(const Grid& grid, uint64_t bits[2]);
// A position that is only evaluated and then dropped: its discs as bit sets and
// the counts, ply and turn the evaluation reads. A search makes one per leaf
// instead of a Grid, which also needs move masks, adjacency and squares.
struct Leaf {
  uint64_t discs[2];  // [BLACK], [WHITE]
  uint8_t stones[2];
  uint8_t mobility[2];
  uint8_t frontier[2];
  uint8_t ply;
  int32_t turn;
};
// The Leaf after the side to move plays `square` in `grid`, whose discs are
// `discs` (KVDiscBits). Counts, ply and turn are those KVDoMove would give.
void KVLeafAfter(const Grid& grid, const uint64_t discs[2], uint8_t square, Leaf& leaf);
// The disc margin of a finished game for the colour, the empty squares counted
// for the winner; a draw is 0 whatever the empty squares.
int KVFinalMargin(const Grid& finished, int colour);
// The same from the colour's and its opponent's disc counts.
int KVFinalMargin(int own, int opponent);
// The same rules on bit sets alone, for searches that keep no Grid: the squares
// where the owner of `own` may play, the discs a move there turns (0 when it is
// not legal), and the Leaf of a position with `colour` due to move (the other
// colour when it has none, END_OF_GAME when neither has; ply from the discs).
uint64_t KVMoveBits(uint64_t own, uint64_t opp);
uint64_t KVFlipBits(uint64_t own, uint64_t opp, int square);
void KVLeafOf(const uint64_t discs[2], int colour, Leaf& leaf);
// KVFinalMargin of the owner of `own` at the end of a game.
int KVFinalMarginOf(uint64_t own, uint64_t opp);
