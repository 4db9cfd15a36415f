// Data files that were looked for and not loaded are warned about, one line
// each on standard error, by the tools as by the console program; when all
// load nothing is written there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "data_fixture.h"
#include "libinit.h"
#include "train_play.h"
#include "train_settings.h"

namespace {

namespace fs = std::filesystem;

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(LoadWarnings, TheBenchTellsWhatItDidNotFind) {
  if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  const std::string bench = OTHELLO_BINARY_DIR "/othello-bench";
  TempDir empty;
  const ChildRun lost = RunChild({bench}, empty.str(), "");
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(Count(lost.err, "warning: brain default.brn not loaded along ./:../Database: File not found in path.\n"), 1)
      << lost.err;
  // The brain but no pattern file: the edge tables are warned about.
  empty.write("default.brn", ReadBytes(OTHELLO_SOURCE_DIR "/Database/default.brn"));
  const ChildRun noPatterns = RunChild({bench}, empty.str(), "");
  EXPECT_EQ(noPatterns.status, 1);
  EXPECT_EQ(Count(noPatterns.err, "warning: pattern file kvpat.edge8p2.raw not loaded along "), 1) << noPatterns.err;
  EXPECT_EQ(Count(noPatterns.err, "warning: "), 1) << noPatterns.err;
  const ChildRun fine = RunChild({bench}, OTHELLO_SOURCE_DIR "/Database", "");
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

// A trainer worker's engine: the brain is required, the pattern files and the
// solver's tables are warned about when missing.
TEST(LoadWarnings, TheTrainersEngineTellsWhatItDidNotFind) {
  TempDir data;
  data.write("default.brn", ReadBytes(OTHELLO_SOURCE_DIR "/Database/default.brn"));
  TrainSettings s;
  s.data = data.str();
  s.depth = 1;
  s.hashMb = 1;
  char* saved = KVLibPath;
  KVLibPath = nullptr;
  testing::internal::CaptureStderr();
  const std::string error = StartEngine(s, s.depth);
  const std::string err = testing::internal::GetCapturedStderr();
  KVFree(KVLibPath);
  KVLibPath = saved;
  EXPECT_EQ(error, "");
  EXPECT_EQ(Count(err, "warning: pattern file kvpat.edge8p2.raw not loaded along " + data.str() + ": "), 1) << err;
  EXPECT_EQ(Count(err, "warning: pattern file kvpat.ES"), 9) << err;
  EXPECT_EQ(Count(err, "warning: "), 10) << err;
}

}  // namespace
