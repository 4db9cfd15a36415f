// Figures that pin the searches' trees, not only their values: othello-bench's
// rows and signature, othello-solve's nodes per forum position with the shipped
// ordering tables, and the nodes and leaves of every search method at depths 6
// and 8. Alpha-beta gives the same root value in any move order, so only counts
// catch a changed ordering, threshold or window. The expected tables are in
// tests/data; when a change of the search is intended, write them again with
// OTHELLO_PIN_WRITE=1 (see the note at the top of each) and say so in the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kvchrono.h"
#include "brain.h"
#include "child_process.h"
#include "data_fixture.h"
#include "engine_fixtures.h"
#include "kveorder.h"
#include "libinit.h"
#include "notation.h"
#include "obf.h"
#include "probcut.h"
#include "record.h"
#include "solver.h"
#include "solver_search.h"
#include "solver_state.h"
#include "square_classes.h"
#include "think.h"
#include "timed_search.h"

namespace {

const std::string kData = OTHELLO_SOURCE_DIR "/tests/data/";
const std::string kDatabase = OTHELLO_SOURCE_DIR "/Database";

// The shipped brain, loaded once; null when it does not load.
Brain* ShippedBrain() {
  static Brain brain;
  static const bool loaded = KVLoadBrain("default.brn", kDatabase.c_str(), brain) == KV_OK;
  return loaded ? &brain : nullptr;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// The table's lines without its comments.
std::vector<std::string> ReadTable(const std::string& name) {
  std::vector<std::string> lines;
  std::ifstream in(kData + name);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Compares `actual` with the committed table, or writes it there when
// OTHELLO_PIN_WRITE is set.
void CompareWithTable(const std::string& name, const std::string& note, const std::vector<std::string>& actual) {
  if (std::getenv("OTHELLO_PIN_WRITE") != nullptr) {
    std::ofstream out(kData + name, std::ios::binary | std::ios::trunc);
    out << "# " << note
        << "\n# Written by: OTHELLO_PIN_WRITE=1 build/tests/pinned_test (only for an intended change)\n";
    for (const std::string& line : actual) out << line << "\n";
    ASSERT_TRUE(out.good()) << name;
    return;
  }
  const std::vector<std::string> expected = ReadTable(name);
  ASSERT_FALSE(expected.empty()) << kData + name << " is missing";
  int shown = 0;
  for (size_t i = 0; i < std::max(expected.size(), actual.size()) && shown < 12; ++i) {
    const std::string want = i < expected.size() ? expected[i] : "(nothing)";
    const std::string got = i < actual.size() ? actual[i] : "(nothing)";
    if (want != got) {
      ADD_FAILURE() << name << " line " << i + 1 << ":\n  expected: " << want << "\n  actual:   " << got;
      ++shown;
    }
  }
}

class Pinned : public testing::Test {
 protected:
  void SetUp() override {
    if (!ChildProcessesAvailable() && std::getenv("OTHELLO_PIN_WRITE") == nullptr)
      GTEST_SKIP() << "no child processes here";
  }
};

// Every row but its milliseconds, the totals without the times, the signature.
TEST_F(Pinned, BenchRowsAndSignature) {
  const ChildRun run = RunChild({OTHELLO_BINARY_DIR "/othello-bench"}, OTHELLO_SOURCE_DIR "/Database", "");
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  std::vector<std::string> rows;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0] == "#" || w[0] == "nodes+leaves") continue;
    if (w[0] == "positions")
      w.resize(6);  // positions N nodes N leaves N
    else if (w[0] != "signature")
      w.pop_back();  // the milliseconds
    rows.push_back(Join(w));
  }
  EXPECT_EQ("signature 519971", rows.empty() ? "" : rows.back());
  CompareWithTable("pinned-bench.txt", "othello-bench from Database/: # ply move score nodes leaves, the totals.",
                   rows);
}

// othello-solve's rows from the checkout: the ordering tables' checksums, every
// position's empties, move, score and nodes, the total and the signature.
std::vector<std::string> SolveRows(const std::string& file) {
  const ChildRun run = RunChild({OTHELLO_BINARY_DIR "/othello-solve", file}, OTHELLO_SOURCE_DIR, "");
  EXPECT_TRUE(run.exited && run.status == 0) << run.out << run.err;
  std::vector<std::string> rows;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0] == "#" || w[0] == "solver") continue;  // the column header, the kernel line
    if (w[0] == "total:")
      w.resize(5);  // total: N solved, N nodes,
    else if (w[0] != "signature:" && w[0] != "ordering")
      w.resize(w.size() - 2);  // the time and rate
    rows.push_back(Join(w));
  }
  return rows;
}

