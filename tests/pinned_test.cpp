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

#include "brain.h"
#include "child_process.h"
#include "data_fixture.h"
#include "engine_fixtures.h"
#include "libinit.h"
#include "notation.h"
#include "obf.h"
#include "record.h"
#include "think.h"

namespace {

const std::string kData = OTHELLO_SOURCE_DIR "/tests/data/";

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

// Every method at depths 6 and 8 on a few positions of one seeded game, thought
// in order with one context per method and depth, as a game would: the move,
// the score and the node and leaf counts of each think. The full-width minimax
// (method 1) counts the same tree in any order, and its depth 8 takes minutes:
// it runs at depth 6 only.
TEST(PinnedThink, EveryMethodAtDepthsSixAndEight) {
  KVLibInit();
  const std::string database = OTHELLO_SOURCE_DIR "/Database";
  LibPathScope path(database);
  static Brain brain;
  ASSERT_EQ(KV_OK, KVLoadBrain("default.brn", database.c_str(), brain));

  // The positions are kept in the table, so the test does not depend on how
  // they were drawn.
  std::vector<std::string> positions;
  if (std::getenv("OTHELLO_PIN_WRITE") != nullptr) {
    std::mt19937 rng(46);
    GameRecord game;
    for (int ply : {12, 20, 28, 36, 43}) {
      std::mt19937 copy = rng;
      const Grid g = RandomPosition(copy, ply, &game);
      std::string squares;
      for (int s = 0; s < 64; ++s) squares += g.squares[s] == BLACK ? 'X' : g.squares[s] == WHITE ? 'O' : '-';
      positions.push_back(squares + (g.turn == BLACK ? " X" : " O"));
    }
  } else {
    for (const std::string& line : ReadTable("pinned-think.txt"))
      if (line.rfind("position ", 0) == 0) positions.push_back(line.substr(line.find(' ', 9) + 1));
    ASSERT_EQ(5u, positions.size());
  }

  std::vector<std::string> rows;
  for (size_t i = 0; i < positions.size(); ++i)
    rows.push_back("position " + std::to_string(i + 1) + " " + positions[i]);
  static ThinkContext context;
  static GameRecord record;
  for (int method : {0, 1, 2, 5, 6, 7, 8})
    for (int depth : {6, 8}) {
      if (method == 1 && depth == 8) continue;
      KVThinkReset(context);
      KVThinkSetup(context, method, 45, depth, 46, &brain, nullptr, 0);
      KVRecordClear(record);
      for (size_t i = 0; i < positions.size(); ++i) {
        Grid g = KVGridFromSquares(positions[i].substr(0, 64), positions[i][65] == 'X' ? BLACK : WHITE);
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

}  // namespace
