// The rules: start position, KVPlay's checks, passes and game ends, the
// incremental masks and counts against a recomputation from the squares alone,
// and the published move-sequence counts from the start position.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "grid.h"
#include "grid_score.h"

namespace {

// Independent model of the derived fields, written from the rules only.
struct Derived {
  // Bit 8 * x + dir is set when colour x, playing this square, would flip discs in direction dir.
  // The low byte belongs to BLACK, the high byte to WHITE, and a zero byte means the square is not
  // legal for that colour.
  uint16_t moveMask[64];
  // adjacency has two meanings. On an occupied square it is a bit set of the directions whose
  // neighbour is empty; on an empty square it holds the count of white neighbours in the high four
  // bits and of black ones in the low four. frontier[x] counts the empty squares that touch a disc
  // of colour x.
  uint8_t stones[2], mobility[2], frontier[2], adjacency[64];
};

// dir is the bit number in the masks, so this order must match Grid's or the byte comparisons in
// expectConsistent fail. It starts to the right and turns through up, left and down: dir 2 is (-1,
// 0), one row up.
const int kRowStep[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const int kColStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};

bool onBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

Derived recompute(const uint8_t squares[64]) {
  Derived d{};
  for (int s = 0; s < 64; ++s) {
    const int r = s / 8, c = s % 8;
    if (squares[s] != EMPTY) {
      ++d.stones[squares[s]];
      for (int dir = 0; dir < 8; ++dir) {
        const int nr = r + kRowStep[dir], nc = c + kColStep[dir];
        if (onBoard(nr, nc) && squares[nr * 8 + nc] == EMPTY) d.adjacency[s] |= 1 << dir;
      }
      continue;
    }
    int black = 0, white = 0;
    for (int dir = 0; dir < 8; ++dir) {
      const int nr = r + kRowStep[dir], nc = c + kColStep[dir];
      if (!onBoard(nr, nc)) continue;
      if (squares[nr * 8 + nc] == BLACK) ++black;
      if (squares[nr * 8 + nc] == WHITE) ++white;
      for (int x = 0; x < 2; ++x) {
        int rr = nr, cc = nc, run = 0;
        // Walks over the opponent's discs. The direction flips when run is above 0 and the walk
        // stops on a disc of x; stopping at the edge or on an empty square flips nothing.
        while (onBoard(rr, cc) && squares[rr * 8 + cc] == 1 - x) {
          rr += kRowStep[dir];
          cc += kColStep[dir];
          ++run;
        }
        if (run > 0 && onBoard(rr, cc) && squares[rr * 8 + cc] == x) d.moveMask[s] |= 1 << (8 * x + dir);
      }
    }
    d.adjacency[s] = static_cast<uint8_t>(white << 4 | black);
    if (black) ++d.frontier[BLACK];
    if (white) ++d.frontier[WHITE];
    if (d.moveMask[s] & 0xFF) ++d.mobility[BLACK];
    if (d.moveMask[s] >> 8) ++d.mobility[WHITE];
  }
  return d;
}

// Checks the fields Grid updates move by move against a fresh count. A failed ASSERT returns from
// this helper alone, so the calling test goes on.
void expectConsistent(const Grid& g) {
  const Derived d = recompute(g.squares);
  ASSERT_EQ(0, std::memcmp(d.moveMask, g.moveMask, sizeof d.moveMask));
  ASSERT_EQ(0, std::memcmp(d.adjacency, g.adjacency, sizeof d.adjacency));
  for (int x = 0; x < 2; ++x) {
    ASSERT_EQ(d.stones[x], g.stones[x]);
    ASSERT_EQ(d.mobility[x], g.mobility[x]);
    ASSERT_EQ(d.frontier[x], g.frontier[x]);
  }
  // No pass is left pending in turn: either both colours are stuck and turn is END_OF_GAME, or
  // turn names a colour that has a move.
  if (g.mobility[BLACK] == 0 && g.mobility[WHITE] == 0)
    ASSERT_EQ(END_OF_GAME, g.turn);
  else
    ASSERT_GT(g.mobility[g.turn], 0);
}

// Counts the move sequences of the given depth. A pass uses up no depth, since KVDoMove leaves
// turn on a colour that can move. A finished game adds 0 while depth remains, because no square is
// legal for END_OF_GAME.
uint64_t perft(const Grid& g, int depth) {
  if (depth == 0) return 1;
  uint64_t total = 0;
  for (unsigned s = 0; s < 64; ++s) {
    if (!KVIsLegal(g, g.turn, s)) continue;
    Grid child = g;
    KVDoMove(child, static_cast<uint8_t>(s));
    total += perft(child, depth - 1);
  }
  return total;
}

}  // namespace

