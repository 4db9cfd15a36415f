// Standard output that cannot be written (a full device, a closed descriptor):
// every program ends with the fatal report on standard error and status 1
// instead of reporting success; with a working output it succeeds silently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "data_fixture.h"

namespace {

struct ProgramRun {
  int status;
  std::string err;
};

#if !defined(_WIN32)
// Runs the program through sh in the shipped data directory, input from a file.
ProgramRun RunWith(const TempDir& dir, const std::string& command, const std::string& input, const std::string& sink) {
  const std::string in = dir.write("in", input);
  const std::string err = (dir.path / "err").string();
  const std::string line = "cd '" OTHELLO_SOURCE_DIR "/Database' && " + command + " < '" + in + "' " + sink + " 2> '" +
                           err + "'";
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(err)};
}
#endif

TEST(OutputFailure, EveryProgramReportsALostOutput) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs sh and /dev/full";
#else
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string bin = OTHELLO_BINARY_DIR "/";
  const struct {
    std::string command, input;
  } programs[] = {
      {bin + "othello", std::string(64, '\n')},  // a person who always takes the random move
      {bin + "othello-gtp", "name\nshowboard\ngenmove b\n"},
      {bin + "othello-gtp --help", ""},
      {bin + "othello-bench", ""},
      {bin + "othello-solve", "--XXXXX--OOOXX-O-OOOXXOX-OXOXOXXOXXXOXXX--XOXOXX-XXXOOO--OOOOO-- X; G8:+18;\n"},
      {bin + "othello-data check default.brn", ""},
  };
  TempDir dir;
  for (const auto& p : programs) {
    const ProgramRun fine = RunWith(dir, p.command, p.input, "> /dev/null");
    EXPECT_EQ(fine.status, 0) << p.command;
    EXPECT_EQ(fine.err, "") << p.command;
    for (const char* sink : {"> /dev/full", ">&-"}) {
      const ProgramRun lost = RunWith(dir, p.command, p.input, sink);
      EXPECT_EQ(lost.status, 1) << p.command << " " << sink;
      EXPECT_NE(lost.err.find("Fatal error:\n  Cannot write standard output"), std::string::npos)
          << p.command << " " << sink << ": " << lost.err;
    }
  }
#endif
}

}  // namespace
