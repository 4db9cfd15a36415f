// The solver board: move tables against a brute-force rule, set-up against an
// independent walk over the board, moves against the Grid's rules, undo by
// restoring, and the lists with their below chains.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "solver.h"
#include "solver_board.h"
#include "solver_fixtures.h"
#include "solver_state.h"

namespace {

// Weight of each base-3 digit in a line value: position k counts kPow3[k]. A digit is 0 for White,
// 1 for empty and 2 for Black, so an empty line of eight is the sum of all the weights, 3280.
constexpr int kPow3[8] = {1, 3, 9, 27, 81, 243, 729, 2187};

// Compares the first count entries of the global board with values computed from the Grid alone. A
// count of 38 stops before the regions and 46 takes them in. The ASSERT leaves only this helper,
// so a caller carries on after a mismatch.
void ExpectValues(const Grid& g, int count) {
  const auto expected = SolverValuesByWalk(g);
  for (int i = 0; i < count; ++i) ASSERT_EQ(expected[i], gSolver.board.lines[i]) << "value " << i;
}

// Builds both keys from nothing by XOR over the occupied squares, so the order of squares does not
// matter and empty squares add nothing. The tests hold the keys kept up during moves against this.
std::pair<uint32_t, uint32_t> KeysOf(const Grid& g) {
  uint32_t index = 0, check = 0;
  for (int s = 0; s < 64; ++s) {
    if (g.squares[s] == WHITE) index ^= gSolver.keys.whiteIndex[s], check ^= gSolver.keys.whiteCheck[s];
    if (g.squares[s] == BLACK) index ^= gSolver.keys.blackIndex[s], check ^= gSolver.keys.blackCheck[s];
  }
  return {index, check};
}

// Overwrites the shared gSolver.board with g, checks the disc counts on the way and returns the
// number of empties. Whatever an earlier set-up or move left there is replaced.
int SetUpBoard(const Grid& g) {
  int white, black, empties;
  KVBoardSetup(g, &white, &black, &empties);
  EXPECT_EQ(g.stones[WHITE], white);
  EXPECT_EQ(g.stones[BLACK], black);
  return empties;
}

// The flip rule on eight digits, written without the packed format's tricks.
int32_t BruteEntry(int mover, int value, int p) {
  int d[8];
  for (int k = 0; k < 8; ++k) d[k] = value / kPow3[k] % 3;
  // Only an empty square can be played; a disc of either colour gives entry 0.
  if (d[p] != 1) return 0;
  int up = 0, down = 0;
  // The walk stops at an empty square or at the edge with up still 0, so a run of opposing discs
  // counts only once a disc of the mover closes it. A mover's disc right beside p gives 0 as well.
  for (int k = p + 1; k < 8 && d[k] != 1; ++k) {
    if (d[k] == mover) {
      up = k - p - 1;
      break;
    }
  }
  for (int k = p - 1; k >= 0 && d[k] != 1; --k) {
    if (d[k] == mover) {
      down = p - k - 1;
      break;
    }
  }
  if (up + down == 0) return 0;
  // The digit at p stays 1 here: the entry covers the flipped discs, not the disc being placed.
  // Each flip moves a digit by 2, up for Black and down for White.
  int after = value;
  for (int k = 1; k <= up; ++k) after += (mover - d[p + k]) * kPow3[p + k];
  for (int k = 1; k <= down; ++k) after += (mover - d[p - k]) * kPow3[p - k];
  // Packs the downward count from bit 24, the upward count from bit 16 and the new value below
  // them; the value is at most 6560, so it never reaches the counts.
  return (down << 24) + (up << 16) + after;
}

class SolverBoardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the context outlives this function and still exists while the tests run.
    static ThinkContext context;
    ASSERT_EQ(1, KVEndInit(context, 64));
  }
};