TEST(Grid, StartPosition) {
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(2, g.stones[BLACK]);
  EXPECT_EQ(2, g.stones[WHITE]);
  EXPECT_EQ(4, g.mobility[BLACK]);
  EXPECT_EQ(4, g.mobility[WHITE]);
  EXPECT_EQ(10, g.frontier[BLACK]);
  EXPECT_EQ(10, g.frontier[WHITE]);
  EXPECT_EQ(BLACK, g.turn);
  EXPECT_EQ(0, g.ply);
  EXPECT_EQ(0b00111110, g.adjacency[27]);  // d4: e3 d3 c3 c4 c5 empty
  EXPECT_EQ(0x11, g.adjacency[19]);        // d3: one white, one black neighbour
  for (unsigned s : {19u, 26u, 37u, 44u}) EXPECT_TRUE(KVIsLegal(g, BLACK, s));
  for (unsigned s : {20u, 29u, 34u, 43u}) EXPECT_TRUE(KVIsLegal(g, WHITE, s));
  expectConsistent(g);
}

// The order is board range, then legality for the given colour, then turn. Square 19 is illegal
// for White and it is not White's turn, yet NOT_PLAYABLE is the answer; square 20 is legal for
// White, so there the turn decides.
TEST(Grid, PlayChecksInOrder) {
  Grid g;
  KVGridStart(g);
  EXPECT_EQ(KV_ERR_OUT_OF_BOARD, KVPlay(g, BLACK, 64));
  EXPECT_EQ(KV_ERR_OUT_OF_BOARD, KVPlay(g, WHITE, 255));
  EXPECT_EQ(KV_ERR_NOT_PLAYABLE, KVPlay(g, BLACK, 0));
  EXPECT_EQ(KV_ERR_NOT_PLAYABLE, KVPlay(g, WHITE, 19));  // not legal for White, Black to move
  EXPECT_EQ(KV_ERR_WRONG_PLAYER, KVPlay(g, WHITE, 20));
  EXPECT_EQ(0, KVIsLegal(g, END_OF_GAME, 19));
  EXPECT_EQ(0, KVIsLegal(g, 3, 19));
  EXPECT_EQ(0, KVIsLegal(g, BLACK, 64));
  EXPECT_EQ(KV_OK, KVPlay(g, BLACK, 19));
  EXPECT_EQ(4, g.stones[BLACK]);
  EXPECT_EQ(1, g.stones[WHITE]);
  EXPECT_EQ(WHITE, g.turn);
  EXPECT_EQ(1, g.ply);
}

TEST(Grid, MoveSequenceCountsFromStart) {
  Grid g;
  KVGridStart(g);
  const uint64_t expected[] = {4, 12, 56, 244, 1396, 8200, 55092, 390216};
  for (int depth = 1; depth <= 8; ++depth) EXPECT_EQ(expected[depth - 1], perft(g, depth)) << depth;
}

TEST(Grid, RandomGamesKeepEveryDerivedFieldExact) {
  std::mt19937 rng(12345);
  int passes = 0, earlyEnds = 0;
  for (int game = 0; game < 3000; ++game) {
    Grid g;
    KVGridStart(g);
    while (g.turn != END_OF_GAME) {
      unsigned legal[64];
      int count = 0;
      for (unsigned s = 0; s < 64; ++s)
        if (KVIsLegal(g, g.turn, s)) legal[count++] = s;
      ASSERT_EQ(count, g.mobility[g.turn]);
      const int mover = g.turn;
      const int ply = g.ply;
      ASSERT_EQ(KV_OK, KVPlay(g, mover, legal[rng() % count]));
      ASSERT_EQ(ply + 1, g.ply);
      // mover was saved before the move; if turn still names it, the opponent had no reply and was
      // passed over.
      if (g.turn == mover) ++passes;
      expectConsistent(g);
    }
    // Four discs stand at the start, so a game that fills the board takes 60 plies.
    if (g.ply < 60) ++earlyEnds;
    // Nothing is accepted once the game is over.
    for (unsigned s = 0; s < 64; ++s) ASSERT_EQ(KV_ERR_NOT_PLAYABLE, KVPlay(g, BLACK, s));
  }
  EXPECT_GT(passes, 0);
  EXPECT_GT(earlyEnds, 0);
}

