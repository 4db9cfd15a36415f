// The searches: the three methods agree on the root value, the row table holds
// the sorted root list and a principal variation that reaches the root value,
// ties go to the earlier move, passes keep window and sign, and the move orders
// are the tables as listed by class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "evaluate.h"
#include "search.h"
#include "think.h"

namespace {

// The helpers below search through this one context, so a test must call FillSynthetic and
// WireContext before using them. Rows and counters stay as the last search left them and have to
// be read before the next one.
ThinkContext gContext;
SyntheticData gData;
GameRecord gRecord;

// Takes a capital column letter and a row digit and counts along the rows from A1 = 0: D3 is 2 * 8
// + 3 = 19, C4 is 3 * 8 + 2 = 26.
int squareOf(const std::string& name) { return (name[1] - '1') * 8 + (name[0] - 'A'); }

// The nine square classes written out again on purpose: an oracle independent of
// Lib/square_classes.h, which the move orders are built from.
const std::map<std::string, std::string> kClasses = {{"A1", "A1 H1 A8 H8"},
                                                     {"B1", "B1 G1 A2 H2 A7 H7 B8 G8"},
                                                     {"B2", "B2 G2 B7 G7"},
                                                     {"C1", "C1 F1 A3 H3 A6 H6 C8 F8"},
                                                     {"C2", "C2 F2 B3 G3 B6 G6 C7 F7"},
                                                     {"C3", "C3 F3 C6 F6"},
                                                     {"D1", "D1 E1 A4 H4 A5 H5 D8 E8"},
                                                     {"D2", "D2 E2 B4 G4 B5 G5 D7 E7"},
                                                     {"D3", "D3 E3 C4 F4 C5 F5 D6 E6"}};

// Splits on white space; an empty text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A row written as class names, "rest" standing for every other non-centre square in index order.
std::vector<int> expand(const std::string& classes) {
  // "rest" leaves out only the squares already in the row, so it has to be the last word,
  // otherwise a class after it would be listed twice. A name that is not in kClasses makes at()
  // throw.
  std::vector<int> row;
  for (const auto& c : words(classes)) {
    if (c == "rest") {
      // 27, 28, 35 and 36 are D4, E4, D5 and E5, occupied from the start and therefore in no move
      // order.
      for (int s = 0; s < 64; ++s)
        if (s != 27 && s != 28 && s != 35 && s != 36 && std::find(row.begin(), row.end(), s) == row.end())
          row.push_back(s);
      continue;
    }
    for (const auto& square : words(kClasses.at(c))) row.push_back(squareOf(square));
  }
  return row;
}

// Gives the class sequence of one ply. The ranges do not overlap and together cover plies 0 to 58,
// so their order in the table does not matter; plies that share a sequence stand next to each
// other. Ply 59 follows no class sequence, gets the empty text and is checked separately.
std::string plyRowClasses(int ply) {
  const struct {
    int from, to;
    const char* classes;
  } table[] = {{0, 0, "D3 rest"},
               {1, 1, "D3 C3 rest"},
               {2, 2, "C3 D3 C2 rest"},
               {3, 3, "D3 C3 C2 D2 B2 rest"},
               {4, 4, "C3 D3 C1 D2 C2 D1 B1 B2 A1"},
               {5, 5, "D3 C3 A1 D2 D1 C2 C1 B1 B2"},
               {6, 6, "A1 D3 C1 C3 D1 C2 D2 B1 B2"},
               {7, 7, "D3 C3 A1 D2 C2 C1 D1 B1 B2"},
               {8, 8, "D3 C3 A1 C2 D2 C1 D1 B1 B2"},
               {9, 9, "A1 D3 C3 D2 C1 C2 D1 B1 B2"},
               {10, 10, "D3 C3 A1 C1 D2 C2 D1 B1 B2"},
               {11, 11, "D3 A1 C3 D2 C1 C2 D1 B1 B2"},
               {12, 12, "D3 C3 A1 D2 C1 C2 D1 B1 B2"},
               {13, 13, "D3 A1 C3 C1 D2 D1 C2 B1 B2"},
               {14, 14, "D3 C3 A1 C1 D2 D1 C2 B1 B2"},
               {15, 23, "A1 D3 C3 C1 D2 D1 C2 B1 B2"},
               {24, 27, "A1 D3 C3 D2 C1 D1 C2 B1 B2"},
               {28, 28, "A1 D3 C3 D2 C2 C1 D1 B1 B2"},
               {30, 30, "A1 D3 C3 D2 C2 C1 D1 B1 B2"},
               {29, 29, "A1 D3 C3 D2 C2 D1 C1 B1 B2"},
               {31, 31, "A1 D3 C3 D2 C2 D1 C1 B1 B2"},
               {35, 35, "A1 D3 C3 D2 C2 D1 C1 B1 B2"},
               {39, 42, "A1 D3 C3 D2 C2 D1 C1 B1 B2"},
               {32, 34, "D3 A1 C3 D2 C2 D1 C1 B1 B2"},
               {36, 38, "D3 A1 C3 D2 C2 D1 C1 B1 B2"},
               {43, 43, "A1 D3 C3 D2 D1 C2 C1 B1 B2"},
               {48, 48, "A1 D3 C3 D2 D1 C2 C1 B1 B2"},
               {44, 44, "A1 D3 D2 C3 C2 D1 C1 B1 B2"},
               {45, 47, "A1 D3 D2 C3 D1 C2 C1 B1 B2"},
               {49, 49, "A1 D3 D2 C3 D1 C2 C1 B1 B2"},
               {50, 50, "A1 D3 D2 D1 C3 C2 C1 B1 B2"},
               {51, 51, "A1 D2 D1 C3 C2 C1 B1 B2 D3"},
               {52, 52, "A1 C3 D2 D1 C1 C2 B1 B2 D3"},
               {53, 54, "A1 D2 D1 C1 C2 C3 B1 B2 D3"},
               {55, 55, "A1 C3 D2 D1 C1 B1 C2 B2 D3"},
               {56, 56, "A1 D1 D2 C1 B1 C2 C3 B2 D3"},
               {57, 57, "A1 C3 D1 D2 B1 C1 C2 B2 D3"},
               {58, 58, "C3 A1 D1 C1 B1 C2 D2 B2 D3"}};
  for (const auto& e : table)
    if (ply >= e.from && ply <= e.to) return e.classes;
  return "";
}

// Minimax takes the full depth and returns the move, with the value coming through the pointer.
// The two wrappers below call searches that return the value, hand the move out through a pointer
// and take the depth less one.
float minimaxRoot(const Grid& g, int depth, uint8_t* move = nullptr) {
  float value;
  const uint8_t m = KVSearchMinimax(g, gContext, &value, depth);
  if (move != nullptr) *move = m;
  return value;
}

float alphaBetaRoot(const Grid& g, int depth, uint8_t* move) {
  // The window spans the whole range of finite floats, so the root result is an exact value and
  // not just a bound.
  return KVSearchAlphaBeta(g, gContext, move, -3.4028235e38f, 3.4028235e38f, depth - 1);
}

// Method 5 runs the traced search, other numbers the default one. The context is given the full
// depth while the call gets depth - 1, which is also the index of the root's row in gContext.rows.
float pvRoot(const Grid& g, int depth, uint8_t* move, int method = 0) {
  gContext.depth = depth;
  gContext.method = method;
  if (method == 5) return KVSearchTraced(g, gContext, gRecord, move, depth - 1);
  return KVSearchDefault(g, gContext, gRecord, move, depth - 1);
}

// The value of playing `move`: the search below it, seen by the mover.
float valueAfter(const Grid& g, uint8_t move, int depth) {
  // The move is played on a copy, leaving the caller's position as it was. With depth 1 the search
  // below has depth 0 and just evaluates the child.
  Grid child = g;
  KVDoMove(child, move);
  float value;
  KVSearchMinimax(child, gContext, &value, depth - 1);
  // A finished game has nobody to move, so the sign cannot come from comparing turns and depends
  // on the colour that moved.
  if (child.turn == END_OF_GAME) return g.turn == WHITE ? -value : value;  // Black's view
  // If the turn did not change, the opponent had to pass and the value is already the mover's;
  // otherwise it is the opponent's and is negated.
  return child.turn == g.turn ? value : -value;
}

// Tells whether some line of at most `depth` moves contains a pass. After a move the same side
// being on turn again means the other side had no reply. A move that ends the game does not count,
// since the turn is then END_OF_GAME.
bool passInTree(const Grid& g, int depth) {
  if (depth == 0 || g.turn == END_OF_GAME) return false;
  for (uint8_t m : LegalMoves(g)) {
    Grid c = g;
    KVDoMove(c, m);
    if (c.turn == g.turn) return true;
    if (passInTree(c, depth - 1)) return true;
  }
  return false;
}

// Random positions, and some with a pass close below the root.
std::vector<Grid> positions(uint32_t seed, int count, int withPass) {
  // A fixed seed makes the pool the same on every run, so the position number in a failure message
  // can be found again.
  std::mt19937 rng(seed);
  std::vector<Grid> out;
  while (static_cast<int>(out.size()) < count) out.push_back(RandomPosition(rng, 2 + static_cast<int>(rng() % 53)));
  // Draws until enough positions qualify. Those without a pass within three moves are thrown away,
  // and only accepted ones count towards `withPass`.
  for (int found = 0; found < withPass;) {
    Grid g = RandomPosition(rng, 40 + static_cast<int>(rng() % 14));
    if (!passInTree(g, 3)) continue;
    out.push_back(g);
    ++found;
  }
  return out;
}

}  // namespace

