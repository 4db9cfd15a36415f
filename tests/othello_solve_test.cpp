// The othello-solve tool, run as a program: the forum test positions, wrong
// scores and moves reported apart, malformed and unsolvable lines named by their
// line number while the others are still solved, standard input, and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "data_fixture.h"
#include "solver_fixtures.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool through the system's command interpreter (sh, or cmd.exe on
// Windows), standard output and error into one file; in `where` when given.
ToolRun RunTool(const std::string& arguments, const std::string& input = "", const std::string& where = "") {
  TempDir dir;
  const std::string in = dir.write("in.txt", input), out = dir.str() + "/out.txt";
  std::string program = std::string(OTHELLO_BINARY_DIR) + "/othello-solve";
#if defined(_WIN32)
  // cmd.exe takes a forward slash in a command's name for an option.
  std::replace(program.begin(), program.end(), '/', '\\');
#endif
  std::string command = program + " " + arguments + " < " + in + " > " + out + " 2>&1";
#if defined(_WIN32)
  if (!where.empty()) command = "cd /d \"" + where + "\" && " + command;
#else
  if (!where.empty()) command = "cd '" + where + "' && " + command;
#endif
  const int raw = std::system(command.c_str());
#if defined(_WIN32)
  const int status = raw;
#else
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  return {status, ReadBytes(out)};
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// fforum 1-19 #1 and #2 with their listed scores.
const char* kFirst =
    "--XXXXX--OOOXX-O-OOOXXOX-OXOXOXXOXXXOXXX--XOXOXX-XXXOOO--OOOOO-- X; G8:+18; H1:+12; H7:+6; A2:+6;\n";
const char* kSecond = "-XXXXXX---XOOOO--XOXXOOX-OOOOOOOOOOOXXOOOOOXXOOX--XXOO----XXXXX- X; A4:+10; B2:+0; A3:-6;\n";

TEST(OthelloSolve, ForumPositionsOneToNineteen) {
  const std::string path = FfoPath("fforum-1-19.obf");
  // Run where the pattern path finds no table: each is warned about, and the
  // solve goes on without them.
  TempDir noTables;
  std::filesystem::create_directories(noTables.path / "run");
  const ToolRun run = RunTool(path, "", (noTables.path / "run").string());
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(9, Count(run.output, "warning: pattern file kvpat.ES")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("total: 19 solved")) << run.output;
  EXPECT_EQ(0, Count(run.output, "WRONG"));
  // No ES table is on the pattern path, so every ordering term is 0:
  // this is the node count of the plain list-and-line solver, which every faster
  // version must keep.
  EXPECT_NE(std::string::npos, run.output.find("signature: 18030464")) << run.output;
}

TEST(OthelloSolve, MismatchesAndBadLinesAreReported) {
  const std::string input = std::string(kFirst) +
                            // the right move with a wrong listed score
                            "--XXXXX--OOOXX-O-OOOXXOX-OXOXOXXOXXXOXXX--XOXOXX-XXXOOO--OOOOO-- X; G8:+16;\n" +
                            // the listed best move is not the one the solver picks
                            "--XXXXX--OOOXX-O-OOOXXOX-OXOXOXXOXXXOXXX--XOXOXX-XXXOOO--OOOOO-- X; H1:+18; G8:+12;\n" +
                            "not a position\n" + "\n" +
                            "------------------------XXXXXXXXOOOOOOOO------------------------ X;\n" +
                            "-XXXXXX---XOOOO--XOXXOOX-OO-OOOOOOOOXXOOOOOXXOOX--XXOO----XXXXX- X;\n" +
                            "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX- O;\n" + kSecond;
  const ToolRun run = RunTool("", input);
  EXPECT_EQ(1, run.status) << run.output;
  EXPECT_EQ(1, Count(run.output, "WRONG SCORE (expected +16)")) << run.output;
  EXPECT_EQ(1, Count(run.output, "WRONG MOVE")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("<stdin>:4: error: expected 64 squares")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("<stdin>:6: error: cannot solve: more than 39 empty squares"));
  EXPECT_NE(std::string::npos, run.output.find("<stdin>:7: error: cannot solve: a centre square is empty"));
  EXPECT_NE(std::string::npos, run.output.find("<stdin>:8: error: cannot solve: the game is over"));
  EXPECT_NE(std::string::npos, run.output.find("total: 4 solved")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("A4 +10")) << run.output;  // the last line is still solved
}

TEST(OthelloSolve, WinLossDrawAndOptions) {
  const ToolRun wld = RunTool("--wld --hash-mb 8", std::string(kFirst) + kSecond);
  EXPECT_EQ(0, wld.status) << wld.output;
  EXPECT_NE(std::string::npos, wld.output.find("total: 2 solved")) << wld.output;
  EXPECT_EQ(2, RunTool("--hash-mb 0").status);
  EXPECT_EQ(2, RunTool("--frobnicate").status);
  // Tables asked for by --patterns must load: one line names the first that
  // does not, before any work (no warnings of the others).
  TempDir noTables;
  const ToolRun none = RunTool("--patterns " + noTables.str(), kFirst);
  EXPECT_EQ(2, none.status) << none.output;
  EXPECT_EQ(none.output.rfind("othello-solve: kvpat.ESCorner11.raw not loaded along " + noTables.str() + ": ", 0), 0u)
      << none.output;
  EXPECT_EQ(1, Count(none.output, "\n")) << none.output;
  // A file that cannot be opened, even after one that can: one line, nothing solved.
  for (const std::string& files : {std::string("no-such-file.obf"), FfoPath("fforum-1-19.obf") + " no-such-file.obf"}) {
    const ToolRun missing = RunTool(files);
    EXPECT_EQ(2, missing.status) << files;
    std::string output = missing.output;
    std::erase(output, '\r');  // Windows' line ends
    EXPECT_EQ(output, "othello-solve: cannot open no-such-file.obf\n") << files;
  }
}

}  // namespace
