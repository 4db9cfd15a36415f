// The platform layer on the system it was built for (Linux, or Windows under
// Wine), and the console's line ends there: text-mode standard output writes
// CR LF on Windows, and CR LF input reads the same in text and binary mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "display.h"
#include "game.h"
#include "libinit.h"
#include "notation.h"
#include "numeric.h"
#include "patterns.h"
#include "platform.h"
#include "random.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory for the running test, under the system's temporary directory.
fs::path scratchDir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() / (std::string("othello-") + info->test_suite_name() + "-" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The same path with forward slashes, as the data-file search builds its candidates.
std::string slashed(const fs::path& path) { return path.generic_string(); }

uint32_t fakeTicks() { return 0xFFFFFFF0u; }

}  // namespace

TEST(Platform, StatusQueryFindsFilesAndDirectories) {
  const fs::path dir = scratchDir();
  fs::create_directories(dir / "sub");
  writeBytes(dir / "default.brn", "x");
  EXPECT_TRUE(KVPathExists(slashed(dir / "default.brn").c_str()));
  EXPECT_FALSE(KVIsDirectory(slashed(dir / "default.brn").c_str()));
  EXPECT_TRUE(KVPathExists(slashed(dir / "sub").c_str()));
  EXPECT_TRUE(KVIsDirectory(slashed(dir / "sub").c_str()));
  EXPECT_TRUE(KVIsDirectory((slashed(dir) + "/sub/").c_str()));
  EXPECT_FALSE(KVPathExists(slashed(dir / "missing.brn").c_str()));
  EXPECT_FALSE(KVIsDirectory(slashed(dir / "missing").c_str()));
  EXPECT_TRUE(KVIsRegularFile(slashed(dir / "default.brn").c_str()));
  EXPECT_FALSE(KVIsRegularFile(slashed(dir / "sub").c_str()));
  EXPECT_FALSE(KVIsRegularFile(slashed(dir / "missing.brn").c_str()));
  EXPECT_FALSE(KVIsRegularFile(""));
  EXPECT_FALSE(KVPathExists(""));
  // The relative forms the search paths use.
  const fs::path here = fs::current_path();
  fs::current_path(dir / "sub");
  EXPECT_TRUE(KVPathExists("../default.brn"));
  EXPECT_FALSE(KVPathExists("./default.brn"));
  fs::current_path(dir);
  EXPECT_TRUE(KVPathExists("./default.brn"));
  fs::current_path(here);
  fs::remove_all(dir);
}

TEST(Platform, TickCounterAdvancesAndCanBeReplaced) {
  const uint32_t before = KVTickMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint32_t elapsed = KVTickMs() - before;  // wrap-around difference
  EXPECT_GE(elapsed, 1u);
  EXPECT_LT(elapsed, 60000u);
  KVSetTickSource(fakeTicks);
  EXPECT_EQ(0xFFFFFFF0u, KVTickMs());
  KVSetTickSource(nullptr);
  EXPECT_LT(KVTickMs() - before, 60000u);
}

TEST(Platform, TimeInWholeSeconds) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t seconds = KVTimeSeconds();
  EXPECT_GE(seconds, now);
  EXPECT_LE(seconds, now + 2);
}

TEST(Platform, SocketsStartUpSucceedsAndLibraryStarts) {
  EXPECT_EQ(0, KVSocketsStartup());
  EXPECT_EQ(0, KVSocketsStartup());  // a second start-up is allowed too
  EXPECT_EQ(0, KVLibInit());
  ASSERT_NE(nullptr, KVLibPath);
  EXPECT_STREQ(".:./Database:../Lib:../Database:../DataSrc", KVLibPath);
}

namespace {
long refusedStartup() { return 10091; }  // WSASYSNOTREADY
}  // namespace

// A failed sockets start-up is reported on standard output with the system's
// code and makes the start-up answer 1; the search path and the pattern cache
// are set up all the same, since the pattern loads need them and no socket is used.
TEST(Platform, FailedSocketsStartUpIsReportedAndTheLibraryStillStarts) {
  KVSetSocketsSource(refusedStartup);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = KVLibInit();
  std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  KVSetSocketsSource(nullptr);
  std::erase(out, '\r');  // the line end of a Windows console
  EXPECT_EQ(1, result);
  EXPECT_EQ("WSAStartup() failed: 10091\n", out);
  EXPECT_EQ("", err);
  ASSERT_NE(nullptr, KVLibPath);
  EXPECT_STREQ(".:./Database:../Lib:../Database:../DataSrc", KVLibPath);
  EXPECT_NE(nullptr, KVPatternCache());
  // The real start-up again: no report.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, KVLibInit());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// Intermediate results are rounded to their type: x87 excess precision (the
// i686 default) would keep the 1 in both sums and break the search's rounding.
TEST(Platform, FloatArithmeticRoundsToItsType) {
  volatile float bigFloat = 16777216.0f;           // 2^24
  volatile double bigDouble = 9007199254740992.0;  // 2^53
  volatile float oneFloat = 1.0f;
  volatile double oneDouble = 1.0;
  const float f = bigFloat, fo = oneFloat;
  const double d = bigDouble, dOne = oneDouble;
  EXPECT_EQ(0.0f, (f + fo) - f);
  EXPECT_EQ(0.0, (d + dOne) - d);
  EXPECT_EQ(0, FLT_EVAL_METHOD);
}

TEST(Console, BoardDisplayEndsLinesAsTheSystemDoes) {
  const fs::path out = scratchDir() / "board.txt";
  Grid grid;
  KVGridStart(grid);
  // The display writes to standard output; a child process sends it to a file.
  EXPECT_EXIT(
      {
        if (std::freopen(out.string().c_str(), "w", stdout) == nullptr) std::exit(2);
        KVGridShow(grid);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  char text[KV_BOARD_TEXT_SIZE];
  std::string expected = std::string(KVGridText(grid, text)) + "\n";
#if defined(_WIN32)
  // Text mode: every line feed goes out as CR LF, as in any console program there.
  for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2))
    expected.insert(at, 1, '\r');
#endif
  EXPECT_EQ(expected, readBytes(out));
}

TEST(Console, CrLfInputReadsAlikeInTextAndBinaryMode) {
  const fs::path in = scratchDir() / "moves.txt";
  // A move, a non-move, then an empty line asking for a random move.
  writeBytes(in, "c4\r\nz9\r\n\r\n");
  static Match match;
  GameRecord record;
  for (const char* mode : {"r", "rb"}) {
    FILE* stream = std::fopen(in.string().c_str(), mode);
    ASSERT_NE(nullptr, stream);
    SetHumanInput(stream);
    Grid grid;
    KVGridStart(grid);
    EXPECT_EQ(26, HumanMove(record, grid, match)) << mode;  // C4
    KVSrand(0);
    const uint8_t random = HumanMove(record, grid, match);
    Grid same;
    KVGridStart(same);
    KVSrand(0);
    EXPECT_EQ(KVRandomMove(same), random) << mode;
    SetHumanInput(nullptr);
    std::fclose(stream);
  }
}