TEST(MoveOrders, TablesAreTheListedClassSequences) {
  // Stops at ply 58, because plyRowClasses has nothing for row 59.
  for (int ply = 0; ply < 59; ++ply) {
    const std::vector<int> expected = expand(plyRowClasses(ply));
    // The size is checked before the entries: a ply without a sequence would give an empty row,
    // and expected[i] would read past its end.
    ASSERT_EQ(60u, expected.size()) << ply;
    for (int i = 0; i < 60; ++i) ASSERT_EQ(expected[i], plyOrder[ply][i]) << "ply " << ply << " entry " << i;
  }
  // The last row is built by position instead of class: first the 48 squares of the two outer
  // rings in index order, then the 12 squares around the centre, 60 in all.
  std::vector<int> last;
  for (int s = 0; s < 64; ++s)
    if (s % 8 < 2 || s % 8 > 5 || s / 8 < 2 || s / 8 > 5) last.push_back(s);
  for (const auto& s : words("C3 D3 E3 F3 C4 F4 C5 F5 C6 D6 E6 F6")) last.push_back(squareOf(s));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(last[i], plyOrder[59][i]) << i;
  const std::vector<int> fixed = expand("A1 C1 D1 C3 D3 C2 D2 B1 B2");
  for (int i = 0; i < 60; ++i) EXPECT_EQ(fixed[i], squareOrder[i]) << i;
  // Every row is a permutation of the non-centre squares.
  for (int ply = 0; ply < 60; ++ply) {
    // Sorted, the row must equal "rest" on its own, which is every non-centre square in index
    // order. This finds a missing, repeated or centre square independently of the class tables
    // above.
    std::vector<int> row(plyOrder[ply].begin(), plyOrder[ply].end());
    std::sort(row.begin(), row.end());
    EXPECT_EQ(expand("rest"), row) << ply;
  }
}