// fforum-1-19 (14 to 16 empties), and the first four positions of fforum-20-39
// (6, 15, 17 and 18 empties, the rest take seconds each): the move orders of
// the lists of 6 to 18 squares all take part.
TEST_F(Pinned, SolverNodesOnTheForumPositions) {
  std::vector<std::string> rows = SolveRows(kData + "fforum-1-19.obf");
  EXPECT_EQ("signature: 10271771", rows.empty() ? "" : rows.back());
  TempDir dir;
  std::ifstream in(kData + "fforum-20-39.obf");
  std::string four, line;
  for (int i = 0; i < 4 && std::getline(in, line); ++i) four += line + "\n";
  const std::vector<std::string> more = SolveRows(dir.write("fforum-20-23.obf", four));
  rows.insert(rows.end(), more.begin(), more.end());
  CompareWithTable("pinned-solve.txt",
                   "othello-solve from the checkout (the shipped ordering tables, 4 MiB table) on fforum-1-19.obf, "
                   "then on the first four lines of fforum-20-39.obf: # empties move score nodes.",
                   rows);
}

// A position in the tables: the 64 squares and the side to move.
std::string Squares(const Grid& g) {
  std::string squares;
  for (int s = 0; s < 64; ++s) squares += g.squares[s] == BLACK ? 'X' : g.squares[s] == WHITE ? 'O' : '-';
  return squares + (g.turn == BLACK ? " X" : " O");
}

Grid GridOf(const std::string& position) {
  return KVGridFromSquares(position.substr(0, 64), position[65] == 'X' ? BLACK : WHITE);
}

// The table's positions, as its lines "position N SQUARES SIDE" hold them.
std::vector<std::string> TablePositions(const std::string& name) {
  std::vector<std::string> positions;
  for (const std::string& line : ReadTable(name))
    if (line.rfind("position ", 0) == 0) positions.push_back(line.substr(line.find(' ', 9) + 1));
  return positions;
}

std::vector<std::string> PositionRows(const std::vector<std::string>& positions) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < positions.size(); ++i) {
    rows.push_back("position " + std::to_string(i + 1) + " " + positions[i]);
  }
  return rows;
}

// Every method at depths 6 and 8 on a few positions of one seeded game, thought
// in order with one context per method and depth, as a game would: the move,
// the score and the node and leaf counts of each think. The full-width minimax
// (method 1) counts the same tree in any order, and its depth 8 takes minutes:
// it runs at depth 6 only.
TEST(PinnedThink, EveryMethodAtDepthsSixAndEight) {
  KVLibInit();
  LibPathScope path(kDatabase);
  Brain* brain = ShippedBrain();
  ASSERT_NE(brain, nullptr);

  // The positions are kept in the table, so the test does not depend on how
  // they were drawn.
  std::vector<std::string> positions;
  if (std::getenv("OTHELLO_PIN_WRITE") != nullptr) {
    std::mt19937 rng(46);
    GameRecord game;
    for (int ply : {12, 20, 28, 36, 43}) {
      std::mt19937 copy = rng;
      positions.push_back(Squares(RandomPosition(copy, ply, &game)));
    }
  } else {
    positions = TablePositions("pinned-think.txt");
    ASSERT_EQ(5u, positions.size());
  }

  std::vector<std::string> rows = PositionRows(positions);
  static ThinkContext context;
  static GameRecord record;
  for (int method : {0, 1, 2, 5, 6, 7, 8})
    for (int depth : {6, 8}) {
      if (method == 1 && depth == 8) continue;
      KVThinkReset(context);
      KVThinkSetup(context, method, 45, depth, 46, brain, nullptr, 0);
      KVRecordClear(record);
      for (size_t i = 0; i < positions.size(); ++i) {
        Grid g = GridOf(positions[i]);
        float score = 0;
        const uint8_t move = KVThink(record, g, context, &score, nullptr, 0, 0);
        char text[3], line[128];
        std::snprintf(line, sizeof line, "method %d depth %d position %zu %s %.3f %d %d", method, depth, i + 1,
                      KVSquareText(move, text), score, context.nodeNb, context.leafNb);
        rows.push_back(line);
      }
    }
  CompareWithTable("pinned-think.txt",
                   "KVThink with the shipped brain and patterns, endgame ply 46: method depth position move score "
                   "nodes leaves.",
                   rows);
}

