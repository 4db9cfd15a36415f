// The endgame solver against an independent brute force, on the forum test
// positions, and the driver's window sequences, win/loss/draw answers, root
// entries and stops.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Kvchrono.h"
#include "obf.h"
#include "solver.h"
#include "solver_fixtures.h"
#include "solver_search.h"
#include "solver_state.h"

namespace {

// Shared by all the tests here: a solve leaves its flags and bounds in it, so a test that reads a
// field after a second solve clears it first.
ThinkContext gContext;

// Returns void because gtest's ASSERT macros need that; a failed ASSERT leaves only this function,
// not the test that called it.
void Init(int size = 1 << 18) {
  ASSERT_EQ(1, KVEndInit(gContext, size));
  // A callback left set by another test could stop the next solve.
  gContext.callback = nullptr;
}

// With wld 0 the result is the exact score, with 1 only its sign is compared with the truth.
int Solve(const Grid& g, uint8_t* move, int wld = 0) {
  return static_cast<int>(KVEndSolve(g, gContext, nullptr, move, wld));
}

// The score of a move by the brute force, for the side to move at g.
int ScoreOfMove(const Grid& g, uint8_t square) {
  // The move is played on a copy, so g.turn still names the mover once after.turn has changed.
  Grid after = g;
  KVDoMove(after, square);
  if (after.turn == END_OF_GAME) {
    // Empty squares go to the winner: 40 discs against 20 leave e = 4 and score 40 - 20 + 4 = 24.
    const int own = after.stones[g.turn], other = after.stones[1 - g.turn], e = 64 - own - other;
    return own > other ? own - other + e : own < other ? own - other - e : 0;
  }
  // OracleScore answers for the side to move. When the opponent has to pass that is still the
  // mover, so the sign changes only if the turn did.
  return after.turn == g.turn ? OracleScore(after) : -OracleScore(after);
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Solver, ExactAndWldAgreeWithBruteForce) {
  Init();
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    // Runs through 1 to 10 empties, 300 positions of each; the win/loss/draw check takes every
    // third trial and so meets each count 100 times.
    const int empties = 1 + trial % 10;
    const Grid g = RandomLatePosition(rng, empties);
    const int truth = OracleScore(g);
    uint8_t move = NO_SQUARE;
    ASSERT_EQ(truth, Solve(g, &move)) << "trial " << trial;
    ASSERT_TRUE(KVIsLegal(g, g.turn, move)) << "trial " << trial;
    // Several moves may be equally good, so the move is judged by the score it reaches and not by
    // its square.
    ASSERT_EQ(truth, ScoreOfMove(g, move)) << "trial " << trial;
    EXPECT_EQ(1, gContext.exactDone);
    if (trial % 3 == 0) {
      // Reset so that the move of the exact solve cannot pass for this one's answer.
      move = NO_SQUARE;
      const int wld = Solve(g, &move, 1);
      ASSERT_EQ(Sign(truth), Sign(wld)) << "trial " << trial;
      ASSERT_EQ(Sign(truth), Sign(ScoreOfMove(g, move))) << "trial " << trial;
    }
  }
}

TEST(Solver, DeeperPositionsAgreeWithBruteForce) {
  Init();
  std::mt19937 rng(77);
  for (int trial = 0; trial < 24; ++trial) {
    // 11 to 13 empties, eight positions of each.
    const Grid g = RandomLatePosition(rng, 11 + trial % 3);
    uint8_t move = NO_SQUARE;
    const int truth = OracleScore(g);
    ASSERT_EQ(truth, Solve(g, &move)) << "trial " << trial;
    ASSERT_EQ(truth, ScoreOfMove(g, move)) << "trial " << trial;
    uint8_t analysed = NO_SQUARE;
    // The analysis has to agree with the solve twice, in its return value and in the score it
    // leaves in the context.
    ASSERT_EQ(truth, static_cast<int>(KVEndAnalyse(g, gContext, nullptr, &analysed)));
    EXPECT_EQ(truth, gContext.analysisScore);
  }
}

