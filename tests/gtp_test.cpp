// The GTP engine: the command table, the answers' framing, the dialect of
// colours, moves and passes, undo against a replay from the start, bad input
// that changes nothing, and the program fed a transcript with junk lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "brain.h"
#include "data_fixture.h"
#include "display.h"
#include "grid_score.h"
#include "gtp.h"
#include "notation.h"
#include "solver.h"
#include "temp_file.h"

namespace {

// The session lives on the heap and has gone through KVGtpInit before a test sees it; each call
// gives a fresh game with an empty history.
std::unique_ptr<GtpSession> NewSession() {
  auto session = std::make_unique<GtpSession>();
  KVGtpInit(*session);
  return session;
}

// The parser's result is ignored: the square starts as NO_SQUARE, so text that yields no square
// does not pass for a real one.
uint8_t Square(const char* text) {
  uint8_t square = NO_SQUARE;
  KVParseSquare(text, &square);
  return square;
}

// Whatever is not BLACK becomes "white", END_OF_GAME included, so callers that want a meaningful
// word must ask while the game is on.
const char* ColourWord(int colour) { return colour == BLACK ? "black" : "white"; }

// Plays a line such as "d3c3b3" through the session, each move by the colour to move.
void PlayLine(GtpSession& session, const std::string& line) {
  // Takes two characters per move; a single character left at the end is ignored, and an empty
  // line plays nothing. The colour comes from the grid before each move, so a line that runs
  // across a pass needs no mark for it.
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    const std::string command = std::string("play ") + ColourWord(session.game.grid.turn) + " " + line.substr(i, 2);
    ASSERT_EQ(KVGtpAnswer(session, command), "=\n\n") << command;
  }
}

// The position of a history, rebuilt independently of the session.
Grid Replay(const std::vector<SessionTurn>& history) {
  // Passes in the history are skipped because the Grid moves its turn past a stuck colour by
  // itself. The recorded colour is still checked: KVPlay refuses a move by the wrong side, which
  // fails the expectation.
  Grid grid;
  KVGridStart(grid);
  for (const SessionTurn& turn : history)
    if (turn.square != PASS) {
      EXPECT_EQ(KVPlay(grid, turn.colour, turn.square), KV_OK);
    }
  return grid;
}

