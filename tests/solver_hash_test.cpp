// The solver hash table: sizing, keys, store and probe, and how the solver uses
// (or ignores) what it finds.
#include <gtest/gtest.h>

#include <random>

#include "random.h"
#include "solver.h"
#include "solver_fixtures.h"
#include "solver_search.h"
#include "solver_state.h"

namespace {

ThinkContext gContext;

TEST(SolverHash, TableSizes) {
  struct Case {
    int size;
    int bits;
  };
  const Case cases[] = {{4194304, 19}, {2097152, 18}, {64, 3},  {100, 3}, {119, 3}, {127, 4}, {20, 20},
                        {1, 1},        {0, 20},       {31, 31}, {32, -1}, {63, -1}, {-8, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.bits, KVHashBits(c.size)) << c.size;

  struct Init {
    int size;
    uint32_t entries;
  };
  for (const Init& c : {Init{4194304, 524288}, Init{64, 8}, Init{20, 1u << 20}, Init{0, 1u << 20}}) {
    ASSERT_EQ(1, KVEndInit(gContext, c.size)) << c.size;
    EXPECT_EQ(c.entries, gSolver.entryCount) << c.size;
    EXPECT_EQ(0u, gSolver.table[c.entries - 1].check);
  }
  for (int size : {32, 48, 63}) {
    EXPECT_EQ(0, KVEndInit(gContext, size)) << size;
    EXPECT_EQ(nullptr, gSolver.table);
  }
  // Without a table the solver refuses to run and writes no move.
  Grid g;
  KVGridStart(g);
  uint8_t move = 77;
  EXPECT_EQ(0.0f, KVEndSolve(g, gContext, nullptr, &move, 0));
  EXPECT_EQ(77, move);
}

TEST(SolverHash, KeysComeFromTheSeededGenerator) {
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  KVSrand(0);
  auto draw = [] {
    const uint32_t a = static_cast<uint32_t>(KVRand()), b = static_cast<uint32_t>(KVRand()),
                   c = static_cast<uint32_t>(KVRand());
    return (a << 30) ^ (b << 15) ^ c;
  };
  uint32_t orBits = 0, andBits = ~0u;
  for (int s = 0; s < 64; ++s) {
    const uint32_t wi = draw(), bi = draw(), bc = draw(), wc = draw();
    EXPECT_EQ(wi, gSolver.keys.whiteIndex[s]);
    EXPECT_EQ(bi, gSolver.keys.blackIndex[s]);
    EXPECT_EQ(bc, gSolver.keys.blackCheck[s]);
    EXPECT_EQ(wc, gSolver.keys.whiteCheck[s]);
    EXPECT_EQ(wi ^ bi, gSolver.keys.flipIndex[s]);
    EXPECT_EQ(wc ^ bc, gSolver.keys.flipCheck[s]);
    for (uint32_t k : {wi, bi, bc, wc}) orBits |= k, andBits &= k;
  }
  EXPECT_EQ(~0u, orBits);  // every bit of a key varies
  EXPECT_EQ(0u, andBits);
  // Start-up leaves the generator after exactly 768 draws.
  KVSrand(0);
  for (int i = 0; i < 768; ++i) KVRand();
  const int expected = KVRand();
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  EXPECT_EQ(expected, KVRand());
}

TEST(SolverHash, StoreThenProbe) {
  ASSERT_EQ(1, KVEndInit(gContext, 64));
  std::mt19937 rng(1);
  const Grid g = RandomLatePosition(rng, 20);
  int w, b, e;
  KVBoardSetup(g, &w, &b, &e);
  uint8_t move = 1, flags = 1, value = 1;
  EXPECT_EQ(0, KVHashProbe(&move, &flags, &value));
  EXPECT_EQ(0, flags);
  KVHashStore(19, HASH_WHITE_TO_MOVE | HASH_EXACT, 70, 20);
  EXPECT_EQ(1, KVHashProbe(&move, &flags, &value));
  EXPECT_EQ(19, move);
  EXPECT_EQ(HASH_WHITE_TO_MOVE | HASH_EXACT, flags);
  EXPECT_EQ(70, value);
  const HashEntry& entry = gSolver.table[gSolver.board.indexKey & gSolver.indexMask];
  EXPECT_EQ(20, entry.empties);
  // Another position on the same entry: absent, flags 0, move and value untouched.
  const uint32_t check = gSolver.board.checkKey;
  gSolver.board.checkKey = check ^ 0x100;
  move = 5;
  value = 6;
  EXPECT_EQ(0, KVHashProbe(&move, &flags, &value));
  EXPECT_EQ(0, flags);
  EXPECT_EQ(5, move);
  EXPECT_EQ(6, value);
  gSolver.board.checkKey = check;
  // Stores always overwrite.
  KVHashStore(255, HASH_BLACK_TO_MOVE | HASH_MOVE_ONLY, 0, 3);
  EXPECT_EQ(1, KVHashProbe(&move, &flags, &value));
  EXPECT_EQ(255, move);
  EXPECT_EQ(HASH_BLACK_TO_MOVE | HASH_MOVE_ONLY, flags);
}

TEST(SolverHash, ValueBytes) {
  EXPECT_EQ(0, SolverHashScore(64));
  EXPECT_EQ(64, SolverHashScore(96));
  EXPECT_EQ(-64, SolverHashScore(32));
  EXPECT_EQ(64, SolverHashValue(0));
  EXPECT_EQ(96, SolverHashValue(64));
  EXPECT_EQ(32, SolverHashValue(-64));
  EXPECT_EQ(63, SolverHashValue(-2));
  EXPECT_EQ(64, SolverHashValue(-1));  // halves truncate toward zero
}

// A position with `empties` empties and a legal first move; the child position's
// keys are those after that move.
struct Child {
  Grid root;
  uint8_t square;
  int rootScore;
};

Child FindChild(uint32_t seed, int empties) {
  std::mt19937 rng(seed);
  for (;;) {
    Child c{RandomLatePosition(rng, empties), 0, 0};
    for (unsigned s = 0; s < 64; ++s)
      if (KVIsLegal(c.root, c.root.turn, s)) {
        c.square = static_cast<uint8_t>(s);
        break;
      }
    Grid after = c.root;
    KVDoMove(after, c.square);
    if (after.turn == 1 - c.root.turn) return c;  // no pass right after the move
  }
}

int SolveDirect(const Grid& g, int* move) {
  int w, b, e;
  KVBoardSetup(g, &w, &b, &e);
  const SolverScope scope(g, gContext);
  gContext.stop = 0;
  const int mover = g.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE;
  const int d = g.turn == BLACK ? b - w : w - b;
  return KVSolve(mover, move, e, -65, 65, d, -1);
}

// Stores a bogus exact entry for the child (mover's view +64), with the right or
// the wrong colour bit.
void StoreBogusChild(const Child& c, bool rightSide) {
  int w, b, e;
  KVBoardSetup(c.root, &w, &b, &e);
  const int mover = c.root.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE;
  KVPlayKeyed(mover, c.square);
  const uint8_t bit = colourBitAfter(mover);
  const uint8_t other = bit == HASH_WHITE_TO_MOVE ? HASH_BLACK_TO_MOVE : HASH_WHITE_TO_MOVE;
  KVHashStore(c.square, static_cast<uint8_t>((rightSide ? bit : other) | HASH_EXACT), SolverHashValue(64), 99);
}

TEST(SolverHash, ExactChildEntriesAreTrustedOnlyForTheirSide) {
  for (int empties : {11, 13}) {  // the eleven and the deep variant
    const Child c = FindChild(static_cast<uint32_t>(empties), empties);
    const int truth = OracleScore(c.root);
    ASSERT_EQ(1, KVEndInit(gContext, 1 << 16));
    int move = -1;
    EXPECT_EQ(truth, SolveDirect(c.root, &move)) << empties;

    // The wrong side to move: the entry is found but its contents are ignored.
    ASSERT_EQ(1, KVEndInit(gContext, 1 << 16));
    StoreBogusChild(c, false);
    EXPECT_EQ(truth, SolveDirect(c.root, &move)) << empties;

    // The right side: the child is not searched again, and its entry is not rewritten.
    ASSERT_EQ(1, KVEndInit(gContext, 1 << 16));
    StoreBogusChild(c, true);
    move = -1;
    EXPECT_EQ(64, SolveDirect(c.root, &move)) << empties;
    EXPECT_EQ(c.square, move);
    KVBoardSetup(c.root, &move, &move, &move);
    KVPlayKeyed(c.root.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE, c.square);
    EXPECT_EQ(99, gSolver.table[gSolver.board.indexKey & gSolver.indexMask].empties);
  }
}

}  // namespace