// The timed search at fixed depths, no clock, on the positions of
// pinned-think.txt thought in order with the table kept from one to the next,
// as in a game: with the shipped pruning at depths 8 and 12, without it at
// depth 8. Its values are pinned by the alpha-beta oracle of
// timed_search_test; these counts catch a changed order, window, table or cut.
TEST(PinnedTimed, MovesAndCountsAtFixedDepths) {
  KVLibInit();
  LibPathScope path(kDatabase);
  Brain* brain = ShippedBrain();
  ASSERT_NE(brain, nullptr);
  static ProbCutTable cut;
  ASSERT_EQ(KV_OK, KVLoadProbCut("default.mpc", kDatabase.c_str(), cut));
  static ThinkContext context;
  KVThinkReset(context);
  KVThinkSetup(context, 0, 0, 60, 61, brain, nullptr, 0);
  const std::vector<std::string> positions = TablePositions("pinned-think.txt");
  ASSERT_EQ(5u, positions.size());

  std::vector<std::string> rows;
  static TimedSearch search;
  for (const auto& [depth, pruned] : {std::pair{8, true}, std::pair{12, true}, std::pair{8, false}}) {
    KVTimedSearchInit(search, size_t{1} << 20);
    for (size_t i = 0; i < positions.size(); ++i) {
      const Grid g = GridOf(positions[i]);
      KVLoadEvalPatterns(context, g);
      TimedSettings settings;
      settings.maxDepth = depth;
      settings.cut = pruned ? &cut : nullptr;
      const TimedResult r = KVTimedThink(search, g, context, settings);
      char text[3], line[160];
      std::snprintf(line, sizeof line, "depth %d %s position %zu %s %.3f %llu %llu", depth,
                    pruned ? "pruned" : "full", i + 1, KVSquareText(r.move, text), static_cast<double>(r.score),
                    static_cast<unsigned long long>(r.nodes), static_cast<unsigned long long>(r.leaves));
      rows.push_back(line);
    }
  }
  CompareWithTable("pinned-timed.txt",
                   "KVTimedThink with the shipped brain, patterns and default.mpc, a 1 MiB table kept over the "
                   "positions of pinned-think.txt: depth pruning position move score nodes leaves.",
                   rows);
}

// The solver's fixed move orders, one per length of its lists of empty squares
// (6 to 39; shorter lists walk the list of 6). A node walks its list in that
// order after its first move, so two classes swapped in an order change the
// node counts wherever squares of both are empty. The forum positions leave
// the inner classes full, so these positions are made for it: the empty
// squares spread over the nine classes, the rest filled at random.

// `empties` empty squares taken from the classes in turn, from class `first`
// on, the others filled at random with a bias drawn for the position; the
// side to move has a move.
std::string SpreadPosition(std::mt19937& rng, int empties, int first) {
  for (;;) {
    std::string squares(64, 'X');
    const unsigned black = 15 + rng() % 71;  // per cent
    for (char& c : squares) c = rng() % 100 < black ? 'X' : 'O';
    for (int k = 0, cls = first; k < empties; ++cls) {
      const ClassSquares& members = kSquareClasses[cls % 9];
      int free = 0;
      for (int i = 0; i < members.count; ++i) free += squares[members.squares[i]] != '-';
      if (free == 0) continue;
      int pick = static_cast<int>(rng() % static_cast<unsigned>(free));
      for (int i = 0; i < members.count; ++i)
        if (squares[members.squares[i]] != '-' && pick-- == 0) squares[members.squares[i]] = '-', ++k;
    }
    const int side = rng() & 1 ? BLACK : WHITE;
    const Grid g = KVGridFromSquares(squares, side);
    if (g.mobility[side] > 0) return Squares(g);
  }
}

// Positions kept in the table, or made afresh when it is written: `perCount`
// of each count whose `cost` stays within `budget`.
template <typename Cost>
std::vector<std::string> OrderPositions(const std::string& table, int firstEmpties, int lastEmpties, int perCount,
                                        uint64_t budget, Cost cost) {
  std::vector<std::string> positions;
  if (std::getenv("OTHELLO_PIN_WRITE") != nullptr) {
    for (int n = firstEmpties; n <= lastEmpties; ++n) {
      std::mt19937 rng(static_cast<uint32_t>(1000 + n));
      for (int i = 0; i < perCount; ++i) {
        std::string position;
        int tries = 0;
        do position = SpreadPosition(rng, n, i * 4), ++tries;
        while (cost(position) > budget);
        std::fprintf(stderr, "count %d position %d: %d tries\n", n, i, tries);
        positions.push_back(position);
      }
    }
  } else {
    positions = TablePositions(table);
  }
  return positions;
}

std::string Row(size_t index, const std::string& what, uint8_t move, int score, uint64_t nodes) {
  char text[3], line[128];
  std::snprintf(line, sizeof line, "%zu %s %s %+d %llu", index + 1, what.c_str(), KVSquareText(move, text), score,
                static_cast<unsigned long long>(nodes));
  return line;
}

class PinnedOrders : public testing::Test {
 protected:
  void SetUp() override { KVLibInit(); }
  // A fresh table for every position, so no count depends on the one before.
  void FreshTable() { ASSERT_EQ(1, KVEndInit(context_, 1 << 20)); }
  LibPathScope path_{OTHELLO_SOURCE_DIR "/Database"};
  ThinkContext context_{};
};