// Compares the whole struct, so the turn, the ply and the derived masks and counts must agree as
// well as the squares.
bool SameGrid(const Grid& a, const Grid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A copy of the session state that a refused command must leave alone: the position, the game
// record, the history and the search settings. Tests take one before a command and compare it with
// a new one afterwards. The engine and the quit flag are not part of it, so quit is checked
// separately.
struct Snapshot {
  Grid grid;
  GameRecord record;
  std::vector<SessionTurn> history;
  ThinkSettings settings;

  explicit Snapshot(const GtpSession& s)
      : grid(s.game.grid), record(s.game.record), history(s.game.history), settings(s.game.settings) {}
  bool operator==(const Snapshot& o) const {
    // The sizes are compared before std::equal runs, because its three-iterator form would read
    // past the end of a shorter second history. Of each turn, square and colour are compared.
    return SameGrid(grid, o.grid) && std::memcmp(&record, &o.record, sizeof record) == 0 &&
           history.size() == o.history.size() &&
           std::equal(history.begin(), history.end(), o.history.begin(),
                      [](const SessionTurn& a, const SessionTurn& b) {
                        return a.square == b.square && a.colour == b.colour;
                      }) &&
           std::memcmp(&settings, &o.settings, sizeof settings) == 0;
  }
};

// A well-formed answer: "=" or "?", then a body without empty lines, then one empty line.
bool WellFormed(const std::string& answer) {
  // The shortest valid answer is "=" with two line feeds, three characters. An empty string, which
  // KVGtpAnswer gives for blank and comment lines, is therefore not well-formed and callers handle
  // it first.
  if (answer.size() < 3 || (answer[0] != '=' && answer[0] != '?')) return false;
  if (answer.compare(answer.size() - 2, 2, "\n\n") != 0) return false;
  const std::string body = answer.substr(0, answer.size() - 2);
  // The final two line feeds are already cut off, so a pair found here would end the answer early
  // for a controller that reads up to the first empty line.
  if (body.find("\n\n") != std::string::npos) return false;
  // Control bytes other than line feeds are refused, tabs too. The cast matters for bytes from 128
  // up, which are negative where char is signed and would otherwise count as below 32.
  for (const char c : body)
    if (c != '\n' && static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// After D3 C3 B3 B2 E6 A3 A1 C1 Black has no move and White moves again.
const std::string kToPass = "d3c3b3b2e6a3a1c1";
// Black wipes White out after nine moves, with 51 squares empty.
const std::string kWipeOut = "e6f4e3f6g5d6e7f5c5";

TEST(GtpTable, ListAndKnownCommandsComeFromTheTable) {
  auto session = NewSession();
  std::string names;
  for (const GtpCommand& command : KVGtpCommands()) {
    // Builds the text list_commands should give: the names in table order, one per line, with no
    // line feed after the last.
    if (!names.empty()) names += '\n';
    names.append(command.name);
    EXPECT_EQ(KVGtpAnswer(*session, "known_command " + std::string(command.name)), "= true\n\n");
    // The inner loop also meets the command itself, so a unique name counts exactly 1 and a
    // duplicate at least 2.
    int repeats = 0;
    for (const GtpCommand& other : KVGtpCommands()) repeats += other.name == command.name;
    EXPECT_EQ(repeats, 1) << command.name;
  }
  EXPECT_EQ(KVGtpAnswer(*session, "list_commands"), "= " + names + "\n\n");
  // Names match whole and in exact case: "PLAY", a shortened name and a name with a character
  // added are all unknown.
  for (const char* unknown : {"PLAY", "genmov", "list_commands2", "help", "undo;"})
    EXPECT_EQ(KVGtpAnswer(*session, std::string("known_command ") + unknown), "= false\n\n") << unknown;
  for (const char* standard :
       {"protocol_version", "name", "version", "quit", "boardsize", "clear_board", "komi", "play", "genmove", "undo",
        "showboard", "final_score", "othello-settings", "othello-think"})
    EXPECT_EQ(KVGtpAnswer(*session, std::string("known_command ") + standard), "= true\n\n") << standard;
}

TEST(GtpTable, WrongArgumentCountsAreRefusedWithTheUsage) {
  auto session = NewSession();
  // Two moves are on the board first, so that a clear_board or undo wrongly carried out would show
  // in the snapshot.
  PlayLine(*session, "f5d6");
  const Snapshot before(*session);
  for (const GtpCommand& command : KVGtpCommands()) {
    std::vector<std::string> lines;
    std::string many(command.name);
    // The loop includes maxArgs, which gives one argument too many: a maximum of 2 yields " 1 1
    // 1". The bare name is added as the case with too few, but just for commands that need an
    // argument.
    for (int i = 0; i <= command.maxArgs; ++i) many += " 1";
    lines.push_back(many);
    if (command.minArgs > 0) lines.emplace_back(command.name);
    for (const std::string& line : lines) {
      const std::string answer = KVGtpAnswer(*session, line);
      // rfind with position 0 tests for a prefix, so the rest of the usage text may vary by
      // command.
      EXPECT_EQ(answer.rfind("? syntax error: usage: " + std::string(command.name), 0), 0u) << answer;
      EXPECT_TRUE(before == Snapshot(*session)) << line;
    }
  }
  // quit was also sent with an extra argument; a refused quit must not end the session.
  EXPECT_FALSE(session->quit);
}

TEST(GtpFraming, IdsBlankLinesCommentsAndControlBytes) {
  auto session = NewSession();
  // An id is echoed as written, so 007 keeps its zeros. Control bytes vanish before parsing, even
  // inside a word, while bytes from 128 up stay and make a word unknown or count as an argument. A
  // line of GTP_LINE_MAX bytes is still read; one byte more is refused, with its id if it has one.
  // The string with a zero byte is given its length because it would otherwise end there.
  const struct {
    std::string line, answer;
  } cases[] = {
      {"protocol_version", "= 2\n\n"},
      {"7 protocol_version", "=7 2\n\n"},
      {"007 name", "=007 othello\n\n"},
      {"", ""},
      {"    ", ""},
      {"# a comment", ""},
      {"12 # only an id", "?12 syntax error: no command\n\n"},
      {"\tname\t# trailing comment", "= othello\n\n"},
      {"name\r", "= othello\n\n"},
      {std::string("na\0me", 5), "= othello\n\n"},
      {"na\x01m\x7f"
       "e",
       "= othello\n\n"},
      {"NAME", "? unknown command\n\n"},
      {"5 foo", "?5 unknown command\n\n"},
      {"-5 name", "? unknown command\n\n"},
      {"\xff\xfe\x80", "? unknown command\n\n"},
      {"name \xc3\xa9", "? syntax error: usage: name\n\n"},
      {"   version   ", "= 1.0\n\n"},
      {std::string(GTP_LINE_MAX + 1, 'x'), "? line too long\n\n"},
      {"12 name" + std::string(GTP_LINE_MAX, ' '), "?12 line too long\n\n"},
      {"name" + std::string(GTP_LINE_MAX - 4, ' '), "= othello\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVGtpAnswer(*session, c.line), c.answer) << c.line.substr(0, 40);
}

TEST(GtpDialect, ColoursAndMovesInAnyCase) {
  auto session = NewSession();
  for (const char* colour : {"b", "B", "black", "Black", "BLACK", "bLaCk"}) {
    for (const char* move : {"d3", "D3"}) {
      EXPECT_EQ(KVGtpAnswer(*session, std::string("play ") + colour + " " + move), "=\n\n") << colour << move;
      EXPECT_EQ(session->game.grid.squares[Square("d3")], BLACK);
      // Each round plays from the start position, so the move is taken back before the next
      // spelling is tried.
      EXPECT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
    }
  }
  for (const char* colour : {"w", "W", "white", "WHITE", "wHiTe"}) {
    PlayLine(*session, "d3");
    EXPECT_EQ(KVGtpAnswer(*session, std::string("play ") + colour + " c3"), "=\n\n") << colour;
    EXPECT_EQ(session->game.grid.squares[Square("c3")], WHITE);
    KVGtpAnswer(*session, "clear_board");
  }
  // The loop above ended with clear_board, so this is the start position. Both groups of bad words
  // below must leave it as it is, although d3 itself is legal for Black.
  const Snapshot start(*session);
  for (const char* colour : {"bl", "blk", "x", "0", "whites", "noir"})
    EXPECT_EQ(KVGtpAnswer(*session, std::string("play ") + colour + " d3"), "? syntax error: not a colour\n\n");
  for (const char* move : {"d33", "d", "i1", "a9", "a0", "3d", "pass1", "D3x", "p", "\xc3\xa9"})
    EXPECT_EQ(KVGtpAnswer(*session, std::string("play b ") + move), "? syntax error: not a move\n\n") << move;
  EXPECT_TRUE(start == Snapshot(*session));
}

TEST(GtpDialect, GenmoveAnswersALegalSquareInUpperCase) {
  auto session = NewSession();
  for (int i = 0; i < 6; ++i) {
    const Grid before = session->game.grid;
    const std::string answer = KVGtpAnswer(*session, std::string("genmove ") + ColourWord(before.turn));
    // "= D3" and two line feeds make six characters; "= pass" would make eight, so the length also
    // rules out a pass.
    ASSERT_EQ(answer.size(), 6u) << answer;
    EXPECT_EQ(answer.substr(0, 2), "= ");
    EXPECT_TRUE(answer[2] >= 'A' && answer[2] <= 'H' && answer[3] >= '1' && answer[3] <= '8') << answer;
    // The text passed on starts at the column letter and still has the line feeds behind the
    // square, so the parser has to stop after two characters.
    EXPECT_TRUE(KVIsLegal(before, before.turn, Square(answer.c_str() + 2)));
    EXPECT_TRUE(SameGrid(session->game.grid, Replay(session->game.history)));
    // The record is indexed by the ply before the move: the first move of a game, played at ply 0,
    // is entry 0.
    EXPECT_EQ(session->game.record.moves[before.ply].square, Square(answer.c_str() + 2));
    EXPECT_EQ(session->game.record.moves[before.ply].colour, before.turn);
  }
}

TEST(GtpDialect, PassesExplicitAndImplicit) {
  auto session = NewSession();
  PlayLine(*session, kToPass);
  // White has just played C1 and is to move again, since the Grid skips Black without an entry in
  // the history. This is the one position where a pass by Black is valid yet not required.
  ASSERT_EQ(session->game.grid.turn, WHITE);
  ASSERT_EQ(session->game.grid.mobility[BLACK], 0);
  const Snapshot atPass(*session);

  // The side to move may not pass; the side without a move may.
  EXPECT_EQ(KVGtpAnswer(*session, "play white pass"), "? illegal move: White has a legal move\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "play b e3"), "? illegal move: White is to move\n\n");
  EXPECT_TRUE(atPass == Snapshot(*session));
  // The pass is accepted although the Grid's turn is already White's. It adds one history entry
  // and changes nothing on the board, so undoing it has to bring back exactly atPass.
  EXPECT_EQ(KVGtpAnswer(*session, "play B PASS"), "=\n\n");
  EXPECT_TRUE(SameGrid(session->game.grid, atPass.grid));
  ASSERT_EQ(session->game.history.size(), atPass.history.size() + 1);
  EXPECT_EQ(session->game.history.back().square, PASS);
  EXPECT_EQ(session->game.history.back().colour, BLACK);

  // genmove for the colour without a move passes too.
  EXPECT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
  EXPECT_TRUE(atPass == Snapshot(*session));
  EXPECT_EQ(KVGtpAnswer(*session, "genmove black"), "= pass\n\n");
  EXPECT_EQ(session->game.history.back().square, PASS);
  EXPECT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");

  // Implicit: White simply moves again.
  const std::string answer = KVGtpAnswer(*session, "genmove w");
  ASSERT_EQ(answer.size(), 6u) << answer;
  EXPECT_TRUE(KVIsLegal(atPass.grid, WHITE, Square(answer.c_str() + 2)));
  // One entry was added, for White's move alone; the skipped pass is not written into the history
  // on White's behalf.
  EXPECT_EQ(session->game.history.size(), atPass.history.size() + 1);
}

TEST(GtpDialect, UndoAcrossAPassMatchesAReplay) {
  auto session = NewSession();
  // Stops one move short, before White's C1, so that the snapshots on both sides of the move that
  // causes the pass can be compared after undo.
  PlayLine(*session, kToPass.substr(0, kToPass.size() - 2));
  const Snapshot beforeLast(*session);
  PlayLine(*session, kToPass.substr(kToPass.size() - 2));
  const Snapshot atPass(*session);
  char text[3];
  std::string whiteMove;
  // Takes the lowest-numbered square that is legal for White; the loop ends as soon as whiteMove
  // is filled.
  for (uint8_t square = 0; square < 64 && whiteMove.empty(); ++square)
    if (KVIsLegal(session->game.grid, WHITE, square)) whiteMove = KVSquareText(square, text);

  // With the pass written, three undos lead back: White's move, the pass, then C1. Without it two
  // do, and afterPass equals atPass. Undo must therefore take back history entries and not assume
  // that the colours alternate.
  for (const bool explicitPass : {true, false}) {
    if (explicitPass) {
      ASSERT_EQ(KVGtpAnswer(*session, "play b pass"), "=\n\n");
    }
    const Snapshot afterPass(*session);
    ASSERT_EQ(KVGtpAnswer(*session, "play w " + whiteMove), "=\n\n");
    ASSERT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
    EXPECT_TRUE(afterPass == Snapshot(*session));
    if (explicitPass) {
      ASSERT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
      EXPECT_TRUE(atPass == Snapshot(*session));
    }
    ASSERT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
    EXPECT_TRUE(beforeLast == Snapshot(*session));
    EXPECT_TRUE(SameGrid(session->game.grid, Replay(session->game.history)));
    // lastPly is the index of the last move recorded, one below the ply, and the entry of the move
    // taken back is cleared, so no stale square stays in the record.
    EXPECT_EQ(session->game.record.lastPly, session->game.grid.ply - 1);
    EXPECT_EQ(session->game.record.moves[session->game.grid.ply].square, 0);
    // Puts C1 back so that the second round starts from the same position as the first.
    PlayLine(*session, kToPass.substr(kToPass.size() - 2));
  }
  while (!session->game.history.empty()) ASSERT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
  Grid start;
  KVGridStart(start);
  EXPECT_TRUE(SameGrid(session->game.grid, start));
  // An empty history is refused and not ignored. lastPly is 0 here and not -1, the one place where
  // it is not one below the ply.
  EXPECT_EQ(KVGtpAnswer(*session, "undo"), "? cannot undo\n\n");
  EXPECT_EQ(session->game.record.lastPly, 0);
}

TEST(GtpDialect, BadCommandsChangeNothing) {
  const std::vector<std::string> anywhere = {
      "play b",
      "play b d3 d3",
      "play x d3",
      "play b z9",
      "genmove x",
      "genmove",
      "boardsize 9",
      "boardsize x",
      "boardsize 8.0",
      "komi x",
      "komi 6.5 1",
      "undo 1",
      "othello-settings 3 6 46",
      "othello-settings 0 0 46",
      "othello-settings 0 17 46",
      "othello-settings 0 6 61",
      "othello-settings 0 6 -1",
      "othello-settings 0 6",
      "othello-settings a b c",
      "othello-settings 9 6 46",
      "othello-settings 0 6 46x",
      "othello-think",
      "time_left x 1 1",
      "time_left b x 1",
      "time_settings 1 2",
      "time_settings 1 2 -3",
      "set_game Go",
      "known_command",
      "showboard 1",
      "clear_board now",
      "undo undo",
      "quit now",
      "\x80play b d3",
      "play b d4",
      "play w d4",
  };
  // Besides the commands that are wrong anywhere, each position has its own refusals: moves by the
  // wrong side, passes by a colour that can move, and scores asked too early. For the finished
  // game no pass is listed, because passing after the end is accepted.
  const struct {
    std::string line;
    std::vector<std::string> refused;
  } positions[] = {
      {"", {"play w e3", "play b a1", "play b pass", "play w pass", "genmove w", "final_score"}},
      {kToPass, {"play b h8", "play w pass", "play w h8", "final_score"}},
      {kWipeOut, {"play b h8", "play w a1"}},
  };
  for (const auto& position : positions) {
    // Each position gets its own session, and one snapshot serves all its commands, so a change by
    // one command would show at once.
    auto session = NewSession();
    PlayLine(*session, position.line);
    const Snapshot before(*session);
    std::vector<std::string> commands = anywhere;
    commands.insert(commands.end(), position.refused.begin(), position.refused.end());
    for (const std::string& command : commands) {
      const std::string answer = KVGtpAnswer(*session, command);
      EXPECT_EQ(answer[0], '?') << command << " -> " << answer;
      EXPECT_TRUE(WellFormed(answer)) << answer;
      EXPECT_TRUE(before == Snapshot(*session)) << command;
    }
    EXPECT_FALSE(session->quit);
  }
}

TEST(GtpGame, FinishedGameScoresAndPasses) {
  auto session = NewSession();
  PlayLine(*session, kWipeOut);
  ASSERT_EQ(session->game.grid.turn, END_OF_GAME);
  // Black has 4 + 9 = 13 discs and takes the 51 empty squares as well, which makes 64 to 0.
  EXPECT_EQ(KVGtpAnswer(*session, "final_score"), "= B+64\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "play b a1"), "? illegal move: the game is over\n\n");
  // genmove after the end answers pass and leaves the history alone, however
  // often a controller asks.
  const Snapshot over(*session);
  for (const char* colour : {"w", "b", "w", "white"})
    EXPECT_EQ(KVGtpAnswer(*session, std::string("genmove ") + colour), "= pass\n\n") << colour;
  EXPECT_TRUE(over == Snapshot(*session));
  // Unlike genmove, an explicit pass after the end is accepted and enters the history. The undo
  // below therefore removes just that pass, and the next one takes back the last move and reopens
  // the game.
  EXPECT_EQ(KVGtpAnswer(*session, "play b pass"), "=\n\n");
  EXPECT_NE(KVGtpAnswer(*session, "showboard").find("end of game"), std::string::npos);
  EXPECT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
  EXPECT_TRUE(over == Snapshot(*session));
  EXPECT_EQ(KVGtpAnswer(*session, "final_score"), "= B+64\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "undo"), "=\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "final_score"), "? cannot score: the game is not over\n\n");

  // Finished boards with empty squares: they go to the winner, a draw scores 0.
  const struct {
    // 20 to 40 leaves 4 empty squares, which go to White: 44 - 20 = 24. 33 to 30 leaves 1 for
    // Black: 34 - 30 = 4. A draw leaves them uncounted.
    int black, white;
    const char* answer;
  } boards[] = {{20, 40, "= W+24\n\n"}, {30, 30, "= 0\n\n"}, {33, 30, "= B+4\n\n"}};
  for (const auto& b : boards) {
    KVGridClear(session->game.grid);
    // Black fills from the first square up and White from the last one down, so the empty squares
    // lie between the two blocks. The assertion below makes sure that no colour can move there.
    for (int s = 0; s < b.black; ++s) KVGridPut(session->game.grid, static_cast<uint8_t>(s), BLACK);
    for (int s = 0; s < b.white; ++s) KVGridPut(session->game.grid, static_cast<uint8_t>(63 - s), WHITE);
    ASSERT_EQ(session->game.grid.mobility[BLACK] + session->game.grid.mobility[WHITE], 0);
    // The board was laid out by hand and not played, so the end of the game is set by hand too;
    // final_score refuses a game still running.
    session->game.grid.turn = END_OF_GAME;
    EXPECT_EQ(KVGtpAnswer(*session, "final_score"), b.answer);
  }
}

TEST(GtpGame, ShowboardIsTheBoardDisplay) {
  auto session = NewSession();
  PlayLine(*session, "f5d6c3");
  char buffer[KV_BOARD_TEXT_SIZE];
  std::string board = KVGridText(session->game.grid, buffer);
  // The display ends with a line feed of its own. It is dropped here because the answer ends with
  // exactly two, and a third would put an empty line inside the body.
  board.pop_back();
  const std::string answer = KVGtpAnswer(*session, "showboard");
  EXPECT_EQ(answer, "= \n" + board + "\n\n");
  EXPECT_TRUE(WellFormed(answer));
  // boardsize with the one supported size also starts a new game: the three moves and their
  // history are gone.
  EXPECT_EQ(KVGtpAnswer(*session, "boardsize 8"), "=\n\n");
  EXPECT_EQ(session->game.grid.ply, 0);
  EXPECT_TRUE(session->game.history.empty());
}

TEST(GtpGame, QuitEndsTheServeLoop) {
  auto session = NewSession();
  std::FILE* in = TempFile();
  std::FILE* out = TempFile();
  ASSERT_TRUE(in && out);
  std::fputs("name\nquit\nname\n", in);
  // Going back to the start is also what allows the stream to switch from writing to reading.
  std::rewind(in);
  EXPECT_EQ(KVGtpServe(*session, in, out), 0);
  std::rewind(out);
  char text[64] = {};
  // The first answer has 11 bytes and the one to quit 3, so 14 in all: the name sent after quit
  // gets no answer. One byte of the zeroed buffer stays unread to end the string for the
  // comparison below.
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, out), 14u);
  EXPECT_STREQ(text, "= othello\n\n=\n\n");
  std::fclose(in);
  std::fclose(out);
}

TEST(GtpLines, ReadLineKeepsBytesAndBoundsLongLines) {
  std::FILE* in = TempFile();
  ASSERT_TRUE(in);
  // Three times the limit. The reader returns the first GTP_LINE_MAX + 1 bytes, just enough for
  // KVGtpAnswer to see that the line is too long, and discards the rest, so the next call starts
  // on the following line.
  const std::string longLine(3 * GTP_LINE_MAX, 'y');
  const std::string data = "a\nb\r\n" + longLine + "\n" + std::string("\0x\xff", 3) + "\n\nlast";
  // Written by length because the data holds a zero byte. The carriage return and the zero byte
  // must come back unchanged, since cleaning a line is the work of KVGtpAnswer. The last line has
  // no line feed and still counts as one.
  std::fwrite(data.data(), 1, data.size(), in);
  std::rewind(in);
  std::string line;
  const std::vector<std::string> expected = {
      "a", "b\r", longLine.substr(0, GTP_LINE_MAX + 1), std::string("\0x\xff", 3), "", "last"};
  for (const std::string& want : expected) {
    ASSERT_EQ(KVGtpReadLine(in, line), GTP_LINE);
    EXPECT_EQ(line, want);
  }
  EXPECT_EQ(KVGtpReadLine(in, line), GTP_END);
  std::fclose(in);
}

// Random lines, half of them built from the vocabulary of real commands: every
// answer is well-formed, a refusal changes nothing, and the Grid always equals
// the replay of the history.
TEST(GtpLines, RandomLinesKeepTheSessionSound) {
  auto session = NewSession();
  const std::vector<std::string> words = {"play",
                                          "genmove",
                                          "undo",
                                          "b",
                                          "w",
                                          "black",
                                          "WHITE",
                                          "pass",
                                          "d3",
                                          "C4",
                                          "f5",
                                          "e6",
                                          "a1",
                                          "h8",
                                          "i9",
                                          "clear_board",
                                          "showboard",
                                          "final_score",
                                          "known_command",
                                          "komi",
                                          "6.5",
                                          "1",
                                          "boardsize",
                                          "8",
                                          "#",
                                          "othello-settings",
                                          "othello-think",
                                          "list_commands",
                                          "\t",
                                          "x\x01",
                                          "\xff"};
  // The fixed seed gives the same 3000 lines on each run, so a failure can be repeated.
  std::mt19937 random(7);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    // Three kinds of line, about equally frequent: up to four vocabulary words, a command with a
    // colour and a square, and up to 23 raw bytes.
    const unsigned kind = random() % 3;
    if (kind == 0) {
      for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) line += words[random() % words.size()] + " ";
    } else if (kind == 1) {
      // Mostly a legal move of the colour to move, else any colour and square.
      char text[3];
      auto square = static_cast<uint8_t>(random() % 64);
      const bool legal = random() % 4 != 0;
      // Walks on from a random square to the first legal one, wrapping from 63 to 0. The bound of
      // 64 steps ends the search in a finished game, where no square is legal, and leaves the
      // starting square.
      for (int n = 0; legal && n < 64 && !KVIsLegal(session->game.grid, session->game.grid.turn, square); ++n)
        square = static_cast<uint8_t>((square + 1) % 64);
      const char* colour = legal ? ColourWord(session->game.grid.turn) : random() % 2 ? "b" : "w";
      line = std::string(random() % 8 == 0 ? "genmove " : "play ") + colour + " " +
             (random() % 16 == 0 ? "pass" : KVSquareText(square, text));
    } else {
      for (int n = static_cast<int>(random() % 24); n > 0; --n) line += static_cast<char>(random() % 256);
    }
    const Snapshot before(*session);
    const std::string answer = KVGtpAnswer(*session, line);
    // Blank and comment lines are answered with nothing. They are checked here because WellFormed
    // would reject the empty string.
    if (answer.empty()) {
      EXPECT_TRUE(before == Snapshot(*session));
      continue;
    }
    ASSERT_TRUE(WellFormed(answer)) << answer;
    if (answer[0] == '?') {
      EXPECT_TRUE(before == Snapshot(*session)) << line;
    }
    accepted += answer[0] == '=';
    // Checked after accepted and refused lines alike, so an error is caught at the line that
    // caused it.
    ASSERT_TRUE(SameGrid(session->game.grid, Replay(session->game.history))) << line;
    // Starts over before the game is likely to end; in a finished game the moves would be refused
    // and the remaining lines would test little.
    if (session->game.history.size() > 40) KVGtpAnswer(*session, "clear_board");
  }
  // Guards the test itself: if nearly all lines were refused, the checks above would prove little
  // about changes of state.
  EXPECT_GT(accepted, 500);
}

TEST(GtpEngine, SettingsReachTheThinkContext) {
  auto session = NewSession();
  // One reference is held throughout, so the new values must appear in the same context object and
  // not in a replacement.
  const ThinkContext& context = session->game.engine->Context();
  EXPECT_EQ(context.method, 0);
  EXPECT_EQ(context.depth, 6);
  EXPECT_EQ(context.exactPly, 46);
  EXPECT_NE(context.brain, nullptr);
  EXPECT_EQ(KVGtpAnswer(*session, "othello-settings 2 3 50"), "= method 2 depth 3 endgame 50\n\n");
  EXPECT_EQ(context.method, 2);
  EXPECT_EQ(context.depth, 3);
  EXPECT_EQ(context.exactPly, 50);
  // The third number sets both thresholds, exactPly and wldPly, to the same ply.
  EXPECT_EQ(context.wldPly, 50);
  // Without arguments the command reports the settings and leaves them as they are.
  EXPECT_EQ(KVGtpAnswer(*session, "othello-settings"), "= method 2 depth 3 endgame 50\n\n");
}

// othello-think's figures agree with the context's counts: the elapsed count
// is at least 100 ms, and the rates are over the measured time (printed to a
// hundredth of a millisecond), not over that count.
void ExpectHonestFigures(const std::string& think, const ThinkContext& context) {
  // The -1 values cannot come from a valid answer, so a figure that was not read does not look
  // like a count of 0.
  long long nodes = -1, leaves = -1;
  int elapsed = -1;
  double measured = -1, nodeRate = -1, leafRate = -1;
  const size_t at = think.find(" nodes ");
  ASSERT_NE(at, std::string::npos) << think;
  // Parsing starts at " nodes ", past the move and score. All six figures must be read, with their
  // units in this exact form, or the helper stops here.
  ASSERT_EQ(std::sscanf(think.c_str() + at, " nodes %lld leaves %lld elapsed %d ms measured %lf ms %lf g/s %lf l/s",
                        &nodes, &leaves, &elapsed, &measured, &nodeRate, &leafRate),
            6)
      << think;
  EXPECT_EQ(nodes, context.nodeNb);
  EXPECT_EQ(leaves, context.leafNb);
  EXPECT_EQ(elapsed, context.elapsed);
  EXPECT_GE(elapsed, 100);
  // A forced or tiny solve can take under 5 microseconds, printed as 0.00.
  ASSERT_GE(measured, 0) << think;
  for (const auto& [count, rate] : {std::pair{nodes, nodeRate}, std::pair{leaves, leafRate}}) {
    // The printed time is rounded to 0.01 ms, so the true one lies within 0.005 ms of it. 1000
    // nodes in 2.00 ms give bounds of 1000 / 0.002005 and 1000 / 0.001995 seconds, so 498753 to
    // 501254 is accepted. The lower limit of 0.001 ms keeps the divisor above zero when the time
    // is printed as 0.00.
    const double low = count / ((measured + 0.005) * 0.001), high = count / (std::max(measured - 0.005, 0.001) * 0.001);
    // floor and ceil widen the range to whole numbers, so the printed rate may have been rounded
    // either way.
    EXPECT_TRUE(rate >= std::floor(low) && rate <= std::ceil(high)) << think;
  }
}

// A whole game of the engine against itself with the shipped data: every
// answer legal, the record filled from the think, the forecast once solved,
// and final_score as the rules count it.
TEST(GtpEngine, WholeGameWithTheShippedData) {
  const std::string data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  const LibPathScope patterns(data);
  auto session = NewSession();
  // Static storage keeps the object off the stack and alive longer than the session, which is
  // handed its address.
  static Brain brain;
  ASSERT_EQ(KVLoadBrain("default.brn", data.c_str(), brain), KV_OK);
  SessionInit(session->game, &brain);
  ASSERT_TRUE(session->game.engine->PrepareSolver(1 << 20));
  const ThinkContext& context = session->game.engine->Context();
  ASSERT_EQ(KVGtpAnswer(*session, "othello-settings 0 3 48"), "= method 0 depth 3 endgame 48\n\n");
  // No genmove has run in this session, so there are no figures to report; PlayLine does not count
  // as thinking.
  EXPECT_EQ(KVGtpAnswer(*session, "othello-think"), "? no think yet\n\n");
  PlayLine(*session, "f5d6c3");
  bool forecast = false;
  while (session->game.grid.turn != END_OF_GAME) {
    // Copied before genmove, which changes the session's grid. The checks below need the old turn,
    // the old ply and the legality of the answer in the old position.
    const Grid before = session->game.grid;
    const std::string answer = KVGtpAnswer(*session, std::string("genmove ") + ColourWord(before.turn));
    ASSERT_EQ(answer.size(), 6u) << answer;
    const uint8_t square = Square(answer.c_str() + 2);
    ASSERT_TRUE(KVIsLegal(before, before.turn, square)) << answer;
    // The entry is compared with the context right after the think that filled it, because the
    // next genmove overwrites the context.
    const MoveRecord& entry = session->game.record.moves[before.ply];
    EXPECT_EQ(entry.square, square);
    EXPECT_EQ(entry.colour, before.turn);
    EXPECT_EQ(entry.nodeNb, context.nodeNb);
    EXPECT_EQ(entry.score, context.score);
    const std::string think = KVGtpAnswer(*session, "othello-think");
    EXPECT_EQ(think.rfind("= move " + answer.substr(2, 2) + " colour " + KVColourName(before.turn) + " score ", 0), 0u)
        << think;
    EXPECT_TRUE(WellFormed(think));
    ExpectHonestFigures(think, context);
    const bool solved = KVIsSolvedScore(context.score);
    const bool told = think.find("\nYou'll lose... ") != std::string::npos ||
                      think.find("\nYou may win! ") != std::string::npos;
    // Holds in both directions: a solved score must come with one of the two forecast lines, and
    // an unsolved one must not.
    EXPECT_EQ(solved, told) << think;
    forecast = forecast || told;
    // Before the endgame ply a real choice needs a search, so nodes must have been counted. A
    // single legal move is left out, as it can be played without one.
    if (before.ply < 48 && before.mobility[before.turn] > 1) {
      EXPECT_GT(context.nodeNb, 0);
    }
  }
  EXPECT_TRUE(SameGrid(session->game.grid, Replay(session->game.history)));
  EXPECT_EQ(context.exactDone, 1);
  // FINAL_STONES already gives the empty squares to the winner, so the plain difference below is
  // the margin that final_score prints.
  const int black = static_cast<int>(KVGridScore(session->game.grid, BLACK, FINAL_STONES, nullptr));
  const int white = static_cast<int>(KVGridScore(session->game.grid, WHITE, FINAL_STONES, nullptr));
  // Both sides solve from the same ply on, so only a drawn game goes without a forecast.
  EXPECT_TRUE(forecast || black == white);
  const std::string score = black == white  ? "0"
                            : black > white ? "B+" + std::to_string(black - white)
                                            : "W+" + std::to_string(white - black);
  EXPECT_EQ(KVGtpAnswer(*session, "final_score"), "= " + score + "\n\n");
}

// The program itself: only protocol answers on standard output, nothing on
// standard error, status 0 at the end of the input. It is run through the
// system's command interpreter: sh, or cmd.exe on Windows.
struct ProgramRun {
  int status;
  std::string out, err;
};

// The text of a program's output file. On Windows standard output and error are
// in text mode, so every line feed was written as CR LF; the lines come back
// with bare line feeds, as on POSIX systems.
std::string ProgramText(const std::filesystem::path& file) {
  // Binary mode keeps the carriage returns, so the Windows branch can check that each line feed
  // has one before removing it.
  std::ifstream stream(file, std::ios::binary);
  std::stringstream bytes;
  bytes << stream.rdbuf();
  std::string text = bytes.str();
#if defined(_WIN32)
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at " << i;
    }
    // Drops a carriage return only in front of a line feed; one standing alone is part of the
    // output and is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  text = lines;
#endif
  return text;
}

// Writes the input to a file, runs othello-gtp through the shell with its streams redirected, and
// returns the exit status and both outputs. Runs within one test share the directory, and each
// overwrites the files of the run before.
ProgramRun RunProgram(const std::string& input, const std::string& options = "") {
  // One directory per test: CTest runs the tests in parallel.
  const std::filesystem::path dir =
      std::filesystem::path(OTHELLO_BINARY_DIR) / "tests" /
      ("gtp-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  // The input stream that follows sits in a block of its own, so it is flushed and closed before
  // the program opens the file.
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "in", std::ios::binary) << input; }
  const std::filesystem::path program = std::filesystem::path(OTHELLO_BINARY_DIR) / "othello-gtp";
#if defined(_WIN32)
  // /d lets cd change the drive as well as the directory.
  const std::string command = "cd /d \"" + std::filesystem::path(dir).make_preferred().string() + "\" && \"" +
                              std::filesystem::path(program).make_preferred().string() + "\" " + options +
                              " < in > out 2> err";
#else
  // The shell first changes into the test's directory, as in, out and err are relative names. It
  // is also the program's working directory, from which its own relative paths are resolved.
  const std::string command = "cd '" + dir.string() + "' && '" + program.string() + "' " + options +
                              " < in > out 2> err";
#endif
  ProgramRun run;
  const int status = std::system(command.c_str());
#if defined(_WIN32)
  run.status = status;
#else
  // On POSIX systems std::system returns a wait status and not the exit code, so it has to be
  // decoded. -1 stands for a command that did not exit normally.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = ProgramText(dir / "out");
  run.err = ProgramText(dir / "err");
  return run;
}