// Every variant, forced at counts it serves, keeps the fail-soft contract, and
// leaves keys and lists as it found them.
TEST(Solver, VariantsAreFailSoft) {
  Init();
  std::mt19937 rng(99);
  for (int trial = 0; trial < 1200; ++trial) {
    const int variant = trial % 4;  // small, middle, eleven, deep
    const int lowest[4] = {1, 7, 7, 8};
    const int highest[4] = {7, 10, 11, 12};
    // Picks a count from lowest to highest inclusive: the deep variant gets 8 + (0..4), so 8 to
    // 12.
    const int n = lowest[variant] + static_cast<int>(rng() % (highest[variant] - lowest[variant] + 1));
    // Either side moves first, so passes at the root (and one empty square only
    // the opponent can fill) come up too.
    Grid g = RandomLatePosition(rng, n);
    if (rng() & 1) g.turn = 1 - g.turn;
    // Taken after the possible change of turn, so that truth is for the side the variant searches
    // for.
    const int truth = OracleScore(g);
    int w, b, e;
    KVBoardSetup(g, &w, &b, &e);
    const SolverScope scope(g, gContext);
    gContext.stop = 0;
    const int mover = g.turn == BLACK ? SOLVER_BLACK : SOLVER_WHITE;
    // The disc difference as the mover sees it, which the variants take as an argument.
    const int d = g.turn == BLACK ? b - w : w - b;
    // Both bounds are drawn from -64..64, then put in order and kept apart, as the search needs
    // alpha < beta. Two draws of 64 become the window (64, 65).
    int alpha = static_cast<int>(rng() % 129) - 64, beta = static_cast<int>(rng() % 129) - 64;
    if (alpha > beta) std::swap(alpha, beta);
    if (alpha == beta) ++beta;
    // Keys and list contents are copied before the call, since the search works on the shared
    // gSolver.board and has to undo each change it makes there.
    const uint32_t index = gSolver.board.indexKey, check = gSolver.board.checkKey;
    std::vector<int> lists;
    for (const EmptyList& list : gSolver.board.lists)
      for (const EmptyNode* node = list.head.next; node != nullptr; node = node->next) lists.push_back(node->square);
    int move = -1, r = 0;
    const int hint = static_cast<int>(rng() % 70) - 3;  // some illegal, some out of the board
    switch (variant) {
      case 0: r = KVSolveSmall(mover, &move, 0, n, alpha, beta, d); break;
      case 1: r = KVSolveMiddle(mover, &move, 0, n, alpha, beta, d, hint); break;
      case 2: r = KVSolveEleven(mover, &move, 0, n, alpha, beta, d, hint); break;
      default: r = KVSolveDeep(mover, &move, 0, n, alpha, beta, d, hint); break;
    }
    // Fail-soft: a result outside the window is still a true bound on the score. With the window
    // (2, 5), a result of 8 promises a score of at least 8, and -4 one of at most -4; only 3 or 4
    // would be exact.
    if (r >= beta)
      ASSERT_GE(truth, r) << trial;
    else if (r <= alpha)
      ASSERT_LE(truth, r) << trial;
    else
      ASSERT_EQ(truth, r) << trial;
    EXPECT_EQ(index, gSolver.board.indexKey);
    EXPECT_EQ(check, gSolver.board.checkKey);
    std::vector<int> after;
    for (const EmptyList& list : gSolver.board.lists)
      for (const EmptyNode* node = list.head.next; node != nullptr; node = node->next) after.push_back(node->square);
    // Compares order as well as content: a square linked back in the wrong place fails here.
    ASSERT_EQ(lists, after);
  }
}

TEST(Solver, LastSquareThatNobodyCanFill) {
  Init();
  // The small variant's last square without a move for either side: d +- 1.
  const Grid g = KVGridFromSquares("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXOOOOOOO-", BLACK);
  int w, b, e;
  KVBoardSetup(g, &w, &b, &e);
  int move = -1;
  ASSERT_EQ(1, e);
  ASSERT_EQ(END_OF_GAME, g.turn);
  // With 56 black and 7 white discs the empty square goes to Black, the winner: 56 - 7 + 1 = 50,
  // and -50 from White's side.
  EXPECT_EQ(b - w + 1, KVSolveSmall(SOLVER_BLACK, &move, 0, 1, -64, 64, b - w));
  EXPECT_EQ(w - b - 1, KVSolveSmall(SOLVER_WHITE, &move, 0, 1, -64, 64, w - b));
  EXPECT_EQ(63, move);
}

