// The solver's door: a scope sets the position and context the stop check
// reads and puts back the outer ones, so after a solve no pointer to the
// caller's records is left; the line values of a position computed without the
// solver's board agree with the board a game's moves were played on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine_fixtures.h"
#include "solver.h"
#include "solver_board.h"
#include "solver_state.h"

namespace {

ThinkContext gContext;  // far too large for the stack

TEST(SolverDoor, ScopesNestAndLeaveTheIdleRecords) {
  const Grid* idleGrid = gSolver.grid;
  ThinkContext* idleContext = gSolver.context;
  ASSERT_NE(idleGrid, nullptr);
  ASSERT_NE(idleContext, nullptr);
  Grid a, b;
  KVGridStart(a);
  KVGridStart(b);
  static ThinkContext other;
  {
    const SolverScope outer(a, gContext);
    EXPECT_EQ(gSolver.grid, &a);
    EXPECT_EQ(gSolver.context, &gContext);
    {
      const SolverScope inner(b, other);
      EXPECT_EQ(gSolver.grid, &b);
      EXPECT_EQ(gSolver.context, &other);
    }
    EXPECT_EQ(gSolver.grid, &a);
    EXPECT_EQ(gSolver.context, &gContext);
  }
  EXPECT_EQ(gSolver.grid, idleGrid);
  EXPECT_EQ(gSolver.context, idleContext);
}

// A solve and the solver's start-up leave the stop check on the idle records,
// not on the caller's Grid (often a copy on the stack) or context.
TEST(SolverDoor, NoCallersPointerOutlivesASolve) {
  const Grid* idleGrid = gSolver.grid;
  ThinkContext* idleContext = gSolver.context;
  ASSERT_EQ(KVEndInit(gContext, 1 << 16), 1);
  EXPECT_EQ(gSolver.grid, idleGrid);
  EXPECT_EQ(gSolver.context, idleContext);
  std::mt19937 rng(8);
  for (int i = 0; i < 6; ++i) {
    Grid position = RandomPosition(rng, 48);
    uint8_t move = NO_SQUARE;
    KVEndSolve(position, gContext, nullptr, &move, i % 2);
    EXPECT_TRUE(KVIsLegal(position, position.turn, move));
    EXPECT_EQ(gSolver.grid, idleGrid);
    EXPECT_EQ(gSolver.context, idleContext);
  }
}

// Games played on the solver board move by move: after each move its values
// are those computed from the squares alone, and computing them leaves the
// solver's board as it was.
TEST(SolverDoor, LineValuesOfTheSquaresAreTheBoardsAfterPlay) {
  KVEndInit(gContext, 1 << 10);
  std::mt19937 rng(12);
  int checked = 0;
  for (int game = 0; game < 30; ++game) {
    Grid grid;
    KVGridStart(grid);
    int white = 0, black = 0, empties = 0;
    KVBoardSetup(grid, &white, &black, &empties);
    while (grid.turn != END_OF_GAME) {
      const std::vector<uint8_t> moves = LegalMoves(grid);
      const uint8_t square = moves[rng() % moves.size()];
      ASSERT_GT(KVPlayFull(grid.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE, square), 0);
      KVDoMove(grid, square);
      const SolverBoard before = gSolver.board;
      int32_t lines[SOLVER_VALUES];
      KVSolverLineValues(grid.squares, lines);
      ASSERT_EQ(std::memcmp(lines, gSolver.board.lines, sizeof lines), 0) << "ply " << static_cast<int>(grid.ply);
      ASSERT_EQ(std::memcmp(&before, &gSolver.board, sizeof before), 0);
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