TEST(GtpProgram, TranscriptWithJunkLines) {
  // The answers are joined and compared as one text, so an extra or lost answer fails the test
  // even if each single one is right. The junk lines change nothing: the moves around them stay
  // legal. Where the engine itself moves, Black has one legal square, so the reply does not depend
  // on the search.
  const struct {
    std::string line, answer;
  } transcript[] = {
      {"protocol_version", "= 2\n\n"},
      {"1 name", "=1 othello\n\n"},
      {"", ""},
      {"# the controller's comment", ""},
      {"boardsize 8", "=\n\n"},
      {"clear_board", "=\n\n"},
      {"komi 0", "=\n\n"},
      {"hello world", "? unknown command\n\n"},
      {"\x01\x02\xfe\xff", "? unknown command\n\n"},
      {std::string("pl\0ay b f5", 10), "=\n\n"},
      {"play w f5", "? illegal move\n\n"},
      {"play white F6\r", "=\n\n"},
      {"2 play b f7", "=2\n\n"},
      {"play w g7", "=\n\n"},
      {"play b c4", "=\n\n"},
      {"play w f8", "=\n\n"},
      {"play b h8", "=\n\n"},
      {"play b pass", "? illegal move: Black has a legal move\n\n"},
      {"play w h7", "=\n\n"},
      {"play b pass", "? illegal move: Black has a legal move\n\n"},
      {"3 genmove b", "=3 H6\n\n"},  // the only legal move
      {std::string(100000, 'z'), "? line too long\n\n"},
      {"undo", "=\n\n"},
      {"4 undo", "=4\n\n"},
      {"final_score", "? cannot score: the game is not over\n\n"},
      {"othello-settings 0 4 50", "= method 0 depth 4 endgame 50\n\n"},
      {"othello-settings 4 4 50", "? no such search method\n\n"},
  };
  std::string input, expected;
  for (const auto& step : transcript) {
    input += step.line + "\n";
    expected += step.answer;
  }
  input.pop_back();  // the last line ends without a line feed
  ProgramRun run = RunProgram(input, "--chdir \"" + std::string(OTHELLO_SOURCE_DIR) + "/Database\"");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");

  // quit leaves two lines unread; the program still ends with status 0.
  run = RunProgram("name\nquit\nname\nplay b d3\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "= othello\n\n=\n\n");
  EXPECT_EQ(RunProgram("").status, 0);
}

TEST(GtpProgram, Options) {
  ProgramRun run = RunProgram("", "--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--brain FILE"), std::string::npos);
  EXPECT_NE(run.out.find("othello-settings"), std::string::npos);
  // An unknown option, a missing value, a value that is no number, one out of range and a
  // directory that does not exist all end the program with status 2. The name in the input stays
  // unanswered, so options are checked before the first command is served.
  for (const char* bad : {"--frobnicate", "--depth", "--depth x", "--depth 0", "--method 3", "--chdir /nonexistent"}) {
    run = RunProgram("name\n", bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
  }
  // The options must arrive in the same settings that the command reports.
  run = RunProgram("othello-settings\n", "--method 2 --depth 3 --endgame 52");
  EXPECT_EQ(run.out, "= method 2 depth 3 endgame 52\n\n");
}

// The lines of a text, each without its line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A line feed at the end of the text does not produce an empty last line, and an empty text
  // gives no lines at all, so the size is the number of messages.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The data files as the console program finds them, and the options that
// override the compiled-in names. A file that does not load is one warning
// line on standard error; one named by an option must load; --verbose tells
// what loaded.
TEST(GtpProgram, DataFilesAndTheirOverrides) {
  const std::string data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  const std::string chdir = "--chdir \"" + data + "\"";
  // The status depends on who named the file: a default that is not found costs a warning and the
  // program runs on with status 0, while one named by an option ends it with status 2. The name
  // none turns a file off and gives no warning.
  const struct {
    std::string options;
    int status;
    std::vector<std::string> told;  // on standard error, each exactly once
  } cases[] = {
      {chdir, 0, {"othello-gtp: game library opening.lib loaded", "othello-gtp: brain default.brn loaded"}},
      {"--data-path \"" + data + "\"",
       0,
       {"othello-gtp: game library opening.lib loaded", "othello-gtp: brain default.brn loaded",
        // the pattern files are found along the pattern path, from the working directory
        "warning: pattern file kvpat.edge8p2.raw not loaded along .:./Database:../Lib:../Database:../DataSrc: "
        "File not found in path.",
        "warning: pattern file kvpat.ESDiag5.raw not loaded along .:./Database:../Lib:../Database:../DataSrc: "
        "File not found in path."}},
      {"--data-path /nonexistent",
       0,
       {"warning: brain default.brn not loaded along /nonexistent: File not found in path.",
        "warning: game library opening.lib not loaded along /nonexistent: File not found in path."}},
      {chdir + " --brain none --game-lib none", 0, {}},
      {chdir + " --brain nosuch.brn",
       2,
       {"warning: brain nosuch.brn not loaded along ./:../Database: File not found in path.",
        "othello-gtp: cannot load nosuch.brn: File not found in path."}},
      {chdir + " --game-lib none.lib",
       2,
       {"warning: game library none.lib not loaded along ./:../Database: File not found in path.",
        "othello-gtp: cannot load none.lib: File not found in path."}},
      // A directory of the name is no file: the next candidate on the path is the one.
      {chdir + " --data-path \"" + data + ":" + data + "\" --brain ../Database",
       2,
       {"othello-gtp: cannot load ../Database: File not found in path."}},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram("genmove b\nname\n", c.options + " --verbose");
    EXPECT_EQ(run.status, c.status) << c.options << "\n" << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    for (const std::string& text : c.told)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << c.options << "\n" << text << "\n" << run.err;
    // Where loading fails the program stops before serving, so the two commands in the input must
    // go unanswered.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << c.options;
      continue;
    }
    // Six bytes for the move, such as "= D3" with two line feeds, and eleven for "= othello" with
    // its two. The move itself is left open, as it may depend on the data loaded.
    EXPECT_EQ(run.out.size(), 6u + 11u) << run.out;
    EXPECT_NE(run.err.find("genmove Black: move "), std::string::npos) << run.err;
    // Every warning names a different file, and none comes when all load.
    std::vector<std::string> warnings;
    for (const std::string& line : lines)
      if (line.rfind("warning: ", 0) == 0) warnings.push_back(line);
    // Sorting brings equal lines together, so adjacent_find reports a warning given twice.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(std::adjacent_find(warnings.begin(), warnings.end()), warnings.end()) << run.err;
    // Without --data-path the program runs inside the data directory, where all files are found,
    // or has the two main ones turned off; in both cases no warning is due.
    if (c.options.find("--data-path") == std::string::npos) {
      EXPECT_TRUE(warnings.empty()) << c.options << "\n" << run.err;
    }
  }
  // Without --verbose standard error holds the warnings only.
  EXPECT_EQ(RunProgram("genmove b\n", chdir).err, "");
  // With no data at all the program still answers and ends normally; what is lost shows up as
  // warnings alone.
  const ProgramRun lost = RunProgram("genmove b\n", "--data-path /nonexistent");
  EXPECT_EQ(lost.status, 0);
  for (const std::string& line : Lines(lost.err)) EXPECT_EQ(line.rfind("warning: ", 0), 0u) << line;
  // brain, game library, pruning table, edge8p2, nine ordering tables
  EXPECT_EQ(Lines(lost.err).size(), 13u) << lost.err;
}

}  // namespace
