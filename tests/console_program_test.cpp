// The shipped console program run as a process, started from a copy of the data
// files as a user starts it, on scripted games: every byte it prints is compared
// with an independent model of the game and of the board display, the person's
// lines (squares, refused lines, empty lines for the random move) are judged by
// the model, and the engine's moves are those kept in tests/data/console-games.txt.
// Standard error stays empty and the status is 0, except when the input ends
// first: then the fatal report and status 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_model.h"
#include "data_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kGames = OTHELLO_SOURCE_DIR "/tests/data/console-games.txt";

struct Script {
  const char* name;
  bool beside;  // started from a directory beside Database/ rather than from it
  std::vector<std::string> lines;
};

// The person plays White. The wipe-out line was found by letting White give
// away as many discs as it could; the full game has passes (White cannot move
// near the end and Black moves again).
const std::vector<Script> kScripts = {
    {"moves-junk-random-passes",
     false,
     {"c5", "xx", "e3", "i1", "", "a1", "F5xyz", "", "e3 again", "x", "h9", "5f", "a0", "", "", "", "", "", "",
      "",   "",   "",   "",   "", "",   "",      "", "",         "",  "",   "",   "",   "", "", "", "", "", "",
      "",   "",   "",   "",   "", "",   "",      "", "",         "",  "",   "",   "",   "", "", "", ""}},
    {"same-game-from-beside-the-data",
     true,
     {"c5", "xx", "e3", "i1", "", "a1", "F5xyz", "", "e3 again", "x", "h9", "5f", "a0", "", "", "", "", "", "",
      "",   "",   "",   "",   "", "",   "",      "", "",         "",  "",   "",   "",   "", "", "", "", "", "",
      "",   "",   "",   "",   "", "",   "",      "", "",         "",  "",   "",   "",   "", "", "", ""}},
    {"wiped-out-at-ply-47", false, {"c5", "e3", "f5", "b2", "f7", "c2", "a4",
                                    "d7", "b4", "d6", "b1", "b5", "a5", "d2",
                                    "a7", "f8", "e2", "b7", "g4", "c8", "lines after the end are never read"}},
    {"end-of-input", false, {"c5", "e3", "zz"}},
    {"no-input-at-all", false, {}},
};

std::map<std::string, std::vector<int>> ReadEngineMoves() {
  std::map<std::string, std::vector<int>> games;
  std::ifstream in(kGames);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, move;
    words >> name;
    name.pop_back();  // the colon
    std::vector<int>& moves = games[name];
    while (words >> move) moves.push_back(ModelSquare(move));
  }
  return games;
}

struct Expected {
  std::string out;
  bool inputEnded = false;
  std::vector<int> engine;  // the engine's moves as played
  std::string problem;      // why the replay stopped
};

// Replays a script on the model. The engine's moves come from `engine`, or,
// when `derive` is set, from the boards the program printed (the one legal move
// whose board is the next one shown).
Expected Replay(const Script& script, const std::vector<int>& engine, const std::string& printed, bool derive) {
  Expected e;
  ModelRandom random;
  for (int i = 0; i < 768; ++i) random.next();  // the solver's hash keys: three draws for each of 4 × 64 keys
  ModelBoard board = ModelStart();
  size_t line = 0, next = 0;
  for (;;) {
    e.out += ModelDisplay(board);
    if (board.turn == 'E') return e;
    int square = -1;
    if (board.turn == 'X') {
      if (derive) {
        for (int s = 0; s < 64 && square < 0; ++s) {
          if (!ModelLegal(board, 'X', s)) continue;
          ModelBoard after = board;
          ModelPlay(after, s);
          const std::string shown = ModelDisplay(after);
          if (printed.compare(e.out.size(), shown.size(), shown) == 0) square = s;
        }
      } else if (next < engine.size()) {
        square = engine[next++];
      }
      if (!ModelLegal(board, 'X', square)) {
        e.problem = "no legal engine move at ply " + std::to_string(board.ply);
        return e;
      }
      e.engine.push_back(square);
    } else {
      for (square = -2; square == -2; ++line) {
        if (line == script.lines.size()) {
          e.inputEnded = true;
          return e;
        }
        square = ModelLine(board, script.lines[line]);
      }
      if (square == -1) square = ModelRandomMove(board, random);
    }
    ModelPlay(board, square);
  }
}