TEST_F(SolverBoardTest, FlipTablesFollowTheRule) {
  for (int t = 0; t < 2; ++t) {
    const int mover = t == 0 ? SOLVER_WHITE : SOLVER_BLACK;
    int nonzero = 0;
    // All 3^8 values of a line, with eight entries to a value, hence the index v * 8 + p.
    for (int v = 0; v < 6561; ++v)
      for (int p = 0; p < 8; ++p) {
        ASSERT_EQ(BruteEntry(mover, v, p), kFlipTables[t][v * 8 + p]) << "mover " << mover << " v " << v << " p " << p;
        nonzero += kFlipTables[t][v * 8 + p] != 0;
      }
    EXPECT_EQ(3826, nonzero);
  }
  // 19 is 1 + 0*3 + 2*9: empty, White, Black, then White to the end. Black at position 0 flips one
  // disc upward, giving 19 + 2*3 = 25, and 65536 + 25 = 65561. Positions 1 and 2 are occupied, so
  // their entries are 0.
  EXPECT_EQ(65561, kFlipTables[1][19 * 8 + 0]);
  EXPECT_EQ(0, kFlipTables[1][19 * 8 + 1]);
  EXPECT_EQ(0, kFlipTables[1][19 * 8 + 2]);
  // Value 0 (all White) never plays: empty link slots read it.
  for (int p = 0; p < 8; ++p) EXPECT_EQ(0, kFlipTables[0][p] | kFlipTables[1][p]);
}

TEST_F(SolverBoardTest, StartPositionSetUp) {
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(60, SetUpBoard(g));
  const int32_t* l = gSolver.board.lines;
  // Row 4 holds d4 White (digit 0) and e4 Black (2) in an all-empty 3280.
  EXPECT_EQ(3280 - 27 + 81, l[3]);
  EXPECT_EQ(3280 + 27 - 81, l[4]);
  EXPECT_EQ(3280 - 27 + 81, l[11]);  // column D: d4 White at 3, d5 Black at 4
  EXPECT_EQ(3280, l[0]);
  // All-empty regions: eleven digits of 1 make (3^11 - 1) / 2 = 88573, and the ten-digit ones
  // below make (3^10 - 1) / 2 = 29524. The four starting discs therefore touch no region.
  for (int i = 38; i < 42; ++i) EXPECT_EQ(88573, l[i]);
  for (int i = 42; i < 46; ++i) EXPECT_EQ(29524, l[i]);
  ExpectValues(g, 46);
  const auto keys = KeysOf(g);
  EXPECT_EQ(keys.first, gSolver.board.indexKey);
  EXPECT_EQ(keys.second, gSolver.board.checkKey);
}

TEST_F(SolverBoardTest, NamedLinesCoverTheirSquares) {
  struct Case {
    int line;
    std::vector<int> squares;  // in position order
  };
  const Case cases[] = {
      {16, {2, 9, 16}},                       // C1 B2 A3
      {21, {7, 14, 21, 28, 35, 42, 49, 56}},  // H1 .. A8
      {22, {0, 9, 18, 27, 36, 45, 54, 63}},   // A1 .. H8
      {33, {57, 50, 43, 36, 29, 22, 15}},     // B8 .. H2
  };
  for (const Case& c : cases) {
    int found = 0;
    // Searches the links from the squares' side: each link to the line must carry the position
    // listed for its square, and the final count shows up a square that is missing or one too
    // many.
    for (int s = 0; s < 64; ++s)
      for (int slot = 0; slot < 4; ++slot)
        if (gSolver.links[s].line[slot] == c.line) {
          ++found;
          // Guards the index into c.squares on the next line.
          ASSERT_LT(gSolver.links[s].pos[slot], c.squares.size());
          EXPECT_EQ(c.squares[gSolver.links[s].pos[slot]], s) << "line " << c.line;
        }
    EXPECT_EQ(static_cast<int>(c.squares.size()), found) << "line " << c.line;
  }
}

TEST_F(SolverBoardTest, FillerPositionsNeverFlip) {
  // C1 for Black with B2 and A3 White: line 16 ends at A3, so nothing flips along it.
  Grid g;
  KVGridClear(g);
  KVGridPut(g, 9, WHITE);
  KVGridPut(g, 16, WHITE);
  KVGridPut(g, 27, WHITE);
  KVGridPut(g, 28, BLACK);
  KVGridPut(g, 35, BLACK);
  KVGridPut(g, 36, WHITE);
  SetUpBoard(g);
  EXPECT_EQ(0, KVLastFlips(SOLVER_BLACK, 2));
  EXPECT_EQ(0, KVPlayFull(SOLVER_BLACK, 2));
  // With A3 Black the short diagonal flips B2, and every value of B2 follows.
  KVGridClear(g);
  const std::pair<int, int> discs[] = {{9, WHITE}, {16, BLACK}, {27, WHITE}, {28, BLACK}, {35, BLACK}, {36, WHITE}};
  for (auto [s, c] : discs) KVGridPut(g, static_cast<uint8_t>(s), c);
  // KVDoMove takes the colour from the grid, so the turn must be set before the move is repeated
  // there.
  g.turn = BLACK;
  SetUpBoard(g);
  EXPECT_EQ(1, KVPlayFull(SOLVER_BLACK, 2));
  KVDoMove(g, 2);
  ExpectValues(g, 46);
}