// Minimax is the reference here, as its value needs no window. The floats are compared exactly, so
// the methods must reach the same number and not merely a close one.
TEST(Search, MethodsAgreeOnTheRootValue) {
  FillSynthetic(gData, 21);
  WireContext(gContext, gData, 0, 6);
  const auto pool = positions(77, 60, 12);
  for (size_t i = 0; i < pool.size(); ++i) {
    const Grid& g = pool[i];
    // Every fourth position is searched one ply deeper than the others. The traced search stops at
    // depth 4 in all cases.
    const int maxDepth = i % 4 == 0 ? 5 : 4;
    for (int depth = 1; depth <= maxDepth; ++depth) {
      uint8_t m1, m2, m0, m5;
      const float v1 = minimaxRoot(g, depth, &m1);
      const float v2 = alphaBetaRoot(g, depth, &m2);
      const float v0 = pvRoot(g, depth, &m0);
      ASSERT_EQ(v1, v2) << "position " << i << " depth " << depth;
      ASSERT_EQ(v1, v0) << "position " << i << " depth " << depth;
      if (depth <= 4) {
        const float v5 = pvRoot(g, depth, &m5, 5);
        ASSERT_EQ(v1, v5) << "position " << i << " depth " << depth;
      }
      // Each method's move is worth the root value (moves may differ only on equal values).
      if (depth <= 3) {
        // The moves themselves are not compared, because tied moves may be chosen differently.
        // Each is played and searched one ply less, and must give back the root value.
        for (uint8_t m : {m0, m1, m2}) EXPECT_EQ(v1, valueAfter(g, m, depth)) << i << " " << depth;
      }
    }
  }
}