TEST(Grid, FinalScoresOfFinishedGames) {
  Grid g;
  KVGridClear(g);
  // 40 black, 20 white, 4 empty, nobody can move.
  for (int s = 0; s < 40; ++s) g.squares[s] = BLACK;
  for (int s = 40; s < 60; ++s) g.squares[s] = WHITE;
  g.stones[BLACK] = 40;
  g.stones[WHITE] = 20;
  g.turn = END_OF_GAME;
  // The 4 empty squares go to the winner: 40 + 4 = 44 against 20, a difference of 24.
  EXPECT_EQ(44.0f, KVGridScore(g, BLACK, FINAL_STONES, nullptr));
  EXPECT_EQ(20.0f, KVGridScore(g, WHITE, FINAL_STONES, nullptr));
  EXPECT_EQ(24.0f, KVGridScore(g, BLACK, STONE_DIFF, nullptr));
  EXPECT_EQ(-24.0f, KVGridScore(g, WHITE, STONE_DIFF, nullptr));
  EXPECT_EQ(24, KVFinalMargin(g, BLACK));
  EXPECT_EQ(-24, KVFinalMargin(g, WHITE));
  EXPECT_EQ(0.0f, KVGridScore(g, END_OF_GAME, STONES, nullptr));
  EXPECT_EQ(0.0f, KVGridScore(g, BLACK, 9, nullptr));
  EXPECT_EQ(0.0f, KVGridScore(g, BLACK, EVALUATION, nullptr));
  EXPECT_EQ(0.0f, KVGridScore(g, BLACK, LAST_SCORE, nullptr));
  // A draw with empties: each colour keeps its own count; the difference is
  // -empties, the final margin 0.
  g.stones[BLACK] = 30;
  // Just the counts change; squares still holds 40 and 20, so the results below depend on stones
  // being the source.
  g.stones[WHITE] = 30;
  EXPECT_EQ(30.0f, KVGridScore(g, BLACK, FINAL_STONES, nullptr));
  EXPECT_EQ(30.0f, KVGridScore(g, WHITE, FINAL_STONES, nullptr));
  EXPECT_EQ(-4.0f, KVGridScore(g, BLACK, STONE_DIFF, nullptr));
  EXPECT_EQ(-4.0f, KVGridScore(g, WHITE, STONE_DIFF, nullptr));
  EXPECT_EQ(0, KVFinalMargin(g, BLACK));
  EXPECT_EQ(0, KVFinalMargin(g, WHITE));
  // A wipe-out: every empty square goes to the winner.
  EXPECT_EQ(10 - 4 + 50, KVFinalMargin(10, 4));
  EXPECT_EQ(-56, KVFinalMargin(4, 10));
}

TEST(Grid, LeafAfterAMoveHasTheFullMovesDiscsAndCounts) {
  std::mt19937 rng(99);
  for (int game = 0; game < 200; ++game) {
    Grid g;
    KVGridStart(g);
    while (g.turn != END_OF_GAME) {
      std::vector<uint8_t> legal;
      for (unsigned s = 0; s < 64; ++s)
        if (KVIsLegal(g, g.turn, s)) legal.push_back(static_cast<uint8_t>(s));
      // Computed once per position and handed to KVLeafAfter for each legal move, so that call
      // must leave g and discs as they were.
      uint64_t discs[2];
      KVDiscBits(g, discs);
      for (const uint8_t square : legal) {
        Grid full = g;
        KVDoMove(full, square);
        Leaf leaf;
        KVLeafAfter(g, discs, square, leaf);
        uint64_t fullDiscs[2];
        KVDiscBits(full, fullDiscs);
        ASSERT_EQ(fullDiscs[BLACK], leaf.discs[BLACK]) << game << " ply " << static_cast<int>(g.ply);
        ASSERT_EQ(fullDiscs[WHITE], leaf.discs[WHITE]);
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(full.stones[c], leaf.stones[c]);
          ASSERT_EQ(full.mobility[c], leaf.mobility[c]);
          ASSERT_EQ(full.frontier[c], leaf.frontier[c]);
        }
        ASSERT_EQ(full.turn, leaf.turn);
        ASSERT_EQ(full.ply, leaf.ply);
      }
      KVDoMove(g, legal[rng() % legal.size()]);
    }
  }
}
