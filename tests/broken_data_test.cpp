// The console program started beside data files that are missing, truncated,
// of another version or damaged at random: each load fails on its own, the
// engine plays with what is left (missing pattern terms count as 0), and the
// game against scripted empty lines is legal to the end with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "data_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = OTHELLO_BINARY_DIR "/othello";

struct DataFile {
  std::string name;
  std::string bytes;
};

std::vector<DataFile> ShippedFiles() {
  std::vector<DataFile> files;
  for (const auto& entry : fs::directory_iterator(OTHELLO_SOURCE_DIR "/Database"))
    if (entry.path().extension() != ".md")
      files.push_back({entry.path().filename().string(), ReadBytes(entry.path().string())});
  return files;
}

bool IsPattern(const std::string& name) { return name.rfind("kvpat.", 0) == 0; }

// Plays one game from a run directory whose ../Database holds `files` after
// `damage` (which may drop a file by emptying its name).
void PlayWith(const std::function<void(DataFile&)>& damage) {
  ASSERT_TRUE(ChildProcessesAvailable());
  TempDir dir;
  fs::create_directories(dir.path / "run");
  fs::create_directories(dir.path / "Database");
  for (DataFile file : ShippedFiles()) {
    damage(file);
    if (!file.name.empty()) dir.write("Database/" + file.name, file.bytes);
  }
  // A person who answers every prompt with an empty line: random moves.
  const ChildRun run = RunChild({kProgram}, (dir.path / "run").string(), std::string(64, '\n'));
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(0, run.status) << run.err;
  int plies = 0;
  EXPECT_EQ("", CheckShownGame(run.out, &plies)) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
  EXPECT_GE(plies, 9);
}

class BrokenData : public testing::Test {
 protected:
  void SetUp() override {
    if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  }
};

TEST_F(BrokenData, IntactFilesForComparison) {
  PlayWith([](DataFile&) {});
}

TEST_F(BrokenData, MissingFiles) {
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> cases = {
      {"all", [](const std::string&) { return true; }},
      {"the patterns", IsPattern},
      {"the brain", [](const std::string& n) { return n == "default.brn"; }},
      {"the game library", [](const std::string& n) { return n == "opening.lib"; }},
  };
  for (const auto& [what, missing] : cases) {
    SCOPED_TRACE(std::string("missing: ") + what);
    PlayWith([&](DataFile& f) {
      if (missing(f.name)) f.name.clear();
    });
  }
}

TEST_F(BrokenData, TruncatedFiles) {
  // Cut in the middle of the data, inside the header, and to nothing.
  const std::vector<std::function<size_t(size_t)>> cuts = {
      [](size_t size) { return size / 2; }, [](size_t) { return size_t{24}; }, [](size_t) { return size_t{0}; }};
  for (size_t c = 0; c < cuts.size(); ++c) {
    SCOPED_TRACE("cut " + std::to_string(c));
    PlayWith([&](DataFile& f) {
      if (f.bytes.size() > cuts[c](f.bytes.size())) f.bytes.resize(cuts[c](f.bytes.size()));
    });
  }
}

TEST_F(BrokenData, WrongVersions) {
  int changed = 0;
  PlayWith([&](DataFile& f) {
    const size_t version = f.bytes.find("Version: ");
    const size_t end = version == std::string::npos ? version : f.bytes.find('\n', version);
    if (end == std::string::npos) return;
    f.bytes = f.bytes.substr(0, end) + "9" + f.bytes.substr(end);  // "Brain v1.3" becomes "Brain v1.39"
    ++changed;
  });
  EXPECT_GE(changed, 3);  // the brain, the game library and the patterns
}

TEST_F(BrokenData, RandomlyDamagedFiles) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    PlayWith([&](DataFile& f) {
      if (f.bytes.empty()) return;
      // About one byte in 64, and a few in the header where the sizes are.
      const size_t changes = f.bytes.size() / 64 + 4;
      for (size_t i = 0; i < changes; ++i) {
        const size_t at = i < 4 ? rng() % std::min<size_t>(f.bytes.size(), 160) : rng() % f.bytes.size();
        f.bytes[at] = static_cast<char>(rng());
      }
    });
  }
}

}  // namespace