TEST_F(SolverBoardTest, MovesMatchTheGridAndRestoreExactly) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    const Grid g = RandomLatePosition(rng, 4 + static_cast<int>(rng() % 40));
    std::vector<uint8_t> legal;
    for (unsigned s = 0; s < 64; ++s)
      if (KVIsLegal(g, g.turn, s)) legal.push_back(static_cast<uint8_t>(s));
    // The modulo needs at least one legal move, so the side to move must be able to play.
    const uint8_t square = legal[rng() % legal.size()];
    Grid after = g;
    KVDoMove(after, square);
    // The mover's gain less the disc placed. From the start position a first move takes Black from
    // 2 to 4, so 4 - 2 - 1 = 1 flip. The colour is read from g because after.turn may have
    // changed.
    const int flipped = after.stones[g.turn] - g.stones[g.turn] - 1;
    const int mover = g.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE;
    const auto afterKeys = KeysOf(after);
    // The three ways to play differ in what they keep up to date: light changes only the lines,
    // keyed also the two keys, full also the regions. Each starts from a fresh set-up because the
    // restore below puts back the values but not the keys.
    for (int mode = 0; mode < 3; ++mode) {
      SetUpBoard(g);
      int32_t before[48];
      std::memcpy(before, gSolver.board.lines, sizeof before);
      const uint32_t index = gSolver.board.indexKey, check = gSolver.board.checkKey;
      const int flips = mode == 0   ? KVPlayLight(mover, square)
                        : mode == 1 ? KVPlayKeyed(mover, square)
                                    : KVPlayFull(mover, square);
      ASSERT_EQ(flipped, flips);
      ExpectValues(after, mode == 2 ? 46 : 38);
      if (mode < 2) {  // regions are left alone
        EXPECT_EQ(0, std::memcmp(before + 38, gSolver.board.lines + 38, 8 * sizeof(int32_t)));
      }
      EXPECT_EQ(mode == 0 ? index : afterKeys.first, gSolver.board.indexKey);
      EXPECT_EQ(mode == 0 ? check : afterKeys.second, gSolver.board.checkKey);
      // The scratch entry must be 0 again after a move, since value 0 is the one whose flip
      // entries are all zero.
      EXPECT_EQ(0, gSolver.board.lines[SOLVER_SCRATCH]);
      std::memcpy(gSolver.board.lines, before, sizeof before);
      ExpectValues(g, 46);
    }
  }
}

TEST_F(SolverBoardTest, IllegalMovesChangeNothing) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 100; ++trial) {
    const Grid g = RandomLatePosition(rng, 10 + static_cast<int>(rng() % 30));
    SetUpBoard(g);
    int32_t before[48];
    std::memcpy(before, gSolver.board.lines, sizeof before);
    const uint32_t index = gSolver.board.indexKey;
    for (int s = 0; s < 64; ++s) {
      if (KVIsLegal(g, g.turn, static_cast<unsigned>(s))) continue;  // occupied or flips nothing
      const int mover = g.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE;
      // The calls follow one another without a new set-up, as a refused move must leave values and
      // keys as they were.
      ASSERT_EQ(0, KVPlayFull(mover, s));
      ASSERT_EQ(0, KVPlayLight(mover, s));
      ASSERT_EQ(0, KVLastFlips(mover, s));
      ASSERT_EQ(0, std::memcmp(before, gSolver.board.lines, sizeof before));
      ASSERT_EQ(index, gSolver.board.indexKey);
    }
  }
}

