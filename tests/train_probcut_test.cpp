// The trainer's ProbCut stage: the regression it fits is the one that made
// the values (solved values left out, a stage without positions taking the
// stage before's), the shallow depths keep the deep ones' parity, and a tiny
// run writes a file the engine loads, listed in the MANIFEST, and refuses to
// resume with other position settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "data_fixture.h"
#include "dataset.h"
#include "probcut.h"
#include "startup.h"
#include "think.h"
#include "train_probcut.h"

namespace {

TEST(TrainProbCut, ShallowDepthsKeepTheParityAtAboutHalfTheDepth) {
  const int expected[][2] = {{3, 1}, {4, 2}, {5, 3}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 4}, {13, 7}, {14, 6}};
  for (const auto& [deep, shallow] : expected) EXPECT_EQ(CutShallowDepth(deep), shallow) << deep;
  for (int deep = 3; deep <= 40; ++deep) {
    EXPECT_EQ((deep - CutShallowDepth(deep)) % 2, 0) << deep;
    EXPECT_LT(CutShallowDepth(deep), deep);
    EXPECT_GE(CutShallowDepth(deep), 1);
  }
}

// Values made as c[d] * x + e[d] for a random x per position: each depth's
// value is an exact linear function of any other's.
TEST(TrainProbCut, TheFitRecoversTheRegressionThatMadeTheValues) {
  TrainSettings s;
  s.cutStageWidth = 30;
  s.cutMinDepth = 3;
  s.cutDepth = 8;
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> spread(-20, 20);
  std::vector<CutRecordFile> records;
  auto c = [](int d) { return 1.0f + 0.1f * static_cast<float>(d); };
  auto e = [](int d) { return 0.5f * static_cast<float>(d % 2) - 0.25f; };
  for (int n = 0; n < 60; ++n) {
    CutRecordFile r{};
    r.ply = static_cast<uint8_t>(n % 30);  // stage 0 only
    r.depths = 8;
    const float x = spread(rng);
    for (int d = 1; d <= 8; ++d) r.values[d - 1] = c(d) * x + e(d);
    records.push_back(r);
  }
  // Solved values, which would wreck the fit if they were counted.
  CutRecordFile solved{};
  solved.ply = 3;
  solved.depths = 8;
  for (float& v : solved.values) v = KVSolvedScore(12);
  records.insert(records.end(), 5, solved);
  std::string report;
  const ProbCutTable table = FitProbCut(records, s, report);
  ASSERT_EQ(table.pairs.size(), 2u * 6u);
  EXPECT_EQ(table.threshold, static_cast<float>(s.cutThreshold));
  for (int d = 3; d <= 8; ++d) {
    const CutPair& pair = table.pairs[static_cast<size_t>(d - 3)];
    const int shallow = CutShallowDepth(d);
    const float slope = c(d) / c(shallow);
    EXPECT_EQ(pair.shallow, shallow);
    EXPECT_NEAR(pair.slope, slope, 1e-4) << d;
    EXPECT_NEAR(pair.intercept, e(d) - slope * e(shallow), 1e-3) << d;
    EXPECT_NEAR(pair.sigma, 0, 1e-3) << d;
    // Stage 1 has no positions: it takes stage 0's pair.
    const CutPair& next = table.pairs[static_cast<size_t>(6 + d - 3)];
    EXPECT_EQ(next.slope, pair.slope);
    EXPECT_EQ(next.sigma, pair.sigma);
  }
  EXPECT_NE(report.find("positions"), std::string::npos);
}

int Train(const std::string& args, const std::filesystem::path& log) {
  std::string command = std::string("\"") + OTHELLO_BINARY_DIR + "/othello-train\" " + args + " >\"" + log.string() +
                        "\" 2>&1";
#if defined(_WIN32)
  return std::system(("\"" + command + "\"").c_str());
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(TrainProbCut, ATinyRunWritesAFileTheEngineLoads) {
  const TempDir scratch;
  const auto log = scratch.path / "log.txt";
  const std::string dir = (scratch.path / "run").string(), out = (scratch.path / "out").string();
  const std::string run = "--dir \"" + dir + "\" --workers 2 --games 8 --seed 3 --depth 1 --perfect 8 --label-empties 10 " +
                          "--data \"" + OTHELLO_SOURCE_DIR + "/Database\"";
  ASSERT_EQ(Train("selfplay " + run, log), 0) << ReadBytes(log.string());
  const std::string cut = " --cut-positions 3 --cut-depth 4 --cut-stage-width 20 --out \"" + out + "\"";
  ASSERT_EQ(Train("probcut --dir \"" + dir + "\"" + cut, log), 0) << ReadBytes(log.string());
  ProbCutTable table;
  ASSERT_EQ(KVLoadProbCut(kDefaultProbCutFile, out.c_str(), table), KV_OK);
  EXPECT_EQ(table.stageWidth, 20);
  EXPECT_EQ(table.minDepth, 3);
  EXPECT_EQ(table.maxDepth, 4);
  EXPECT_EQ(table.pairs.size(), 3u * 2u);
  EXPECT_EQ(KVCheckAgainstManifest(out + "/" + kDefaultProbCutFile), "");
  // Resumed with the same settings: nothing left to search, the same file.
  const std::string first = ReadBytes(out + "/" + kDefaultProbCutFile);
  ASSERT_EQ(Train("probcut --dir \"" + dir + "\"" + cut, log), 0) << ReadBytes(log.string());
  EXPECT_EQ(ReadBytes(out + "/" + kDefaultProbCutFile), first);
  // Other positions cannot join the records made for these.
  const std::string other = " --cut-positions 4 --cut-depth 4 --cut-stage-width 20 --out \"" + out + "\"";
  EXPECT_EQ(Train("probcut --dir \"" + dir + "\"" + other, log), 1);
  EXPECT_NE(ReadBytes(log.string()).find("made with other --cut settings"), std::string::npos)
      << ReadBytes(log.string());
}

}  // namespace
