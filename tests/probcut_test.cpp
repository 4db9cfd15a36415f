// The ProbCut file: what the writer writes the loader reads back bit for bit,
// every kind of damage is refused with its code and leaves the table empty
// (so the search does not prune), a missing file is warned about once, and
// the pair a node gets follows the stage and the depth, deeper depths taking
// the deepest pair of their parity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data_fixture.h"
#include "datacheck.h"
#include "datawrite.h"
#include "probcut.h"
#include "startup.h"

namespace {

// Two stages of 30 plies, depths 3 to 5, values with every kind of digit.
ProbCutTable Sample() {
  ProbCutTable table{30, 3, 5, 1.25f, {}};
  for (int i = 0; i < 6; ++i)
    table.pairs.push_back({1 + i % 3, 0.9f + 0.0371f * static_cast<float>(i), -0.5f + 0.3f * static_cast<float>(i),
                           1.0f / (1.0f + static_cast<float>(i))});
  return table;
}

std::string SampleText() {
  std::string text;
  EXPECT_EQ(KVProbCutText(Sample(), "sample", "two stages", text), KV_OK);
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ProbCutFile, WrittenTablesReadBackExactly) {
  const ProbCutTable table = Sample();
  const std::string text = SampleText();
  const TempDir dir;
  dir.write("sample.mpc", text);
  ProbCutTable back;
  ASSERT_EQ(KVLoadProbCut("sample.mpc", ("/nowhere:" + dir.str()).c_str(), back), KV_OK);
  EXPECT_EQ(back.stageWidth, 30);
  EXPECT_EQ(back.minDepth, 3);
  EXPECT_EQ(back.maxDepth, 5);
  EXPECT_EQ(back.threshold, table.threshold);
  ASSERT_EQ(back.pairs.size(), table.pairs.size());
  for (size_t i = 0; i < table.pairs.size(); ++i) {
    EXPECT_EQ(back.pairs[i].shallow, table.pairs[i].shallow) << i;
    EXPECT_EQ(back.pairs[i].slope, table.pairs[i].slope) << i;
    EXPECT_EQ(back.pairs[i].intercept, table.pairs[i].intercept) << i;
    EXPECT_EQ(back.pairs[i].sigma, table.pairs[i].sigma) << i;
  }
  EXPECT_EQ(KVCheckDataFile(dir.str() + "/sample.mpc", "sample.mpc"), "");
  // The shipped file loads and passes the full check.
  ProbCutTable shipped;
  EXPECT_EQ(KVLoadProbCut(kDefaultProbCutFile, OTHELLO_SOURCE_DIR "/Database", shipped), KV_OK);
  EXPECT_FALSE(shipped.pairs.empty());
}

TEST(ProbCutFile, DamageIsRefusedAndLeavesTheTableEmpty) {
  const std::string good = SampleText();
  const struct {
    std::string text;
    ErrorCode code;
  } cases[] = {
      {Replaced(good, "ProbCut v1.0", "ProbCut v0.9"), KV_ERR_BAD_VERSION},
      {Replaced(good, "*/\n", "\n"), KV_ERR_BAD_HEADER},
      {Replaced(good, "MaxDepth: 5\n", ""), KV_ERR_PARSE},
      {Replaced(good, "StageWidth: 30", "StageWidth: 30 "), KV_ERR_PARSE},
      {Replaced(good, "Threshold: 1.25", "Threshold: 1.25\r"), KV_ERR_PARSE},
      {Replaced(good, "Threshold: 1.25", "Threshold: nan"), KV_ERR_PARSE},
      {Replaced(good, "StageWidth: 30", "StageWidth: 0"), KV_ERR_RANGE},
      {Replaced(good, "MinDepth: 3", "MinDepth: 6"), KV_ERR_RANGE},
      {Replaced(good, "MaxDepth: 5", "MaxDepth: 41"), KV_ERR_RANGE},
      {Replaced(good, "Threshold: 1.25", "Threshold: -1"), KV_ERR_RANGE},
      {Replaced(good, "0 3 1 0.9 ", "0 3 3 0.9 "), KV_ERR_RANGE},     // shallow not below the depth
      {Replaced(good, "0 3 1 0.9 ", "0 3 1 0 "), KV_ERR_RANGE},       // a slope the bounds cannot divide by
      {Replaced(good, "0 3 1 0.9 -0.5 1\n", "0 3 1 0.9 -0.5 -1\n"), KV_ERR_RANGE},
      {Replaced(good, "0 3 1 0.9 ", "0 3 1 inf "), KV_ERR_PARSE},
      {Replaced(good, "0 3 1 0.9 ", "0 4 1 0.9 "), KV_ERR_PARSE},     // out of order
      {Replaced(good, "0 3 1 0.9 ", "0 3 1 0.9 7 "), KV_ERR_PARSE},   // a field too many
      {good.substr(0, good.rfind("1 5 ")), KV_ERR_PARSE},              // the last line missing
      {good.substr(0, good.size() - 1), KV_ERR_PARSE},                  // no line feed after it
      {good + "1 6 1 1 0 1\n", KV_ERR_PARSE},                            // a line too many
      {good + std::string(1, '\0'), KV_ERR_PARSE},
  };
  for (const auto& c : cases) {
    ProbCutTable table = Sample();
    EXPECT_EQ(KVParseProbCut(c.text.data(), c.text.size(), table), c.code) << c.text;
    EXPECT_TRUE(table.pairs.empty());
    const TempDir dir;
    const std::string path = dir.write("default.mpc", c.text);
    EXPECT_NE(KVCheckDataFile(path, "default.mpc"), "") << c.text;
  }
  // What the loader refuses, the writer does not write.
  std::string text;
  ProbCutTable bad = Sample();
  bad.pairs[2].slope = 0;
  EXPECT_EQ(KVProbCutText(bad, nullptr, nullptr, text), KV_ERR_RANGE);
  bad = Sample();
  bad.pairs.pop_back();
  EXPECT_EQ(KVProbCutText(bad, nullptr, nullptr, text), KV_ERR_RANGE);
  EXPECT_EQ(KVProbCutText(Sample(), "two\nlines", nullptr, text), KV_ERR_PARAMETER);
}

TEST(ProbCutFile, AMissingFileIsWarnedAboutAndPrunesNothing) {
  const TempDir empty;
  ProbCutTable table = Sample();
  testing::internal::CaptureStderr();
  EXPECT_EQ(StartLoadProbCut("default.mpc", empty.str().c_str(), table), KV_ERR_NOT_FOUND);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: pruning table default.mpc not loaded along " + empty.str() +
                ": File not found in path. The timed search runs without selective pruning.\n");
  EXPECT_TRUE(table.pairs.empty());
  CutPair pair;
  EXPECT_FALSE(KVCutPairAt(table, 20, 8, pair));
  EXPECT_EQ(KVLoadProbCut("none", empty.str().c_str(), table), KV_OK);
}

TEST(ProbCutFile, EachNodeGetsThePairOfItsStageAndDepth) {
  const ProbCutTable table = Sample();
  CutPair pair;
  const struct {
    int ply, depth;
    bool found;
    int index, shallow;
  } cases[] = {
      {0, 3, true, 0, 1},   {29, 5, true, 2, 3},  {30, 3, true, 3, 1}, {59, 4, true, 4, 2},
      {10, 2, false, 0, 0},  // below the shallowest depth
      {10, 6, true, 1, 4},   // even: the deepest even pair (4), its shallow search two plies deeper
      {10, 7, true, 2, 5},   // odd: the deepest odd pair (5), two deeper
      {40, 10, true, 4, 8},
      {60, 3, false, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(KVCutPairAt(table, c.ply, c.depth, pair), c.found) << c.ply << " " << c.depth;
    if (!c.found) continue;
    EXPECT_EQ(pair.slope, table.pairs[static_cast<size_t>(c.index)].slope) << c.ply << " " << c.depth;
    EXPECT_EQ(pair.shallow, c.shallow) << c.ply << " " << c.depth;
  }
}

}  // namespace