// Lines that do not parse are skipped, and a file that cannot be opened gives an empty list, so
// callers have to check the count.
std::vector<ObfPosition> ReadPositions(const std::string& path) {
  std::vector<ObfPosition> positions;
  std::ifstream in(path);
  std::string line, error;
  while (std::getline(in, line)) {
    ObfPosition p;
    if (KVParseObf(line, p, error)) positions.push_back(p);
  }
  return positions;
}

TEST(Solver, ForumPositionsOneToNineteen) {
  const std::string path = FfoPath("fforum-1-19.obf");
  const auto positions = ReadPositions(path);
  ASSERT_EQ(19u, positions.size());
  // Sixteen times the default size.
  Init(4194304);
  for (size_t i = 0; i < positions.size(); ++i) {
    const ObfPosition& p = positions[i];
    uint8_t move = NO_SQUARE;
    const int score = Solve(p.grid, &move);
    EXPECT_EQ(p.knownScores[0], score) << "position " << i + 1;
    bool best = false;
    // Any listed move that ties with the first score is accepted, as the solver may choose among
    // equals.
    for (int k = 0; k < p.knownCount; ++k) best |= p.knownMoves[k] == move && p.knownScores[k] == p.knownScores[0];
    EXPECT_TRUE(best) << "position " << i + 1 << " move " << static_cast<int>(move);
  }
}

// Playing the solver's moves to the end keeps the solved score, and the last
// score is the final margin.
TEST(Solver, PlayingTheSolvedMovesKeepsTheScore) {
  Init(4194304);
  std::mt19937 rng(31);
  for (int game = 0; game < 4; ++game) {
    Grid g = RandomLatePosition(rng, 14);
    // Kept because solved is from this side's view, while g.turn changes during play.
    const int first = g.turn;
    uint8_t move = NO_SQUARE;
    const int solved = Solve(g, &move);
    int expected = solved;  // for the side to move
    while (g.turn != END_OF_GAME) {
      uint8_t m = NO_SQUARE;
      ASSERT_EQ(expected, Solve(g, &m)) << "game " << game << " ply " << static_cast<int>(g.ply);
      const int mover = g.turn;
      ASSERT_EQ(KV_OK, KVPlay(g, mover, m));
      // After a pass the same side moves again and its score keeps its sign.
      if (g.turn != mover) expected = -expected;
    }
    const int own = g.stones[first], other = g.stones[1 - first], e = 64 - own - other;
    EXPECT_EQ(solved, own > other ? own - other + e : own < other ? own - other - e : 0) << game;
  }
}

// The windows of the solve under test, in the order they were searched.
std::vector<std::pair<int, int>> gWindows;
void RecordWindow(int alpha, int beta) { gWindows.emplace_back(alpha, beta); }

// Records for as long as it lives. The destructor removes the hook even when a failed ASSERT
// leaves the test early.
struct WindowRecorder {
  WindowRecorder() {
    gWindows.clear();
    KVSetSolveWindowHook(RecordWindow);
  }
  ~WindowRecorder() { KVSetSolveWindowHook(nullptr); }
};

// Draws positions until one is accepted, with no limit on the tries, so the condition must be one
// that does occur. As accept is a plain function pointer, a lambda passed here cannot capture.
Grid FindPosition(uint32_t seed, int maxEmpties, bool (*accept)(const Grid&, int)) {
  std::mt19937 rng(seed);
  for (;;) {
    // From 4 to maxEmpties empties; maxEmpties must be at least 4, or the modulus is not positive.
    const Grid g = RandomLatePosition(rng, 4 + static_cast<int>(rng() % (maxEmpties - 3)));
    if (accept(g, OracleScore(g))) return g;
  }
}

TEST(SolverDriver, WinByEightClimbsInSteps) {
  Init();
  const Grid g = FindPosition(1, 10, [](const Grid&, int s) { return s == 8; });
  WindowRecorder recorder;
  uint8_t move = NO_SQUARE;
  EXPECT_EQ(8, Solve(g, &move));
  // A score of 8 lies above each window up to (6, 7), so the climb goes on; it does not exceed 8,
  // so (8, 9) ends it.
  const std::vector<std::pair<int, int>> expected = {{-1, 0}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};
  EXPECT_EQ(expected, gWindows);
  // The bounds left behind are those of the last window the score passed, not of the one that
  // failed.
  EXPECT_EQ(6, gContext.solverLow);
  EXPECT_EQ(7, gContext.solverHigh);
  EXPECT_EQ(1, gContext.exactDone);
}