TEST(Search, RowsHoldTheRootListAndAPrincipalVariation) {
  FillSynthetic(gData, 22);
  WireContext(gContext, gData, 0, 6);
  const auto pool = positions(78, 25, 5);
  for (size_t i = 0; i < pool.size(); ++i) {
    const Grid& g = pool[i];
    for (int depth : {1, 3, 6}) {
      uint8_t move;
      const float value = pvRoot(g, depth, &move);
      const int D = depth - 1;
      // A reference into the context: it shows the row of the last pvRoot call and changes with
      // the next search.
      const SearchRow& root = gContext.rows[D];
      ASSERT_TRUE(root.valid);
      EXPECT_EQ(value, root.best);
      EXPECT_EQ(move, root.moves[0]);
      EXPECT_EQ(value, root.scores[0]);
      // The list holds as many moves as the side to move has, in order of score. It is copied and
      // sorted by square to compare it with LegalMoves, which is in ascending order.
      std::vector<uint8_t> listed(root.moves, root.moves + g.mobility[g.turn]);
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(LegalMoves(g), listed) << i;
      // Entries past the legal moves must hold NO_SQUARE, so the end of the list can be recognised
      // from the row alone.
      for (int k = g.mobility[g.turn]; k < 64; ++k) EXPECT_EQ(NO_SQUARE, root.moves[k]) << k;
      for (int k = 1; k < g.mobility[g.turn]; ++k) EXPECT_GE(root.scores[k - 1], root.scores[k]);
      // moves[0] of rows D..0 is a legal line whose end is worth the root value.
      Grid line = g;
      // Each move goes down one row, from D at the root to 0 before the leaf. A pass uses no row,
      // because KVDoMove gives the turn straight back. The line may end early when the game does.
      for (int r = D; r >= 0 && line.turn != END_OF_GAME; --r) {
        ASSERT_TRUE(KVIsLegal(line, line.turn, gContext.rows[r].moves[0]))
            << "position " << i << " depth " << depth << " row " << r;
        KVDoMove(line, gContext.rows[r].moves[0]);
      }
      // KVEvaluate gives Black's view, so the result is negated when White is on move at the root,
      // whoever is to move at the end of the line. It is narrowed to float because the search
      // returns floats.
      const double black = KVEvaluate(line, gContext);
      EXPECT_EQ(value, static_cast<float>(g.turn == WHITE ? -black : black)) << i << " " << depth;
    }
  }
}