std::string SquareName(int s) {
  return std::string(1, static_cast<char>('A' + s % 8)) + static_cast<char>('1' + s / 8);
}

// Runs the program from a fresh copy of the data files.
ChildRun Play(const Script& script) {
  TempDir dir;
  fs::create_directories(dir.path / "Database");
  for (const auto& entry : fs::directory_iterator(OTHELLO_SOURCE_DIR "/Database"))
    fs::copy_file(entry.path(), dir.path / "Database" / entry.path().filename());
  fs::create_directories(dir.path / "run");
  std::string input;
  for (const std::string& line : script.lines) input += line + "\n";
  return RunChild({OTHELLO_BINARY_DIR "/othello"}, (dir.path / (script.beside ? "run" : "Database")).string(), input);
}

TEST(ConsoleProgram, ScriptedGamesPrintExactlyTheModelsBoards) {
  if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  const bool write = std::getenv("OTHELLO_PIN_WRITE") != nullptr;
  const auto engine = ReadEngineMoves();
  std::string table =
      "# The engine's moves (Black) in the scripted games of console_program_test.\n"
      "# Written by: OTHELLO_PIN_WRITE=1 build/tests/console_program_test (only for an intended change)\n";
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    const ChildRun run = Play(script);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    const auto known = engine.find(script.name);
    const Expected e = Replay(script, known == engine.end() ? std::vector<int>{} : known->second, run.out, write);
    EXPECT_EQ("", e.problem);
    EXPECT_EQ(e.out, run.out);
    EXPECT_EQ(e.inputEnded ? 1 : 0, run.status);
    EXPECT_EQ(e.inputEnded ? "Fatal error:\n  end of input before the end of the game\n" : "", run.err);
    table += script.name;
    table += ':';
    for (int s : e.engine) table.append(1, ' ').append(SquareName(s));
    table += '\n';
  }
  if (write) std::ofstream(kGames, std::ios::binary | std::ios::trunc) << table;
}

// The model's own figures for the start and the shapes the scripts rely on, so
// a fault in the model does not hide behind the fixture.
TEST(ConsoleProgram, TheScriptsHaveTheirShapes) {
  EXPECT_EQ(
      "       abcdefgh\n"
      "      ----------\n"
      "     1|        |1  \n"
      "     2|        |2  Ply  0  Black's turn\n"
      "     3|   .    |3                B      W \n"
      "     4|  .OX   |4  Stones  :     2      2\n"
      "     5|   XO.  |5  Mobility:     4      4\n"
      "     6|    .   |6  \n"
      "     7|        |7  Frontier:    10     10\n"
      "     8|        |8  \n"
      "      ----------\n"
      "       abcdefgh\n\n",
      ModelDisplay(ModelStart()));
  const auto engine = ReadEngineMoves();
  std::map<std::string, Expected> replays;
  for (const Script& script : kScripts) replays[script.name] = Replay(script, engine.at(script.name), "", false);
  const Expected& full = replays.at("moves-junk-random-passes");
  EXPECT_EQ(full.out, replays.at("same-game-from-beside-the-data").out);
  EXPECT_FALSE(full.inputEnded);
  EXPECT_NE(std::string::npos, full.out.find("|2  Ply 60  end of game\n"));
  // A pass: two boards in a row with Black to move.
  std::vector<std::string> turns;
  for (size_t at = full.out.find("|2  Ply "); at != std::string::npos; at = full.out.find("|2  Ply ", at + 1))
    turns.push_back(full.out.substr(at + 12, full.out.find('\n', at) - at - 12));
  int passes = 0;
  for (size_t i = 1; i < turns.size(); ++i) passes += turns[i] == "Black's turn" && turns[i - 1] == turns[i];
  EXPECT_GE(passes, 1);
  const Expected& wiped = replays.at("wiped-out-at-ply-47");
  EXPECT_NE(std::string::npos, wiped.out.find("|2  Ply 47  end of game\n"));
  EXPECT_NE(std::string::npos, wiped.out.find("Stones  :    51      0\n"));
  EXPECT_TRUE(replays.at("end-of-input").inputEnded);
  EXPECT_TRUE(replays.at("no-input-at-all").inputEnded);
}

}  // namespace
