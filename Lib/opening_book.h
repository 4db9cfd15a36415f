// The game library read as an opening book for play under a clock: its tree of
// lines from the start position (the "move", "count", "sonsCount", "son" and
// "brother" infos, one item per node). A position is found in the book when a
// node's position, or its image under one of the board's symmetries, is that
// position with the same side to move, so transpositions and games that do
// not start with F5 are found too; the book's move is then the son through
// which most lines go (the first such son on a tie).
#pragma once
#include <cstdint>
#include <vector>

#include "gamelib.h"
#include "grid.h"

struct BookNode {
  uint8_t square;  // the move that leads here; NO_SQUARE at the root
  int32_t count;   // lines through the node
  int32_t son;     // first son, -1 for none
  int32_t brother;
  uint64_t discs[2];  // the position reached, [BLACK], [WHITE]
  int32_t turn;
};

// The tree, checked: every index in range, every line legal from the start,
// no node reached twice. Empty when the library holds no such tree.
std::vector<BookNode> KVBookTree(const GameLib& lib);

// The book's move in the position, or NO_SQUARE when the book has none.
uint8_t KVBookMove(const std::vector<BookNode>& tree, const Grid& position);