struct Counted {
  uint8_t move;
  int score;
  uint64_t nodes;
};

// Exact solves of 6 to 18 empties: lists of every length up to 18 take part.
// Random fills make costly trees: positions of more than 400,000 nodes are
// passed over when the table is written.
TEST_F(PinnedOrders, SolvesOfSixToEighteenEmpties) {
  auto solve = [this](const std::string& position) {
    FreshTable();
    uint8_t move = NO_SQUARE;
    const int score = static_cast<int>(KVEndSolve(GridOf(position), context_, nullptr, &move, 0));
    return Counted{move, score, KVSolverNodes() + KVSolverLeaves()};
  };
  // A candidate costlier than the budget is stopped by the solver's poll.
  auto cost = [this](const std::string& position) {
    FreshTable();
    KVStartCounters(context_);
    context_.callbackMs = 1;
    context_.callback = [](const Grid&, ThinkContext& context, uintptr_t) {
      return int64_t{context.nodeNb} + context.leafNb > 400000 ? 1 : 0;
    };
    uint8_t move = NO_SQUARE;
    KVEndSolve(GridOf(position), context_, nullptr, &move, 0);
    context_.callback = nullptr;
    return context_.stop ? UINT64_MAX : KVSolverNodes() + KVSolverLeaves();
  };
  const std::vector<std::string> positions = OrderPositions("pinned-short-lists.txt", 6, 18, 3, 400000, cost);
  ASSERT_EQ(39u, positions.size());
  std::vector<std::string> rows = PositionRows(positions);
  for (size_t i = 0; i < positions.size(); ++i) {
    const Counted solved = solve(positions[i]);
    rows.push_back(Row(i, "solve", solved.move, solved.score, solved.nodes));
  }
  CompareWithTable("pinned-short-lists.txt",
                   "Exact solves (the shipped ordering tables, a fresh 1 MiB table each) of positions of 6 to 18 "
                   "empties spread over the square classes: # solve move score nodes.",
                   rows);
}

// The ordering search of 19 to 39 empties, five plies with White to move and
// four with Black (its leaves have Black to move): it walks the lists of the
// root's length and the next shorter ones in their orders. Only a root's legal
// moves show its list's order, no list is longer than 39 to show the order of
// 39 below a root, and two squares of one class are seldom empty together, so
// the orders of every length are pinned too: the lists of the start position,
// where every square but the centre is empty.
TEST_F(PinnedOrders, OrderingSearchesOfNineteenToThirtyNineEmpties) {
  auto search = [this](const std::string& position) {
    FreshTable();
    const Grid g = GridOf(position);
    const SolverScope scope(g, context_);
    int white = 0, black = 0, empties = 0;
    KVBoardSetup(g, &white, &black, &empties);
    gSolver.leafCount = gSolver.nodeCount = 0;
    const bool whiteToMove = g.turn == WHITE;
    int move = 255;
    const int value = KVOrderSearch(whiteToMove ? SOLVER_WHITE : SOLVER_BLACK, &move, 0, empties, -10000, 10000,
                                    whiteToMove ? white - black : black - white, -1, whiteToMove ? 5 : 4);
    return Counted{static_cast<uint8_t>(move), value, KVSolverNodes() + KVSolverLeaves()};
  };
  const std::vector<std::string> positions = OrderPositions("pinned-long-lists.txt", 19, 39, 2, UINT64_MAX,
                                                            [](const std::string&) { return uint64_t{0}; });
  ASSERT_EQ(42u, positions.size());
  std::vector<std::string> rows = PositionRows(positions);
  FreshTable();
  Grid start;
  KVGridStart(start);
  int white = 0, black = 0, empties = 0;
  KVBoardSetup(start, &white, &black, &empties);
  for (int n = SOLVER_FIRST_COUNT; n <= SOLVER_LAST_COUNT; ++n) {
    std::string row = "list " + std::to_string(n);
    for (const EmptyNode* node = SolverList(n).head.next; node != nullptr; node = node->next) {
      char text[3];
      row.append(" ").append(KVSquareText(static_cast<uint8_t>(node->square), text));
    }
    rows.push_back(row);
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    const Counted searched = search(positions[i]);
    rows.push_back(Row(i, "order-search", searched.move, searched.score, searched.nodes));
  }
  CompareWithTable("pinned-long-lists.txt",
                   "The ordering search (the shipped ordering tables, a fresh 1 MiB table each), 5 plies with White "
                   "to move, 4 with Black, on positions of 19 to 39 empties spread over the square classes: # "
                   "order-search move value nodes; the lists of 6 to 39 at the start position.",
                   rows);
}

}  // namespace
