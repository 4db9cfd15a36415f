// The console program started beside data files that are missing, truncated,
// of another version or damaged at random: each load fails on its own, the
// engine plays with what is left (missing pattern terms count as 0), and the
// game against scripted empty lines is legal to the end with status 0. Each
// file that did not load is one warning line on standard error; when all load
// standard error stays empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Plays one game from a run directory whose ../Database holds `files` after
// `damage` (which may drop a file by emptying its name). Standard error holds
// warnings only, one per file at most; their number goes to *warnings.
void PlayWith(const std::function<void(DataFile&)>& damage, size_t* warnings = nullptr,
              const std::function<void(const fs::path& run)>& prepare = {}, std::string* out = nullptr) {
  ASSERT_TRUE(ChildProcessesAvailable());
  TempDir dir;
  fs::create_directories(dir.path / "run");
  if (prepare) prepare(dir.path / "run");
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
  std::vector<std::string> lines = Lines(run.err);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("warning: ", 0), 0u) << run.err;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << run.err;
  if (warnings != nullptr) *warnings = lines.size();
  if (out != nullptr) *out = run.out;
}

class BrokenData : public testing::Test {
 protected:
  void SetUp() override {
    if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  }
};

TEST_F(BrokenData, IntactFilesForComparison) {
  size_t warnings = 1;
  PlayWith([](DataFile&) {}, &warnings);
  EXPECT_EQ(warnings, 0u);
}

// A directory, FIFO or device named like a data file in the working directory,
// the first place looked in, is passed over: the files of ../Database load and
// the game is the one the intact files give.
TEST_F(BrokenData, NonFilesOfTheNamesArePassedOver) {
  std::string intact, passed;
  PlayWith([](DataFile&) {}, nullptr, {}, &intact);
  size_t warnings = 1;
  PlayWith([](DataFile&) {}, &warnings,
           [](const fs::path& run) {
             fs::create_directories(run / "default.brn");
             fs::create_directories(run / "kvpat.edge8p2.raw");
#if !defined(_WIN32)
             ASSERT_EQ(::mkfifo((run / "opening.lib").c_str(), 0600), 0);
             fs::create_symlink("/dev/null", run / "kvpat.ESDiag5.raw");
#endif
           },
           &passed);
  EXPECT_EQ(warnings, 0u);
  EXPECT_EQ(passed, intact);
}

TEST_F(BrokenData, MissingFiles) {
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> cases = {
      {"all", [](const std::string&) { return true; }},
      {"the patterns", IsPattern},
      {"the brain", [](const std::string& n) { return n == "default.brn"; }},
      {"the game library", [](const std::string& n) { return n == "opening.lib"; }},
  };
  // The brain, the game library, the evaluation's edge tables (its corner
  // tables are looked for only after them) and the solver's nine tables.
  const size_t warned[] = {12, 10, 1, 1};
  for (size_t c = 0; c < std::size(cases); ++c) {
    const auto& [what, missing] = cases[c];
    SCOPED_TRACE(std::string("missing: ") + what);
    size_t warnings = 0;
    PlayWith(
        [&](DataFile& f) {
          if (missing(f.name)) f.name.clear();
        },
        &warnings);
    EXPECT_EQ(warnings, warned[c]);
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
