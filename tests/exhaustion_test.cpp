// The console program under a real address-space limit (RLIMIT_AS in a child
// process): where the hash table does not fit it halves the table and plays to
// the end; where nothing fits it ends with the fatal report and status 1. At no
// limit does it die by a signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "data_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = OTHELLO_BINARY_DIR "/othello";

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// A run directory with the shipped data files beside it, found as ../Database.
struct DataRun {
  DataRun() {
    fs::create_directories(dir.path / "run");
    fs::create_directories(dir.path / "Database");
    for (const auto& entry : fs::directory_iterator(OTHELLO_SOURCE_DIR "/Database"))
      fs::copy_file(entry.path(), dir.path / "Database" / entry.path().filename());
  }
  std::string run() const { return (dir.path / "run").string(); }
  TempDir dir;
};

constexpr unsigned long long kTable = 4 << 20;  // the table the program asks for first
const std::string kInput(64, '\n');             // a person who always takes the random move
const char* const kWhitePrompt = "Ply  1  White's turn";

bool Played(const ChildRun& run) { return run.exited && run.status == 0 && CheckShownGame(run.out).empty(); }
bool Fatal(const ChildRun& run) {
  return run.exited && run.status == 1 && run.err.rfind("Fatal error:\n  Not enough memory", 0) == 0;
}
// The dynamic loader could not map the program's libraries: it never started.
bool NotLoaded(const ChildRun& run) { return run.exited && run.status == 127; }

std::string Describe(unsigned long long limit, const ChildRun& run) {
  return "limit " + std::to_string(limit) + ": " +
         (run.exited ? "status " + std::to_string(run.status) : "signal " + std::to_string(run.signal)) + "\n" +
         run.err.substr(0, 300) + CheckShownGame(run.out);
}

// The address space is measured while the person is asked for White's first
// move: by then the data files are loaded and the hash table is allocated, and
// nothing later needs more.
TEST(AddressSpaceLimit, TheTableIsHalvedUntilItFitsAndTheGameIsPlayed) {
  if (Sanitized()) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
  if (!ChildLimitsAvailable()) GTEST_SKIP() << "no address-space limit for child processes here";
  DataRun data;
  ChildOptions options;
  options.marker = kWhitePrompt;
  const ChildRun free = RunChild({kProgram}, data.run(), kInput, options);
  ASSERT_TRUE(Played(free)) << Describe(0, free);
  ASSERT_GT(free.peakKb, 0);
  const unsigned long long peak = static_cast<unsigned long long>(free.peakKb) << 10;
  for (int halvings = 1; halvings <= 3; ++halvings) {
    // Room for the table halved this many times, not for the one before.
    const unsigned long long saved = kTable - (kTable >> halvings);
    options.addressLimit = peak - saved + (kTable >> halvings) / 2;
    const ChildRun run = RunChild({kProgram}, data.run(), kInput, options);
    EXPECT_TRUE(Played(run)) << Describe(options.addressLimit, run);
    EXPECT_NEAR(static_cast<double>(free.peakKb - static_cast<long>(saved >> 10)), static_cast<double>(run.peakKb), 64)
        << halvings;
  }
  // At any limit between, whatever the table gets, the rest still fits.
  ChildOptions limited;
  for (limited.addressLimit = peak - (64 << 10); limited.addressLimit > peak - kTable + (64 << 10);
       limited.addressLimit -= 96 << 10) {
    const ChildRun run = RunChild({kProgram}, data.run(), kInput, limited);
    EXPECT_TRUE(Played(run)) << Describe(limited.addressLimit, run);
  }
}

TEST(AddressSpaceLimit, WhenNothingFitsTheFatalReportEndsTheProgram) {
  if (Sanitized()) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
  if (!ChildLimitsAvailable()) GTEST_SKIP() << "no address-space limit for child processes here";
  DataRun data;
  ChildOptions options;
  options.marker = kWhitePrompt;
  const ChildRun free = RunChild({kProgram}, data.run(), kInput, options);
  ASSERT_TRUE(Played(free)) << Describe(0, free);
  const unsigned long long peak = static_cast<unsigned long long>(free.peakKb) << 10;
  // From a limit where the table is already tiny down to where the program's
  // libraries cannot be mapped: each allocation of start-up and the game is in
  // turn the first one refused.
  int fatals = 0;
  bool loaderFailed = false;
  ChildRun last;
  ChildOptions limited;
  for (limited.addressLimit = peak - kTable; limited.addressLimit > (1 << 20); limited.addressLimit -= 64 << 10) {
    const ChildRun run = RunChild({kProgram}, data.run(), kInput, limited);
    if (NotLoaded(run)) {
      loaderFailed = true;
      break;
    }
    EXPECT_TRUE(Played(run) || Fatal(run)) << Describe(limited.addressLimit, run);
    fatals += Fatal(run);
    last = run;
  }
  EXPECT_TRUE(loaderFailed);
  EXPECT_GE(fatals, 3);
  // Just above the loader's need the program cannot allocate anything.
  EXPECT_TRUE(Fatal(last)) << Describe(limited.addressLimit, last);
}

// The GTP engine sizes its table the same way: a whole game of genmove answers
// at every limit from the full need down to where the smallest table is left.
TEST(AddressSpaceLimit, TheGtpEngineHalvesItsTableToo) {
  if (Sanitized()) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
  if (!ChildLimitsAvailable()) GTEST_SKIP() << "no address-space limit for child processes here";
  DataRun data;
  const std::vector<std::string> argv = {OTHELLO_BINARY_DIR "/othello-gtp", "--verbose"};
  std::string commands;
  for (int i = 0; i < 35; ++i) commands += "genmove black\ngenmove white\n";
  commands += "final_score\nquit\n";
  const auto finished = [](const ChildRun& run) {
    const bool scored = run.out.find("\n= B+") != std::string::npos || run.out.find("\n= W+") != std::string::npos ||
                        run.out.find("\n= 0\n") != std::string::npos;
    return run.exited && run.status == 0 && scored && run.out.find("internal error") == std::string::npos;
  };
  ChildOptions options;
  options.marker = "endgame hash table of";
  const ChildRun free = RunChild(argv, data.run(), commands, options);
  ASSERT_TRUE(finished(free)) << Describe(0, free) << free.out.substr(0, 400);
  ASSERT_GT(free.peakKb, 0);
  const unsigned long long peak = static_cast<unsigned long long>(free.peakKb) << 10;
  ChildOptions limited;
  for (limited.addressLimit = peak - (64 << 10); limited.addressLimit > peak - kTable + (64 << 10);
       limited.addressLimit -= 160 << 10) {
    const ChildRun run = RunChild(argv, data.run(), commands, limited);
    EXPECT_TRUE(finished(run)) << Describe(limited.addressLimit, run);
  }
}

}  // namespace