TEST(SolverDriver, LossStepsDownByTwiceTheMobilityNeverBelowTheFloor) {
  Init();
  // A loss by 62 with two moves: windows 4 apart reach the floor (-63, -62).
  const Grid floorCase = KVGridFromSquares("XXXXXXO-XXXXXXO-XXXXXOXXXXXXOXXXXOXOXXXXXOOXXXX-XOOOOOXO---O-XXX", WHITE);
  const Grid lighter = FindPosition(4, 10, [](const Grid&, int s) { return s <= -10 && s >= -40; });
  for (const Grid* g : {&floorCase, &lighter}) {
    // Two moves make a step of 4: -1, -5, -9 and so on to -61, where the next step would give -65
    // and is held at -63.
    const int truth = OracleScore(*g), step = 2 * g->mobility[g->turn];
    WindowRecorder recorder;
    uint8_t move = NO_SQUARE;
    EXPECT_EQ(truth, Solve(*g, &move));
    EXPECT_EQ(truth, ScoreOfMove(*g, move));
    ASSERT_GE(gWindows.size(), 2u);
    EXPECT_EQ(std::make_pair(-1, 0), gWindows[0]);
    // The loop follows the descent and leaves k at the first window that is not lower than the one
    // before, where the climb back begins.
    size_t k = 1;
    for (; k < gWindows.size() && gWindows[k].first < gWindows[k - 1].first; ++k) {
      EXPECT_EQ(std::max(gWindows[k - 1].first - step, -63), gWindows[k].first);
      EXPECT_EQ(gWindows[k].first + 1, gWindows[k].second);
    }
    // The descent stops at the first window the score reaches, or at the floor.
    EXPECT_TRUE(truth >= gWindows[k - 1].second || gWindows[k - 1].first == -63);
    // Only the loss by 62 may reach the floor; the lighter one has to stop above it.
    EXPECT_EQ(g == &floorCase, gWindows[k - 1] == std::make_pair(-63, -62)) << "score " << truth;
    for (; k < gWindows.size(); ++k) EXPECT_EQ(gWindows[k - 1].first + 2, gWindows[k].first);
    for (const auto& w : gWindows) EXPECT_GE(w.first, -63);
    EXPECT_EQ(1, gContext.exactDone);
  }
  EXPECT_EQ(-62, OracleScore(floorCase));
}

TEST(SolverDriver, WinLossDrawAnswers) {
  Init();
  struct Case {
    int sign;
    size_t searches;
  };
  // One search settles a loss, while a draw or a win takes a second.
  for (const Case c : {Case{-1, 1}, Case{0, 2}, Case{1, 2}}) {
    // Static, so that the lambda below can read it without a capture.
    static int wanted;
    wanted = c.sign;
    const Grid g = FindPosition(10 + static_cast<uint32_t>(c.sign + 1), 10,
                                [](const Grid&, int s) { return Sign(s) == wanted; });
    WindowRecorder recorder;
    uint8_t move = NO_SQUARE;
    const int r = Solve(g, &move, 1);
    EXPECT_EQ(c.searches, gWindows.size());
    if (c.sign < 0) {
      // Scores are even, because the empties go to the winner and the total is 64; the smallest
      // loss is therefore -2 and the smallest win 2.
      EXPECT_LE(r, -2);
    }
    if (c.sign == 0) {
      EXPECT_EQ(0, r);
      EXPECT_EQ(-1, gContext.solverLow);
      EXPECT_EQ(1, gContext.solverHigh);
    }
    if (c.sign > 0) {
      EXPECT_GE(r, 2);
      EXPECT_EQ(1, gContext.solverLow);
      EXPECT_EQ(2, gContext.solverHigh);
    }
  }
}