TEST(Search, NodeAndLeafCountsAtTheStart) {
  FillSynthetic(gData, 23);
  WireContext(gContext, gData, 0, 6);
  Grid g;
  KVGridStart(g);
  // Nodes are the positions expanded, leaves the ones evaluated. The start has 4 moves with 3
  // replies each, so depth 2 gives 1 + 4 = 5 nodes and 12 leaves, and depth 3 gives 5 + 12 = 17
  // nodes and 56 leaves. Depth 0 only evaluates the root.
  const struct {
    int method, depth, nodes, leaves;
  } cases[] = {{1, 0, 0, 1}, {1, 1, 1, 4}, {1, 2, 5, 12}, {1, 3, 17, 56}, {2, 1, 1, 4}, {0, 1, 1, 4}};
  for (const auto& c : cases) {
    // Cleared for every case so that the counts belong to a single search.
    gContext.nodeNb = gContext.leafNb = 0;
    uint8_t move;
    if (c.method == 1) {
      minimaxRoot(g, c.depth, &move);
      // Without a ply to search no move is chosen, and minimax answers NO_SQUARE.
      if (c.depth == 0) {
        EXPECT_EQ(NO_SQUARE, move);
      }
    } else if (c.method == 2) {
      alphaBetaRoot(g, c.depth, &move);
    } else {
      pvRoot(g, c.depth, &move);
    }
    EXPECT_EQ(c.nodes, gContext.nodeNb) << c.method << " " << c.depth;
    EXPECT_EQ(c.leaves, gContext.leafNb) << c.method << " " << c.depth;
  }
}

TEST(Search, TiesGoToTheEarlierMove) {
  // A constant evaluation: every move ties. The row searches take the first
  // legal square of their order, the square-order searches the lowest square.
  FillSynthetic(gData, 24);
  WireContext(gContext, gData, 0, 6);
  // Clearing the brain after the wiring makes every evaluation equal, so only the order of the
  // moves decides.
  std::memset(&gData.brain, 0, sizeof gData.brain);
  std::mt19937 rng(31);
  int differing = 0;
  for (int i = 0; i < 40; ++i) {
    const Grid g = RandomPosition(rng, 6 + static_cast<int>(rng() % 30));
    // Positions with a pass within three moves are left out, so fewer than 40 are checked.
    if (passInTree(g, 3)) continue;
    uint8_t first = NO_SQUARE;
    for (int k = 0; k < 60 && first == NO_SQUARE; ++k)
      if (KVIsLegal(g, g.turn, plyOrder[g.ply][k])) first = plyOrder[g.ply][k];
    // LegalMoves lists squares in ascending order, so its first entry is the lowest.
    const uint8_t lowest = LegalMoves(g)[0];
    differing += first != lowest;
    for (int depth : {1, 2, 4}) {
      uint8_t m0, m1, m2;
      pvRoot(g, depth, &m0);
      minimaxRoot(g, depth, &m1);
      alphaBetaRoot(g, depth, &m2);
      EXPECT_EQ(first, m0) << i << " " << depth;
      EXPECT_EQ(lowest, m1) << i << " " << depth;
      EXPECT_EQ(lowest, m2) << i << " " << depth;
    }
  }
  // Where both rules pick the same square the test cannot tell them apart. At least six positions
  // must separate them, or the checks above would prove little.
  EXPECT_GT(differing, 5);
}

