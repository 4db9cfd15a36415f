// The NBoard engine: scripts of GUI commands (the start, a game from GGF, a side
// that must pass, the end of the game, a set-up board, junk) with the form of
// every message and the legality of every move checked; a whole game by go and
// move; and othello-nboard against itself through a small driver of our own.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "brain.h"
#include "data_fixture.h"
#include "game_fixtures.h"
#include "ggf.h"
#include "nboard.h"
#include "nboard_queue.h"
#include "notation.h"
#include "solver.h"
#include "solver_fixtures.h"
#include "temp_file.h"

namespace {

const std::string kData = std::string(OTHELLO_SOURCE_DIR) + "/Database";
constexpr const char* kStartBoard = "---------------------------O*------*O---------------------------";

using Nboard = std::unique_ptr<NboardEngine>;

// The engine with the shipped brain and pattern tables, as othello-nboard starts it.
Nboard NewEngine() {
  static Brain brain;
  static const bool loaded = KVLoadBrain("default.brn", kData.c_str(), brain) == KV_OK;
  EXPECT_TRUE(loaded);
  Nboard engine(new NboardEngine());
  SessionInit(engine->game, &brain);
  static const bool hashed = engine->game.engine->PrepareSolver(1 << 20);
  EXPECT_TRUE(hashed);
  engine->game.settings.timeAllowance = 0;
  SessionApplySettings(engine->game);
  NboardInit(*engine);
  return engine;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Whether the text has the shape of the pattern: literal characters, and {sq}
// a square A1..H8, {line} squares joined by dashes, {int} an optional minus
// and digits, {num} digits, {depth} digits, 100% or 100%W, {dec2} a signed
// number with two decimals, {udec2} one without a sign, {real} digits, a
// point and digits, {word} anything up to a blank, {any} the rest of the text.
bool Shaped(std::string_view text, std::string_view pattern) {
  auto digits = [&](size_t& at) {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > start;
  };
  auto square = [&](size_t& at) {
    if (at + 2 > text.size() || text[at] < 'A' || text[at] > 'H' || text[at + 1] < '1' || text[at + 1] > '8')
      return false;
    at += 2;
    return true;
  };
  size_t at = 0;
  for (size_t p = 0; p < pattern.size();) {
    if (pattern[p] != '{') {
      if (at >= text.size() || text[at] != pattern[p]) return false;
      ++at, ++p;
      continue;
    }
    const size_t close = pattern.find('}', p);
    const std::string_view token = pattern.substr(p + 1, close - p - 1);
    p = close + 1;
    if (token == "any") {
      at = text.size();
    } else if (token == "sq") {
      if (!square(at)) return false;
    } else if (token == "line") {
      if (!square(at)) return false;
      while (at < text.size() && text[at] == '-')
        if (!square(++at)) return false;
    } else if (token == "depth") {
      if (text.compare(at, std::string_view::npos, "100%") == 0 ||
          text.compare(at, std::string_view::npos, "100%W") == 0)
        at = text.size();
      else if (!digits(at))
        return false;
    } else if (token == "word") {
      const size_t start = at;
      while (at < text.size() && text[at] != ' ') ++at;
      if (at == start) return false;
    } else {
      const bool signed_ = token == "int" || token == "dec2";
      const bool two = token == "dec2" || token == "udec2";
      if (signed_ && at < text.size() && text[at] == '-') ++at;
      if (!digits(at)) return false;
      if (two || token == "real") {
        if (at >= text.size() || text[at] != '.') return false;
        const size_t point = ++at;
        if (!digits(at) || (two && at - point != 2)) return false;
      }
    }
  }
  return at == text.size();
}

// The messages the engine may send, one pattern each.
const char* const kForms[] = {
    "set myname {word}",
    "pong {int}",
    "status",
    "status {any}",
    "nodestats {num} {real}",
    "=== {sq}",
    "=== PA",
    "=== {sq}/{dec2}/{udec2}",
    "search {line} {dec2} 0 {depth}",
    "search PA-{line} {dec2} 0 {depth}",
    "learned",
};

// The words that start the messages, with runs of status lines as one.
std::string Kinds(const std::vector<std::string>& lines) {
  std::string kinds;
  for (const std::string& line : lines) {
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == "status" && kinds.size() >= 6 && kinds.compare(kinds.size() - 6, 6, "status") == 0) continue;
    if (!kinds.empty()) kinds += ' ';
    kinds += kind;
  }
  return kinds;
}

uint8_t SquareOf(const std::string& text) {
  if (text == "PA") return PASS;
  uint8_t square = NO_SQUARE;
  KVParseSquare(text.c_str(), &square);
  return square;
}

// A move the side to move may make now: a legal square, or PA when it has none.
::testing::AssertionResult Playable(const NboardEngine& engine, const std::string& move) {
  const int mover = NboardToMove(engine);
  const uint8_t square = SquareOf(move);
  if (mover == END_OF_GAME) return ::testing::AssertionFailure() << move << " after the end of the game";
  if (square == PASS) {
    if (GgfMayPass(engine.game.grid, mover)) return ::testing::AssertionSuccess();
  } else if (square < 64 && engine.game.grid.turn == mover && KVIsLegal(engine.game.grid, mover, square)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << move << " is not playable here";
}

// Answers the line, checks every message's form and every move and line it
// names; returns the messages.
std::vector<std::string> Answer(NboardEngine& engine, const std::string& line) {
  const Grid before = engine.game.grid;
  NboardAnswer(engine, line);
  const std::vector<std::string> lines = Lines(engine.output);
  for (const std::string& message : lines) {
    bool known = false;
    for (const char* form : kForms) known = known || Shaped(message, form);
    EXPECT_TRUE(known) << line << " -> " << message;
    const bool go = message.rfind("=== ", 0) == 0, search = message.rfind("search ", 0) == 0;
    if (go || search) {
      EXPECT_TRUE(Playable(engine, message.substr(go ? 4 : 7, 2))) << message;
      EXPECT_EQ(std::memcmp(before.squares, engine.game.grid.squares, 64), 0) << "a think moved: " << line;
    }
  }
  return lines;
}

GgfGame GameOf(const std::vector<uint8_t>& squares, size_t count) {
  GgfGame game;
  GgfClear(game);
  Grid grid;
  KVGridStart(grid);
  int colour = BLACK;
  for (size_t i = 0; i < count; ++i) {
    if (grid.turn != colour) {
      game.moves.push_back({PASS, static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
      colour = 1 - colour;
    }
    game.moves.push_back({squares[i], static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
    KVPlay(grid, colour, squares[i]);
    colour = 1 - colour;
  }
  return game;
}

// A game that stops right before a pass, and a game played to the end.
std::string BeforePass() {
  const std::vector<uint8_t> squares = FindGame(7, [](const Grid&, bool passed) { return passed; });
  Grid grid;
  KVGridStart(grid);
  size_t count = 0;
  for (int colour = BLACK; grid.turn == colour; colour = 1 - colour) KVPlay(grid, colour, squares[count++]);
  return GgfWrite(GameOf(squares, count));
}
std::string Finished() {
  const std::vector<uint8_t> squares = FindGame(3, [](const Grid&, bool) { return true; });
  return GgfWrite(GameOf(squares, squares.size()));
}

// A hint's answer, deepened to the end: one group for each finished depth,
// each `count` search lines and a status line, with the searched depths 1, 2,
// ... up to the set depth, or in the solver's range the quick depths and then
// the win-loss-draw and exact solves (a move that ends the game is exact at
// every depth); then a status line.
void ExpectDeepening(const NboardEngine& engine, const std::vector<std::string>& lines, size_t count) {
  const Limits limits = SessionLimits(engine.game);
  const bool endgame = SolverAnswers(engine.game.grid, limits);
  std::vector<std::string> depths;
  for (int depth = 1; depth <= (endgame ? std::min(limits.depth, KV_QUICK_ENDGAME_DEPTH) : limits.depth); ++depth)
    depths.push_back(std::to_string(depth));
  if (endgame) depths.insert(depths.end(), {"100%W", "100%"});
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  ASSERT_EQ(lines.size(), depths.size() * (count + 1) + 1) << all;
  for (size_t group = 0; group < depths.size(); ++group) {
    for (size_t i = 0; i < count; ++i) {
      const std::string& line = lines[group * (count + 1) + i];
      const std::string depth = line.substr(line.rfind(' ') + 1);
      EXPECT_EQ(line.rfind("search ", 0), 0u) << all;
      EXPECT_TRUE(depth == depths[group] || depth == "100%") << line << " at " << depths[group] << "\n" << all;
    }
    EXPECT_EQ(lines[group * (count + 1) + count].rfind("status hint ", 0), 0u) << all;
  }
  EXPECT_EQ(lines.back(), "status");
}

struct Step {
  std::string line;
  std::string kinds;  // the messages' first words, runs of status lines as one
  std::string exact;  // when set: one of the messages, as it stands
  size_t hint = 0;    // when set: a hint's whole deepening, with this many moves a depth
};
struct Script {
  const char* name;
  std::vector<Step> steps;
};
// A script is shown by its name in the test's output.
void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

std::vector<Script> Scripts() {
  const std::string start = std::string("(;GM[Othello]PC[NBoard]PB[a]PW[b]RE[?]TY[8]BO[8 ") + kStartBoard + " *];)";
  const std::string middle =
      "(;GM[Othello]PC[NBoard]PB[x]PW[y]RE[?]TI[5:00]TY[8]BO[8 ---------------------------O*------*O"
      "--------------------------- *]B[F5]W[F4]B[F3]W[F6]B[D3]W[F2]B[G6]W[C3];)";
  const std::string board =
      "(;GM[Othello]PB[a]PW[b]TY[8r8]BO[8 ...........................oX......xo....x......"
      ".....x........o. O];)";
  return {
      {"StartPosition",
       {{"nboard 2", "set", "set myname othello"},
        {"set depth 3", "", ""},
        {"set game " + start, "", ""},
        {"set contempt 0", "", ""},
        {"ping 1", "pong", "pong 1"},
        {"go", "status nodestats ===", ""},
        {"ping 2", "pong", "pong 2"},
        {"hint 3", "", "", 3},
        {"hint 10", "", "", 4}}},
      {"MidGameWithClock",
       {{"nboard 2", "set", ""},
        {"set depth 4", "", ""},
        {"set game " + middle, "", ""},
        {"go", "status nodestats ===", ""},
        {"move C4/1.00/2.5", "", ""},
        {"hint 2", "", "", 2},
        {"go", "status nodestats ===", ""}}},
      {"ForcedPass",
       {{"set depth 2", "", ""},
        {"set game " + BeforePass(), "", ""},
        {"go", "===", "=== PA"},
        {"hint 3", "", "", 1},
        {"move E4", "status", ""},  // not the mover's: refused
        {"move PA", "", ""},
        {"go", "status nodestats ===", ""}}},
      {"StartSideMustPass",
       {{"set game (;GM[Othello]BO[8 " + std::string(62, '*') + "O- O];)", "", ""},
        {"go", "===", "=== PA"},
        {"hint 1", "", "search PA-H8 -64.00 0 100%", 1},
        {"move H8", "status", ""},  // Black's move while White is to move: refused
        {"move PA", "", ""},
        {"go", "status nodestats ===", "=== H8/64.00/"},
        {"move H8", "", ""},
        {"go", "status", "status the game is over"}}},
      {"EndOfGame",
       {{"set game " + Finished(), "", ""},
        {"go", "status", "status the game is over"},
        {"hint 2", "status", ""},
        {"move PA", "status", "status move: the game is over"},
        {"learn", "learned", "learned"},
        {"analyze", "status", ""}}},
      {"SetUpBoardWhiteToMove",
       {{"set depth 2", "", ""},
        {"set game " + board, "", ""},
        {"hint 5", "", "", 5},
        {"go", "status nodestats ===", ""},
        {"move D6", "", ""},
        {"go", "status nodestats ===", ""}}},
      {"Junk",
       {{"", "", ""},
        {"   ", "", ""},
        {"frobnicate 3", "", ""},
        {"set", "", ""},
        {"set myname other", "", ""},
        {"set depth x", "status", "status set depth: not a depth"},
        {"set depth 0", "status", ""},
        {"set depth 99", "status", "status set depth 99: searching 16 plies deep"},
        {"move", "status", ""},
        {"move Z9", "status", "status move: not a move: Z9"},
        {"move A1", "status", ""},
        {"move PA", "status", ""},
        {"move F5x", "status", ""},
        {"F5", "", ""},
        {"set game (;GM[Chess]BO[8 " + std::string(kStartBoard) + " *];)", "status", "status set game refused: "},
        {"set game (;GM[Othello]BO[8 " + std::string(kStartBoard) + " *]B[A1];)", "status", ""},
        {"set game junk", "status", ""},
        {"set game", "status", ""},
        {"ping 7\r", "pong", "pong 7"},
        // No position the GUI holds: nothing is answered for the last one accepted.
        {"hint 1", "status", "status hint: no position, the last set game was refused"},
        {"go", "status", "status go: no position"},
        {"move F5", "status", "status move: no position"},
        {"set game " + start, "", ""},
        {"set depth 2", "", ""},
        {"hint 1", "", "", 1}}},
  };
}

class NboardScript : public testing::TestWithParam<Script> {};

TEST_P(NboardScript, AnswersInFormWithLegalMoves) {
  const LibPathScope patterns(kData);
  Nboard engine = NewEngine();
  for (const Step& step : GetParam().steps) {
    const Grid before = engine->game.grid;
    const size_t turns = engine->game.history.size();
    const std::vector<std::string> lines = Answer(*engine, step.line);
    if (step.hint > 0)
      ExpectDeepening(*engine, lines, step.hint);
    else
      EXPECT_EQ(Kinds(lines), step.kinds) << step.line << "\n" << engine->output;
    if (!step.exact.empty()) {
      bool seen = false;
      for (const std::string& line : lines) seen = seen || line.rfind(step.exact, 0) == 0;
      EXPECT_TRUE(seen) << step.line << ": no " << step.exact << "\n" << engine->output;
    }
    // Only set game and a played move change the position.
    const bool changes = step.line.rfind("set game", 0) == 0 || step.line.rfind("move", 0) == 0;
    if (!changes) {
      EXPECT_EQ(std::memcmp(before.squares, engine->game.grid.squares, 64), 0) << step.line;
      EXPECT_EQ(engine->game.history.size(), turns) << step.line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, NboardScript, testing::ValuesIn(Scripts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused commands change nothing and say why on one line of standard error
// and in a status line, which the GUI shows (it reads standard error as input
// and drops what it does not know). After a refused set game go, hint and move
// have no position until a set game is accepted: the GUI holds the refused one.
TEST(Nboard, RefusalsChangeNothing) {
  const LibPathScope patterns(kData);
  Nboard engine = NewEngine();
  std::FILE* log = TempFile();
  ASSERT_NE(log, nullptr);
  engine->log = log;
  const std::string accepted = "set game (;GM[Othello]PB[x]PW[y]BO[8 " + std::string(kStartBoard) + " *]B[F5]W[F6];)";
  Answer(*engine, accepted);
  const Grid before = engine->game.grid;
  const size_t turns = engine->game.history.size();
  const std::string refused[] = {
      "move H8",
      "move PA",
      "move Q1",
      "set depth 0",
      "set game (;GM[Othello]BO[8 " + std::string(kStartBoard) + " *]B[F5]W[F6]B[A1];)",
      "set game (;GM[Othello]BO[8 -------- *];)",
      "set game (;GM[Othello]BO[8 " + std::string(60, '-') + "**O* *];)",  // the centre empty
      "go",
      "hint 2",
      "move E6",  // legal in the position last accepted
  };
  std::vector<std::string> said;
  for (const std::string& line : refused) {
    const std::vector<std::string> lines = Answer(*engine, line);
    ASSERT_EQ(lines.size(), 1u) << line << "\n" << engine->output;
    EXPECT_EQ(lines[0].rfind("status ", 0), 0u) << line;
    said.push_back("othello-nboard: " + lines[0].substr(7));
    EXPECT_EQ(std::memcmp(before.squares, engine->game.grid.squares, 64), 0) << line;
    EXPECT_EQ(engine->game.history.size(), turns) << line;
  }
  EXPECT_EQ(Answer(*engine, "ping").size(), 0u);
  said.push_back("othello-nboard: ping: no number");
  std::rewind(log);
  char buffer[4096];
  const size_t read = std::fread(buffer, 1, sizeof buffer, log);
  std::fclose(log);
  engine->log = nullptr;
  EXPECT_EQ(Lines(std::string(buffer, read)), said);
  // Accepted again, the game goes on.
  Answer(*engine, accepted);
  EXPECT_EQ(Kinds(Answer(*engine, "go")), "status nodestats ===");
  EXPECT_EQ(Answer(*engine, "move E6").size(), 0u);
}

// The board of a GGF set-up: BO[8 SQUARES SIDE].
std::string SetUpCommand(const Grid& grid) {
  std::string text = "set game (;GM[Othello]TY[8]BO[8 ";
  for (const uint8_t square : grid.squares) text += square == BLACK ? '*' : square == WHITE ? 'O' : '-';
  return text + (grid.turn == BLACK ? " *];)" : " O];)");
}

// The parts of a search line: its moves, value and depth.
struct Hinted {
  std::string line;
  double value;
  std::string depth;
};
Hinted HintedOf(const std::string& message) {
  std::istringstream in(message);
  std::string word, games;
  Hinted hinted{};
  in >> word >> hinted.line >> hinted.value >> games >> hinted.depth;
  EXPECT_TRUE(in && word == "search" && games == "0") << message;
  return hinted;
}

// In the endgame a hint's last depth is the exact solve, its values those of a
// plain alpha-beta over the squares; the win-loss-draw depth before it has
// their signs.
TEST(Nboard, EndgameHintsAreExact) {
  const LibPathScope patterns(kData);
  Nboard engine = NewEngine();
  std::mt19937 rng(23);
  for (int round = 0; round < 4; ++round) {
    const Grid position = RandomLatePosition(rng, 9 + round);
    Answer(*engine, "set depth 4");
    Answer(*engine, SetUpCommand(position));
    ASSERT_EQ(NboardToMove(*engine), position.turn);
    const std::vector<std::string> lines = Answer(*engine, "hint 60");
    std::map<std::string, double> exact, drawn;
    for (const std::string& message : lines) {
      if (message.rfind("search ", 0) != 0) continue;
      const Hinted hinted = HintedOf(message);
      if (hinted.depth == "100%") exact[hinted.line.substr(0, 2)] = hinted.value;
      if (hinted.depth == "100%W") drawn[hinted.line.substr(0, 2)] = hinted.value;
    }
    int legal = 0;
    for (uint8_t square = 0; square < 64; ++square) {
      if (!KVIsLegal(position, position.turn, square)) continue;
      ++legal;
      Grid child = position;
      KVDoMove(child, square);
      const int oracle = child.turn == END_OF_GAME     ? KVFinalMargin(child, position.turn)
                         : child.turn == position.turn ? OracleScore(child)
                                                       : -OracleScore(child);
      char name[3];
      KVSquareText(square, name);
      ASSERT_EQ(exact.count(name), 1u) << name << "\n" << engine->output;
      EXPECT_EQ(exact[name], oracle) << name;
      if (drawn.count(name) > 0) {
        EXPECT_EQ((drawn[name] > 0) - (drawn[name] < 0), (oracle > 0) - (oracle < 0)) << name;
      }
    }
    EXPECT_EQ(static_cast<int>(exact.size()), legal);
    EXPECT_FALSE(drawn.empty());
  }
}

// Searched values are clamped to the board's 64 discs in hints and in go's
// answer, where the evaluation itself says more.
TEST(Nboard, ValuesAreDiscsWithinTheBoard) {
  const LibPathScope patterns(kData);
  Nboard engine = NewEngine();
  Answer(*engine, "set depth 4");
  // White to move, far ahead by the evaluation, with 39 empty squares.
  Answer(*engine, "set game (;GM[Othello]BO[8 -*--------*---*----***--O*-**---O-*O**--OOO*----OO***---O------- O];)");
  ASSERT_EQ(NboardToMove(*engine), WHITE);
  ASSERT_GT(-engine->game.engine->Evaluation(engine->game.grid), 64.0);
  int clamped = 0;
  for (const std::string& message : Answer(*engine, "hint 4")) {
    if (message.rfind("search ", 0) != 0) continue;
    const double value = HintedOf(message).value;
    EXPECT_LE(std::abs(value), 64.0) << message;
    clamped += value == 64.0;
  }
  EXPECT_GT(clamped, 0);
  const std::string answer = Answer(*engine, "go").back();
  ASSERT_EQ(answer.rfind("=== ", 0), 0u);
  EXPECT_EQ(answer.substr(6, 7), "/64.00/") << answer;
}

// The queue's flags are up exactly while a line that stops the think waits
// behind it: a ping only a hint's, the others both; a line popped lowers only
// its own part.
TEST(Nboard, QueueFlagsFollowTheLinesWaiting) {
  NboardQueue queue(8);
  auto flags = [&] { return std::string(queue.StopHint() ? "h" : "-") + (queue.StopGo() ? "g" : "-"); };
  EXPECT_EQ(flags(), "--");
  queue.Push("set contempt 0", NboardStop::None);
  EXPECT_EQ(flags(), "--");
  queue.Push("ping 1", NboardStop::Hint);
  EXPECT_EQ(flags(), "h-");
  queue.Push("move F5", NboardStop::All);
  queue.Push("ping 2", NboardStop::Hint);
  EXPECT_EQ(flags(), "hg");
  const std::pair<const char*, const char*> pops[] = {
      {"set contempt 0", "hg"}, {"ping 1", "hg"}, {"move F5", "h-"}, {"ping 2", "--"}};
  for (const auto& [line, after] : pops) {
    EXPECT_EQ(queue.Pop(), std::optional<std::string>(line));
    EXPECT_EQ(flags(), after) << line;
  }
  queue.Push("quit", NboardStop::Quit);
  EXPECT_EQ(flags(), "hg");
  queue.Finish();
  EXPECT_EQ(queue.Pop(), std::optional<std::string>("quit"));
  EXPECT_EQ(flags(), "--");
  EXPECT_EQ(queue.Pop(), std::nullopt);
}

// A full queue: the line waiting for room raises its flags at once.
TEST(Nboard, QueueFullStillStops) {
  NboardQueue queue(1);
  queue.Push("nboard 2", NboardStop::None);
  std::thread reader([&] { queue.Push("move F5", NboardStop::All); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!queue.StopGo() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(queue.StopGo());
  EXPECT_EQ(queue.Pop(), std::optional<std::string>("nboard 2"));
  reader.join();
  EXPECT_EQ(queue.Pop(), std::optional<std::string>("move F5"));
  EXPECT_FALSE(queue.StopGo());
}

// The engine plays a whole game with itself through go and move, passes
// included; the moves replay under the rules to the end of the game.
TEST(Nboard, WholeGameByGoAndMove) {
  const LibPathScope patterns(kData);
  Nboard engine = NewEngine();
  Answer(*engine, "nboard 2");
  Answer(*engine, "set depth 2");
  Grid replay;
  KVGridStart(replay);
  int passes = 0, ping = 0;
  for (int turn = 0; NboardToMove(*engine) != END_OF_GAME; ++turn) {
    ASSERT_LT(turn, 130);
    EXPECT_EQ(Kinds(Answer(*engine, "ping " + std::to_string(++ping))), "pong");
    const std::vector<std::string> lines = Answer(*engine, "go");
    ASSERT_FALSE(lines.empty());
    const std::string move = lines.back().substr(4, 2);
    ASSERT_EQ(lines.back().rfind("=== ", 0), 0u) << engine->output;
    if (move == "PA") {
      ++passes;
    } else {
      ASSERT_EQ(KVPlay(replay, replay.turn, SquareOf(move)), KV_OK) << move;
    }
    Answer(*engine, "move " + move);
  }
  EXPECT_EQ(replay.turn, END_OF_GAME);
  EXPECT_EQ(std::memcmp(replay.squares, engine->game.grid.squares, 64), 0);
  Answer(*engine, "go");
  EXPECT_EQ(engine->output, "status the game is over\n");
}

#if !defined(_WIN32)
// One othello-nboard process behind pipes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;

  explicit Child(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    // Close-on-exec, so a second child does not hold this one's input open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(toChild[1]);
      close(fromChild[0]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }
  ~Child() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (pid > 0) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line, or "" after 60 s or at the end of the output.
  std::string Read() {
    for (;;) {
      const size_t end = buffer.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return line;
      }
      pollfd ready{out, POLLIN, 0};
      if (poll(&ready, 1, 60000) <= 0) return "";
      char chunk[4096];
      const ssize_t got = read(out, chunk, sizeof chunk);
      if (got <= 0) return "";
      buffer.append(chunk, static_cast<size_t>(got));
    }
  }
  // Sends ping N, then reads to its pong; the lines before it.
  std::vector<std::string> Sync(int n) {
    Send("ping " + std::to_string(n));
    std::vector<std::string> lines;
    for (std::string line = Read(); line != "pong " + std::to_string(n); line = Read()) {
      if (line.empty()) {
        ADD_FAILURE() << "no pong " << n;
        break;
      }
      lines.push_back(line);
    }
    return lines;
  }
  int Close() {
    close(in);
    in = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Two engines through the GUI's own sequence: set game for a new game, move
// after each move, ping before each go; the driver checks every move with the
// rules and plays both sides' moves to both engines.
TEST(NboardProgram, MatchAgainstItselfToTheEnd) {
  const std::string program = std::string(OTHELLO_BINARY_DIR) + "/othello-nboard";
  Child engines[2] = {Child({program, "--chdir", kData, "--depth", "2"}),
                      Child({program, "--chdir", kData, "--depth", "3"})};
  const std::string start = std::string("(;GM[Othello]PC[test]PB[a]PW[b]TY[8]BO[8 ") + kStartBoard + " *];)";
  int ping = 0;
  for (Child& engine : engines) {
    ASSERT_GT(engine.pid, 0);
    EXPECT_EQ(engine.Read(), "status ready");  // the GUI shows its loading message until a status comes
    engine.Send("nboard 2");
    EXPECT_EQ(engine.Read(), "set myname othello");
    engine.Send("set game " + start);
  }
  GgfGame game;
  GgfClear(game);
  Grid grid;
  KVGridStart(grid);
  int toMove = BLACK;
  while (toMove != END_OF_GAME) {
    ASSERT_LT(game.moves.size(), 130u);
    Child& mover = engines[toMove];
    mover.Sync(++ping);
    mover.Send("go");
    std::string answer;
    for (std::string line = mover.Read(); !line.empty(); line = mover.Read())
      if (line.rfind("=== ", 0) == 0) {
        answer = line;
        break;
      }
    ASSERT_GE(answer.size(), 6u) << "no === answer";
    const std::string move = answer.substr(4, 2);
    const uint8_t square = SquareOf(move);
    if (square == PASS) {
      ASSERT_TRUE(GgfMayPass(grid, toMove)) << "a pass with a legal move";
    } else {
      ASSERT_EQ(grid.turn, toMove) << move << ": the side has to pass";
      ASSERT_EQ(KVPlay(grid, toMove, square), KV_OK) << move;
    }
    game.moves.push_back({square, static_cast<uint8_t>(toMove), std::nullopt, std::nullopt});
    for (Child& engine : engines) engine.Send("move " + move);
    toMove = grid.turn == END_OF_GAME ? END_OF_GAME : 1 - toMove;
  }
  // Both engines hold the finished game: go has nothing to play.
  for (Child& engine : engines) {
    engine.Send("go");
    const std::vector<std::string> lines = engine.Sync(++ping);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "status the game is over");
    EXPECT_EQ(engine.Close(), 0);
  }
  // The game as a record reads back to the same end.
  GgfGame read;
  std::string error;
  ASSERT_TRUE(GgfRead(GgfWrite(game), read, error)) << error;
  EXPECT_EQ(GgfFinal(read).toMove, END_OF_GAME);
  EXPECT_EQ(std::memcmp(GgfFinal(read).grid.squares, grid.squares, 64), 0);
}

// A game of 20 moves from the start, as NBoard sends it, and its position.
struct MiddleGame {
  std::string record;
  Grid grid;
};
MiddleGame MiddleGameOf(uint32_t seed) {
  const std::vector<uint8_t> squares = FindGame(seed, [](const Grid&, bool) { return true; });
  MiddleGame game{GgfWrite(GameOf(squares, 20)), {}};
  KVGridStart(game.grid);
  for (size_t i = 0; i < 20; ++i) KVDoMove(game.grid, squares[i]);
  return game;
}

// What follows a hint at NBoard's analysis depth once its first lines came, as
// NBoard sends it: the command stops the hint at once, the ping after it is
// answered well within the time the whole hint takes, no line of the stopped
// hint comes after a pong or ===, and a go answers for the position the
// commands before it made.
struct Interruption {
  const char* name;
  std::vector<std::string> lines;  // "MOVE" stands for the hint's first move
  bool answers;                    // a === comes, before the last pong
};
void PrintTo(const Interruption& row, std::ostream* os) { *os << row.name; }

class NboardInterruption : public testing::TestWithParam<Interruption> {};

TEST_P(NboardInterruption, StopsTheHintAtOnce) {
  const std::string program = std::string(OTHELLO_BINARY_DIR) + "/othello-nboard";
  Child engine({program, "--chdir", kData});
  ASSERT_GT(engine.pid, 0);
  ASSERT_EQ(engine.Read(), "status ready");
  const MiddleGame game = MiddleGameOf(11);
  // NBoard's start, then its request for the evaluations on the person's turn.
  engine.Send("nboard 2");
  engine.Send("set myname person");
  engine.Send("set depth 12");
  engine.Send("set game " + game.record);
  engine.Sync(1);
  engine.Send("hint 4");
  std::string first = engine.Read();
  ASSERT_EQ(first.rfind("search ", 0), 0u) << first;
  const std::string move = first.substr(7, 2);
  using Clock = std::chrono::steady_clock;
  const auto sent = Clock::now();
  for (std::string line : GetParam().lines) {
    if (line.find("MOVE") != std::string::npos) line.replace(line.find("MOVE"), 4, move);
    engine.Send(line);
  }
  const std::vector<std::string> lines = engine.Sync(2);
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  // The whole hint takes about ten seconds here, a stopped one milliseconds:
  // the bound is generous, and the hint's depth 12 never comes.
  EXPECT_LT(seconds, 5.0);
  Grid after = game.grid;
  if (!GetParam().lines.empty() && GetParam().lines.front().rfind("move", 0) == 0) KVDoMove(after, SquareOf(move));
  std::string answer;
  bool synced = false;  // a pong or === came: what the hint sent is over
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("depth 12"), std::string::npos) << "the hint was not stopped: " << line;
    if (line.rfind("search ", 0) == 0) {
      EXPECT_FALSE(synced) << line;
      EXPECT_TRUE(KVIsLegal(game.grid, game.grid.turn, SquareOf(line.substr(7, 2)))) << line;
    }
    if (line.rfind("=== ", 0) == 0) answer = line;
    synced = synced || !answer.empty() || line.rfind("pong ", 0) == 0;
  }
  if (GetParam().answers) {
    ASSERT_FALSE(answer.empty()) << "no === before pong 2";
    EXPECT_TRUE(KVIsLegal(after, after.turn, SquareOf(answer.substr(4, 2)))) << answer;
  } else {
    EXPECT_EQ(answer, "");
  }
  engine.Send("quit");
  EXPECT_EQ(engine.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AfterFirstLines, NboardInterruption,
    testing::Values(Interruption{"TheMoveThenGo", {"move MOVE//1.345", "set depth 4", "ping 9", "go"}, true},
                    Interruption{"GoAtOnce", {"set depth 4", "go"}, true}, Interruption{"PingAlone", {}, false},
                    Interruption{"AnotherHint", {"hint 2"}, false},
                    Interruption{
                        "AnotherGame", {"set game (;GM[Othello]BO[8 " + std::string(kStartBoard) + " *];)"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NboardProgram, OptionsAndDataFiles) {
  const std::string program = std::string(OTHELLO_BINARY_DIR) + "/othello-nboard";
  {
    Child bad({program, "--depth", "0"});
    EXPECT_EQ(bad.Read(), "");
    EXPECT_EQ(bad.Close(), 2);
  }
  {
    Child bad({program, "--frobnicate"});
    EXPECT_EQ(bad.Close(), 2);
  }
  // Without its data files the engine still plays, and says so on standard error.
  const std::filesystem::path dir = std::filesystem::path(OTHELLO_BINARY_DIR) / "tests" / "nboard-nodata";
  std::filesystem::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && printf 'nboard 2\\nping 1\\ngo\\nping 2\\n' | '" + program +
                              "' --data-path /nonexistent > out 2> err";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFile((dir / "out").string()), err = ReadFile((dir / "err").string());
  EXPECT_NE(out.find("pong 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("=== "), std::string::npos) << out;
  EXPECT_NE(err.find("warning: brain default.brn not loaded along /nonexistent"), std::string::npos) << err;
  EXPECT_NE(err.find("warning: game library opening.lib not loaded along /nonexistent"), std::string::npos) << err;

  // A line past the bound is ignored whole; the next is answered.
  {
    std::ofstream input(dir / "long");
    input << "ping " << std::string(NBOARD_LINE_MAX, '1') << "\nping 2\n";
  }
  const std::string longCommand = "cd '" + dir.string() + "' && '" + program + "' < long > out 2> err";
  ASSERT_EQ(std::system(longCommand.c_str()), 0);
  EXPECT_EQ(ReadFile((dir / "out").string()), "status ready\npong 2\n");
  EXPECT_NE(ReadFile((dir / "err").string()).find("a line longer than 1 MiB"), std::string::npos);
}
#endif

}  // namespace
