// The searches count the same on every run: othello-bench's moves, scores,
// node counts and signature, and othello-solve's nodes per position for one
// hash size, whether a position is solved alone or after others.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "data_fixture.h"

namespace {

const std::string kBench = OTHELLO_BINARY_DIR "/othello-bench";
const std::string kSolve = OTHELLO_BINARY_DIR "/othello-solve";

// The lines of `text` with their last `dropped` fields (timings) removed; lines
// starting with one of `timed` are left out.
std::vector<std::string> Counted(const std::string& text, int dropped, const std::vector<std::string>& timed) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    bool skip = false;
    for (const std::string& prefix : timed) skip |= line.rfind(prefix, 0) == 0;
    if (skip) continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) words.push_back(word);
    if (words.size() > static_cast<size_t>(dropped)) words.resize(words.size() - dropped);
    std::string kept;
    for (const std::string& w : words) kept += w + " ";
    lines.push_back(kept);
  }
  return lines;
}

class Reproducible : public testing::Test {
 protected:
  void SetUp() override {
    if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  }
};

TEST_F(Reproducible, BenchCountsAndSignature) {
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 2; ++i) {
    const ChildRun run = RunChild({kBench}, OTHELLO_SOURCE_DIR "/Database", "");
    ASSERT_TRUE(run.exited && run.status == 0) << run.err;
    ASSERT_NE(std::string::npos, run.out.find("\nsignature ")) << run.out;
    runs.push_back(Counted(run.out, 1, {"positions ", "nodes+leaves per second"}));
  }
  EXPECT_GE(runs[0].size(), 37u);
  EXPECT_EQ(runs[0], runs[1]);
}

// Endgames of 12 to 15 empty squares from seeded random games.
constexpr const char* kPositions[] = {
    "O-X---O-XXXX-O--XXXXOX-OXXXOXO-OXXXXXOOOXOOXOOOOO--OOOOO--OOOOOO X",
    "OXXXXXXXO-XOXXXXOXOOXXXXOOXOXXX-OOXXXXXOOOXXXX--O-XXX------X---- O",
    "-XXX--O-XXXXXOOX--OXOOOXOOOOXXOXOOOXXXOOOOOOOOX--OOOOOOX--O-X-XO X",
    "XXXOOO---XXXXXO-XXXOOOOOXXOOXXOOXXXXXOX-O-XXOOXO-O-XXXXXX-O-X--- O",
};

// Per position: empties, move, score, nodes (the number and timings dropped).
// Started from the checkout, the solver finds the shipped ordering tables.
std::vector<std::string> Solve(const TempDir& dir, const std::vector<int>& which) {
  std::string text;
  for (int i : which) text += std::string(kPositions[i]) + "\n";
  const std::string file = dir.write("positions.obf", text);
  const ChildRun run = RunChild({kSolve, "--hash-mb", "1", file}, OTHELLO_SOURCE_DIR, "");
  EXPECT_TRUE(run.exited && run.status == 0) << run.out << run.err;
  std::vector<std::string> rows;
  for (const std::string& row : Counted(run.out, 2, {}))
    if (!row.empty() && row.find_first_not_of("0123456789") == row.find(' '))
      rows.push_back(row.substr(row.find(' ') + 1));
  EXPECT_EQ(which.size(), rows.size()) << run.out;
  return rows;
}

TEST_F(Reproducible, SolverNodesForTheSameHashSize) {
  TempDir dir;
  const std::vector<std::string> all = Solve(dir, {0, 1, 2, 3});
  ASSERT_EQ(4u, all.size());
  EXPECT_EQ(all, Solve(dir, {0, 1, 2, 3}));
  // Alone, in the other order: the table left by one position changes nothing.
  EXPECT_EQ((std::vector<std::string>{all[3], all[2], all[1], all[0]}), Solve(dir, {3, 2, 1, 0}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::vector<std::string>{all[i]}, Solve(dir, {i}));
}

}  // namespace