TEST(Search, MirrorMovesTieToTheFirst) {
  // The start position is symmetric: D3, C4, F5 and E6 are worth the same under
  // a brain without pattern terms, and every method plays D3, the first of them.
  FillSynthetic(gData, 25);
  WireContext(gContext, gData, 0, 6);
  // Both pattern weights are zeroed for all 60 entries, while the other synthetic weights stay.
  // The evaluation therefore still varies between positions but treats the four mirrored openings
  // alike.
  for (int t = 0; t < 60; ++t) gData.brain.edge8p2[t] = gData.brain.corner11[t] = 0.0f;
  Grid g;
  KVGridStart(g);
  for (int depth = 1; depth <= 4; ++depth) {
    uint8_t m0, m1, m2;
    const float v0 = pvRoot(g, depth, &m0);
    EXPECT_EQ(19, m0) << depth;
    // The comma runs the search first and then yields m1, so the move is read only after it has
    // been set.
    EXPECT_EQ(19, (minimaxRoot(g, depth, &m1), m1)) << depth;
    EXPECT_EQ(v0, alphaBetaRoot(g, depth, &m2));
    EXPECT_EQ(19, m2) << depth;
    const SearchRow& root = gContext.rows[depth - 1];
    for (int k = 1; k < 4; ++k) EXPECT_EQ(v0, root.scores[k]) << depth;
    // Equal values keep the searched order: the root order here is plyOrder row 0.
    EXPECT_EQ(19, root.moves[0]);
    // Row 0 begins with class D3, listed as D3 E3 C4 F4 C5 F5 D6 E6. The legal squares among
    // these, in that order, are D3, C4, F5 and E6, or 19, 26, 37 and 44.
    EXPECT_EQ(26, root.moves[1]);
    EXPECT_EQ(37, root.moves[2]);
    EXPECT_EQ(44, root.moves[3]);
  }
}

TEST(Search, APassKeepsTheWindowAndTheSign) {
  // Positions where some root move leaves the opponent without a move.
  FillSynthetic(gData, 26);
  WireContext(gContext, gData, 0, 6);
  std::mt19937 rng(41);
  int checked = 0;
  // Runs until 15 positions qualify; draws without such a root move are not counted.
  while (checked < 15) {
    const Grid g = RandomPosition(rng, 44 + static_cast<int>(rng() % 12));
    bool rootPass = false;
    for (uint8_t m : LegalMoves(g)) {
      Grid c = g;
      KVDoMove(c, m);
      // The same side being on turn after its own move means that the opponent passes.
      rootPass |= c.turn == g.turn;
    }
    if (!rootPass) continue;
    ++checked;
    for (int depth = 1; depth <= 4; ++depth) {
      uint8_t m;
      // Minimax again gives the reference. Negating the value or swapping the window bounds at the
      // pass, as after an ordinary move, would make the other two differ from it.
      const float v1 = minimaxRoot(g, depth);
      EXPECT_EQ(v1, pvRoot(g, depth, &m)) << checked << " " << depth;
      EXPECT_EQ(v1, alphaBetaRoot(g, depth, &m)) << checked << " " << depth;
    }
  }
}

TEST(Search, DeepSearchesAfterPreSearches) {
  // Depths 8 and 10 reach their depth through pre-searches; the value is still the full-width one.
  FillSynthetic(gData, 27);
  WireContext(gContext, gData, 0, 8);
  std::mt19937 rng(51);
  for (int i = 0; i < 4; ++i) {
    const Grid g = RandomPosition(rng, 47 + i);
    for (int depth : {7, 8, 10}) {
      uint8_t m, m2;
      const float v0 = pvRoot(g, depth, &m);
      // The alpha-beta wrapper asks for the full depth directly, which makes it an independent
      // check on the value.
      EXPECT_EQ(alphaBetaRoot(g, depth, &m2), v0) << i << " " << depth;
      // The context must report the depth of the final search, counted as depth - 1, and not that
      // of a shallower pre-search.
      EXPECT_EQ(depth - 1, gContext.lastDepth);
      EXPECT_EQ(g.ply, gContext.lastPly);
      EXPECT_TRUE(KVIsLegal(g, g.turn, m));
    }
  }
}