TEST(SolverDriver, ExactRootEntryIsStillSolved) {
  Init();
  // Any score but 20, so that the entry planted below is certainly wrong and trusting it would
  // show.
  const Grid g = FindPosition(3, 9, [](const Grid&, int s) { return s != 20; });
  const int truth = OracleScore(g);
  int w, b, e;
  // KVHashStore is given no position, so the board has to be set up before the entry is stored.
  KVBoardSetup(g, &w, &b, &e);
  uint8_t first = 0;
  while (!KVIsLegal(g, g.turn, first)) ++first;
  // The stored value is the opponent's view of a score of 20 for the mover.
  KVHashStore(first, static_cast<uint8_t>((g.turn == WHITE ? HASH_WHITE_TO_MOVE : HASH_BLACK_TO_MOVE) | HASH_EXACT),
              SolverHashValue(-20), 30);
  gContext.exactDone = 0;
  uint8_t move = NO_SQUARE;
  EXPECT_EQ(truth, Solve(g, &move));
  EXPECT_EQ(1, gContext.exactDone);
  EXPECT_EQ(truth, ScoreOfMove(g, move));
}

// A nonzero answer asks the solver to stop.
int StopAtOnce(const Grid&, ThinkContext&, uintptr_t) { return 1; }

TEST(SolverDriver, StopBeforeAnyMoveLeavesThePresetMove) {
  Init();
  // A position of 18 empties, Black to move; the root ordering search polls at once.
  std::mt19937 rng(8);
  Grid g;
  do g = RandomLatePosition(rng, 18);
  while (g.turn != BLACK);
  KVStartCounters(gContext);
  gContext.callback = StopAtOnce;
  gContext.callbackMs = 1;
  // 200 is no square, so any write to move would show.
  uint8_t move = 200;
  KVEndSolve(g, gContext, nullptr, &move, 0);
  EXPECT_EQ(1, gContext.stop);
  EXPECT_EQ(200, move);
  // Cleared before the second part, which sets its own callback once the entry is stored.
  gContext.callback = nullptr;
  gContext.callbackMs = 0;
  // The root entry's move is written only when it is a legal square.
  int w, b, e;
  KVBoardSetup(g, &w, &b, &e);
  KVHashStore(27, HASH_BLACK_TO_MOVE | HASH_EXACT, 64, 30);  // a centre square: occupied
  gContext.callback = StopAtOnce;
  gContext.callbackMs = 1;
  // Cleared so that the 1 checked below comes from the second solve.
  gContext.exactDone = 0;
  KVEndSolve(g, gContext, nullptr, &move, 0);
  EXPECT_EQ(200, move);
  EXPECT_EQ(1, gContext.exactDone);  // the root entry counts even when the solve stops
  gContext.callback = nullptr;
  gContext.callbackMs = 0;
}

TEST(SolverDriver, RateRecalibrationWithinTheFirstSecond) {
  Init();
  // With Black to move at 16 empties the ordering searches run the check at every
  // Black node of depth 6.
  std::mt19937 rng(12);
  Grid g;
  do g = RandomLatePosition(rng, 16);
  while (g.turn != BLACK);
  gSolver.nodeRate = 1000;  // the estimate passes 8 seconds after 8000 nodes
  uint8_t move = NO_SQUARE;
  const int score = Solve(g, &move);
  EXPECT_GE(gSolver.nodeRate, 1u);
  EXPECT_FALSE(gContext.stop);
  EXPECT_TRUE(KVIsLegal(g, g.turn, move));
  // The changed rate may affect timing but not the result: a fresh start has to give the same
  // score.
  Init();
  EXPECT_EQ(score, Solve(g, &move));
}

TEST(SolverDriver, FinishedGameAndTooManyEmpties) {
  Init();
  Grid g = KVGridFromSquares("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX-", BLACK);
  ASSERT_EQ(END_OF_GAME, g.turn);
  uint8_t move = 200;
  // Here 0 does not mean a draw, as Black holds every disc: it comes back with move untouched when
  // nothing is solved.
  EXPECT_EQ(0, Solve(g, &move));
  EXPECT_EQ(200, move);
  // The start position has 60 empties, too many for the solver.
  KVGridStart(g);
  EXPECT_EQ(0, Solve(g, &move));
  EXPECT_EQ(200, move);
}

}  // namespace