TEST_F(SolverBoardTest, LastFlipsCountsTheDiscs) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    const Grid g = RandomLatePosition(rng, 1);
    SetUpBoard(g);
    // Finds the one empty square; without one the loop would run off the board.
    int s = 0;
    while (g.squares[s] != EMPTY) ++s;
    // Both colours are tried, whoever is to move, since the last square may be playable by either,
    // both or neither.
    for (int colour : {BLACK, WHITE}) {
      Grid after = g;
      int expected = 0;
      if (KVIsLegal(g, colour, static_cast<unsigned>(s))) {
        after.turn = colour;
        KVDoMove(after, static_cast<uint8_t>(s));
        expected = after.stones[colour] - g.stones[colour] - 1;
      }
      const int sum = KVLastFlips(colour == BLACK ? SOLVER_BLACK : SOLVER_WHITE, s);
      EXPECT_EQ(expected, SolverFlipCount(sum));
      // The packed sum is zero exactly when nothing flips, so legality can be tested without
      // unpacking the count.
      EXPECT_EQ(expected == 0, sum == 0);
    }
  }
}

TEST_F(SolverBoardTest, ListsFollowTheOrdersAndUndoInOrder) {
  std::mt19937 rng(3);
  const Grid g = RandomLatePosition(rng, 30);
  SetUpBoard(g);
  // Flattens every list into one vector of squares, with -1 closing each list so that a square
  // shifting between lists shows. It also checks the back links; the first node's prev must lead
  // to the list head.
  auto snapshot = [] {
    std::vector<int> all;
    for (const EmptyList& list : gSolver.board.lists) {
      for (const EmptyNode* n = list.head.next; n != nullptr; n = n->next) {
        all.push_back(n->square);
        EXPECT_EQ(n, n->prev->next);
      }
      all.push_back(-1);
    }
    return all;
  };
  for (int n = SOLVER_FIRST_COUNT; n <= SOLVER_LAST_COUNT; ++n) {
    std::vector<int> expected, got;
    for (uint8_t s : KVMoveOrder(n))
      if (g.squares[s] == EMPTY) expected.push_back(s);
    const EmptyList& list = gSolver.board.lists[n - SOLVER_FIRST_COUNT];
    for (const EmptyNode* node = list.head.next; node != nullptr; node = node->next) {
      got.push_back(node->square);
      // Each node points to the node of the same square in the list one count lower, and the chain
      // ends with null at the lowest count.
      if (n > SOLVER_FIRST_COUNT) {
        ASSERT_NE(nullptr, node->below);
        EXPECT_EQ(node->square, node->below->square);
      } else {
        EXPECT_EQ(nullptr, node->below);
      }
    }
    EXPECT_EQ(expected, got) << "count " << n;
  }
  // Class order and inner order, as in the examples: count 6 starts with the corners then D2.
  const auto& six = KVMoveOrder(6);
  EXPECT_EQ((std::vector<int>{0, 7, 56, 63, 11, 12, 25, 30}), std::vector<int>(six.begin(), six.begin() + 8));
  EXPECT_EQ(44, six[59]);  // ... D6 E6

  const auto initial = snapshot();
  // Remove three squares below count 30, then put them back in reverse order.
  std::vector<EmptyNode*> removed;
  // Each step takes the first node of list n out of the list below while it stays in list n
  // itself. The next step starts from that shortened list, so the three squares differ.
  for (int n = 30; n > 27; --n) {
    EmptyNode* node = gSolver.board.lists[n - SOLVER_FIRST_COUNT].head.next;
    KVRemoveBelow(node);
    removed.push_back(node);
    EXPECT_FALSE(SolverInList(n - 1, node->square));
    EXPECT_TRUE(SolverInList(n, node->square));
  }
  EXPECT_NE(initial, snapshot());
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) KVPutBackBelow(*it);
  EXPECT_EQ(initial, snapshot());
  // 255 is no square at all and must simply be reported as absent.
  EXPECT_FALSE(SolverInList(30, 255));
  EXPECT_FALSE(SolverInList(30, 27));  // a centre square is in no list
}

// A second set-up must start clean: keys carried over from the first would cancel to 0, because
// XOR with the same values twice undoes itself.
TEST_F(SolverBoardTest, SetUpTwiceIsIdentical) {
  std::mt19937 rng(9);
  const Grid g = RandomLatePosition(rng, 20);
  SetUpBoard(g);
  const ::SolverBoard first = gSolver.board;
  SetUpBoard(g);
  EXPECT_EQ(0, std::memcmp(first.lines, gSolver.board.lines, sizeof first.lines));
  EXPECT_EQ(first.indexKey, gSolver.board.indexKey);
  EXPECT_EQ(first.checkKey, gSolver.board.checkKey);
}

}  // namespace
