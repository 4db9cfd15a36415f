/*
 * Answers GTP commands over one game session. A line read from the input is cleaned, split into
 * words and looked up in a constant table, whose entry gives the handler and the argument counts
 * it accepts; the handler's reply is then framed with the status sign and the caller's id.
 * Handlers index their arguments without checking, because the count is tested before the call.
 * They share the game and the controller's clock: a new or loaded game restarts the clock, and a
 * timed genmove is charged to the colour that thought.
 */
#include "gtp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "Kvchrono.h"
#include "clock.h"
#include "display.h"
#include "ggf.h"
#include "grid.h"
#include "notation.h"
#include "session_ggf.h"

namespace {

constexpr std::string_view kName = "othello";
constexpr std::string_view kVersion = "1.0";
// 16,777,216 bytes; the refusal text in LoadGgf names the same bound.
constexpr size_t kGgfFileMax = 16u << 20;

GtpReply Ok(std::string text = {}) { return {true, std::move(text)}; }
GtpReply Fail(std::string text) { return {false, std::move(text)}; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// BLACK, WHITE, or -1.
int ParseColour(std::string_view text) {
  // Callers test for a negative result before using the colour, since it also indexes the
  // two-element clock arrays.
  if (SameLetters(text, "b") || SameLetters(text, "black")) return BLACK;
  if (SameLetters(text, "w") || SameLetters(text, "white")) return WHITE;
  return -1;
}

// A square, PASS, or NO_SQUARE when the text names neither.
uint8_t ParseVertex(std::string_view text) {
  if (SameLetters(text, "pass")) return PASS;
  if (text.size() != 2) return NO_SQUARE;
  const char column = Lower(text[0]);
  if (column < 'a' || column > 'h' || text[1] < '1' || text[1] > '8') return NO_SQUARE;
  // Rows of eight from a1: "a1" is 0, "C4" is 3 * 8 + 2 = 26 and "h8" is 63.
  return static_cast<uint8_t>((text[1] - '1') * 8 + (column - 'a'));
}

// Succeeds only when the whole text is one number that fits an int: "12x", "+5" and an empty text
// all fail. On a failed conversion `out` keeps its value, but "12x" has already stored 12, so
// callers must not use `out` after a false.
bool ParseInt(std::string_view text, int& out) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && next == end;
}

// Checks the form only; the parsed value is dropped, as komi has no effect here.
bool ParseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && next == end;
}

std::string SquareText(uint8_t square) {
  char buffer[3];
  return KVSquareText(square, buffer);
}

// Main time once more, for a new game.
void RestartClock(GtpClock& clock) {
  for (int colour = 0; colour < 2; ++colour) {
    // Without main time the colours start inside a period: "time_settings 0 30 5" gives each 30000
    // ms and 5 moves. With main time the move count starts at 0, which is how the other functions
    // recognise main time.
    const bool byoYomiOnly = clock.mainMs == 0;
    clock.leftMs[colour] = byoYomiOnly ? clock.periodMs : clock.mainMs;
    clock.stones[colour] = byoYomiOnly ? clock.periodStones : 0;
  }
}

// After a think of `elapsedMs`: the colour's time left, into byo-yomi when the
// main time is used up, a new period when the period's moves are made.
void Spend(GtpClock& clock, int colour, int64_t elapsedMs) {
  // May go below zero. Within a period the overdraft stays until the period's moves are made; with
  // 1 move left, the decrement reaches 0 and both time and count are refilled. When main time runs
  // out the first period starts whole, so 2000 ms left and a think of 3000 ms gives a full period,
  // not one shortened by 1000 ms.
  clock.leftMs[colour] -= elapsedMs;
  if (clock.stones[colour] > 0 && --clock.stones[colour] == 0) {
    clock.leftMs[colour] = clock.periodMs;
    clock.stones[colour] = clock.periodStones;
  } else if (clock.stones[colour] == 0 && clock.leftMs[colour] <= 0 && clock.periodStones > 0) {
    clock.leftMs[colour] = clock.periodMs;
    clock.stones[colour] = clock.periodStones;
  }
}

// Thinks on the colour's remaining time and charges the think to it. The colour must be the side
// to move, which GenMove checks first, because the think itself always serves the side to move.
SessionMove ClockedThink(GtpSession& session, int colour) {
  GtpClock& clock = session.clock;
  // Spend makes the same change after a think, but a controller can also report zero time and zero
  // moves through time_left, so it is tested again before thinking.
  if (clock.stones[colour] == 0 && clock.leftMs[colour] <= 0 && clock.periodStones > 0) {
    clock.leftMs[colour] = clock.periodMs;  // main time is over: byo-yomi starts
    clock.stones[colour] = clock.periodStones;
  }
  // An overdrawn period holds a negative time; the engine is given zero instead.
  const ThinkClock left{std::max<int64_t>(clock.leftMs[colour], 0), clock.stones[colour]};
  Chrono chrono{};
  // The measurement spans the whole call, so the set-up of the timed player on its first use is
  // charged to the colour as well.
  KVChronoStart(chrono, 1);
  const SessionMove move = SessionThinkTimed(session.game, left, kTimedMaxDepth);
  Spend(clock, colour, KVChronoElapsed(chrono));
  return move;
}

// 1. Handlers of the standard commands.

GtpReply ProtocolVersion(GtpSession&, std::span<const std::string_view>) { return Ok("2"); }
GtpReply Name(GtpSession&, std::span<const std::string_view>) { return Ok(std::string(kName)); }
GtpReply Version(GtpSession&, std::span<const std::string_view>) { return Ok(std::string(kVersion)); }

GtpReply KnownCommand(GtpSession&, std::span<const std::string_view> args) {
  // The comparison is exact, as in KVGtpAnswer, so "Play" is reported unknown just as it would be
  // refused.
  for (const GtpCommand& command : KVGtpCommands())
    if (command.name == args[0]) return Ok("true");
  return Ok("false");
}

GtpReply ListCommands(GtpSession&, std::span<const std::string_view>) {
  std::string text;
  for (const GtpCommand& command : KVGtpCommands()) {
    if (!text.empty()) text += '\n';
    text += command.name;
  }
  return Ok(text);
}

GtpReply Quit(GtpSession& session, std::span<const std::string_view>) {
  session.quit = true;
  return Ok();
}

GtpReply BoardSize(GtpSession& session, std::span<const std::string_view> args) {
  int size = 0;
  if (!ParseInt(args[0], size)) return Fail("syntax error: boardsize takes a number");
  // A refused size returns before the game or the clock is touched.
  if (size != 8) return Fail("unacceptable size");
  SessionNewGame(session.game);
  RestartClock(session.clock);
  return Ok();
}

GtpReply ClearBoard(GtpSession& session, std::span<const std::string_view>) {
  SessionNewGame(session.game);
  RestartClock(session.clock);
  return Ok();
}

GtpReply Komi(GtpSession&, std::span<const std::string_view> args) {
  if (!ParseNumber(args[0])) return Fail("syntax error: komi takes a number");
  return Ok();
}

GtpReply Play(GtpSession& session, std::span<const std::string_view> args) {
  const int colour = ParseColour(args[0]);
  if (colour < 0) return Fail("syntax error: not a colour");
  const uint8_t vertex = ParseVertex(args[1]);
  if (vertex == NO_SQUARE) return Fail("syntax error: not a move");
  // SessionPlay gives null for success and otherwise the reason, which becomes the reply's text.
  if (const char* why = SessionPlay(session.game, colour, vertex)) return Fail(why);
  return Ok();
}

// Answers a pass when the colour has no move, refuses when it has one but is not on turn, and
// otherwise thinks, checks the move and plays it. The think uses the controller's clock only if
// time_settings set a limit.
GtpReply GenMove(GtpSession& session, std::span<const std::string_view> args) {
  GameSession& game = session.game;
  const int colour = ParseColour(args[0]);
  if (colour < 0) return Fail("syntax error: not a colour");
  if (!SessionHasMove(game, colour)) {
    // After the end there is no turn to pass: the history stays as it is, so an
    // undo takes back the last real move.
    if (!SessionOver(game)) SessionPlay(game, colour, PASS);
    return Ok("pass");
  }
  if (colour != game.grid.turn)
    return Fail(std::string("illegal move: ") + KVColourName(game.grid.turn) + " is to move");
  const SessionMove move = session.clock.limited ? ClockedThink(session, colour) : SessionThinkUnclocked(game);
  // Checked before the move is played, so a failure here leaves the position alone, though a
  // clocked think has already been charged.
  if (!KVIsLegal(game.grid, colour, move.square))
    return Fail("internal error: the engine chose " + SquareText(move.square));
  if (session.diagnostics != nullptr) {
    const std::string report = SessionThinkText(game);
    std::fprintf(session.diagnostics, "genmove %s: %s\n", KVColourName(colour), report.c_str());
    std::fflush(session.diagnostics);
  }
  // Plays the move the think left pending in the session; `move` is a separate copy and still
  // names the square for the answer.
  SessionPlayThought(game);
  return Ok(SquareText(move.square));
}

GtpReply Undo(GtpSession& session, std::span<const std::string_view>) {
  // Only the game goes back; time already spent stays spent.
  if (!SessionUndo(session.game)) return Fail("cannot undo");
  return Ok();
}

GtpReply ShowBoard(GtpSession& session, std::span<const std::string_view>) {
  char buffer[KV_BOARD_TEXT_SIZE];
  std::string text = KVGridText(session.game.grid, buffer);
  // Response ends the answer with two line feeds, so the board's own last one is removed to avoid
  // an extra blank line. The line feed put in front starts the board on a line of its own, below
  // the status sign.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Ok("\n" + text);
}

GtpReply FinalScore(GtpSession& session, std::span<const std::string_view>) {
  const Grid& grid = session.game.grid;
  if (!SessionOver(session.game)) return Fail("cannot score: the game is not over");
  // The margin is counted from Black's side: 12 is answered as "B+12", -12 as "W+12".
  const int black = KVFinalMargin(grid, BLACK);
  if (black == 0) return Ok("0");
  return Ok((black > 0 ? "B+" : "W+") + std::to_string(black > 0 ? black : -black));
}

GtpReply TimeSettings(GtpSession& session, std::span<const std::string_view> args) {
  // All three numbers are parsed before the clock is changed, so a bad argument leaves the earlier
  // settings in force.
  int values[3] = {0, 0, 0};
  for (size_t i = 0; i < 3; ++i)
    if (!ParseInt(args[i], values[i]) || values[i] < 0) return Fail("syntax error: time_settings takes three numbers");
  GtpClock& clock = session.clock;
  // Widened before the multiplication: as a 32-bit int, anything above 2,147,483 seconds would
  // overflow. For the limit below, "300 0 0" is limited to main time alone, while "300 30 0" and
  // "0 0 0" are unlimited.
  clock.mainMs = int64_t{values[0]} * 1000;
  clock.periodMs = int64_t{values[1]} * 1000;
  clock.periodStones = values[2];
  // A period without a number of moves means no limit; so does no time at all.
  clock.limited = !(values[1] > 0 && values[2] == 0) && !(values[0] == 0 && values[1] == 0);
  // With a period of no length the move count is cleared, so Spend and ClockedThink never start
  // byo-yomi and main time is all there is.
  if (values[1] == 0) clock.periodStones = 0;
  RestartClock(clock);
  return Ok();
}

GtpReply TimeLeft(GtpSession& session, std::span<const std::string_view> args) {
  int time = 0, stones = 0;
  const int colour = ParseColour(args[0]);
  if (colour < 0) return Fail("syntax error: not a colour");
  if (!ParseInt(args[1], time) || !ParseInt(args[2], stones) || time < 0 || stones < 0)
    return Fail("syntax error: time_left takes a colour and two numbers");
  // Only the colour's figures change. Whether genmove heeds them still depends on `limited`, which
  // time_settings decides.
  session.clock.leftMs[colour] = int64_t{time} * 1000;
  session.clock.stones[colour] = stones;
  return Ok();
}

GtpReply ListGames(GtpSession&, std::span<const std::string_view>) { return Ok("Othello"); }

GtpReply SetGame(GtpSession&, std::span<const std::string_view> args) {
  if (!SameLetters(args[0], "Othello") && !SameLetters(args[0], "Reversi")) return Fail("unsupported game");
  return Ok();
}

// 2. Our own commands.

std::string SettingsText(const ThinkSettings& settings) {
  return "method " + std::to_string(settings.method) + " depth " + std::to_string(settings.depth) + " endgame " +
         std::to_string(settings.endgamePly);
}

GtpReply Settings(GtpSession& session, std::span<const std::string_view> args) {
  GameSession& game = session.game;
  if (args.empty()) return Ok(SettingsText(game.settings));
  if (args.size() != 3) return Fail("syntax error: othello-settings takes no argument or three");
  // Parsing and checking work on a copy, so a refusal at the second or third number leaves the
  // session's settings whole.
  ThinkSettings wanted = game.settings;
  if (!ParseInt(args[0], wanted.method) || !ParseInt(args[1], wanted.depth) || !ParseInt(args[2], wanted.endgamePly))
    return Fail("syntax error: othello-settings takes three numbers");
  if (const char* why = SessionCheckSettings(wanted)) return Fail(why);
  game.settings = wanted;
  SessionApplySettings(game);
  return Ok(SettingsText(game.settings));
}

GtpReply Think(GtpSession& session, std::span<const std::string_view>) {
  if (!session.game.thought) return Fail("no think yet");
  return Ok(SessionThinkText(session.game));
}

GtpReply LoadGgf(GtpSession& session, std::span<const std::string_view> args) {
  // -1 stands for no count given and later becomes SIZE_MAX, the whole record; an explicit 0 asks
  // for the position before the first move.
  int moves = -1;
  if (args.size() == 2 && (!ParseInt(args[1], moves) || moves < 0))
    return Fail("syntax error: othello-loadggf takes a file name and a number of moves");
  std::ifstream file{std::string(args[0]), std::ios::binary};
  if (!file) return Fail("cannot open " + std::string(args[0]));
  // Read in pieces up to a bound, so a device or a huge file cannot hold the engine.
  std::string text;
  char chunk[65536];
  // The last piece is usually short: read then reports failure, but gcount still holds the bytes
  // obtained. A file of 70000 bytes comes as 65536, then 4464, then 0, which ends the loop. The
  // size is tested after each piece, so the text exceeds the bound by at most one piece.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(file.gcount()));
    if (text.size() > kGgfFileMax) return Fail("the file is larger than 16 MiB");
  }
  GgfGame record;
  std::string error;
  if (!GgfRead(text, record, error)) return Fail(error);
  if (const char* why = SessionFromGgf(session.game, record, moves < 0 ? SIZE_MAX : static_cast<size_t>(moves)))
    return Fail(why);
  // Reached only once the record has been accepted; a refused one leaves the clock running as it
  // was.
  RestartClock(session.clock);
  const Grid& grid = session.game.grid;
  if (grid.turn == END_OF_GAME) return Ok("end of game");
  return Ok(grid.turn == BLACK ? "black" : "white");
}

GtpReply SaveGgf(GtpSession& session, std::span<const std::string_view>) {
  GgfGame record = SessionToGgf(session.game);
  record.place = "othello-gtp";
  record.date = GgfDateNow();
  return Ok(GgfWrite(record));
}

// The one list behind dispatch, known_command, list_commands and the usage text. The two numbers
// are the least and the most arguments, and a handler may index only up to the least without
// looking at the size.
constexpr std::array kCommands = {
    GtpCommand{"protocol_version", "", "the GTP version spoken", 0, 0, ProtocolVersion},
    GtpCommand{"name", "", "the engine's name", 0, 0, Name},
    GtpCommand{"version", "", "the engine's version", 0, 0, Version},
    GtpCommand{"known_command", "<command>", "whether the command is known", 1, 1, KnownCommand},
    GtpCommand{"list_commands", "", "every command, one per line", 0, 0, ListCommands},
    GtpCommand{"quit", "", "ends the session", 0, 0, Quit},
    GtpCommand{"boardsize", "<size>", "only 8 is accepted; starts a new game", 1, 1, BoardSize},
    GtpCommand{"clear_board", "", "starts a new game", 0, 0, ClearBoard},
    GtpCommand{"komi", "<number>", "accepted and ignored", 1, 1, Komi},
    GtpCommand{"play", "<colour> <move|pass>", "plays a move, or a pass when the colour has none", 2, 2, Play},
    GtpCommand{"genmove", "<colour>", "the engine moves for the colour", 1, 1, GenMove},
    GtpCommand{"undo", "", "takes back the last move or pass", 0, 0, Undo},
    GtpCommand{"showboard", "", "the board display", 0, 0, ShowBoard},
    GtpCommand{"final_score", "", "the result of a finished game, empty squares to the winner", 0, 0, FinalScore},
    GtpCommand{"time_settings", "<main> <byoyomi> <stones>",
               "seconds of main time, then byo-yomi periods of that many moves; genmove thinks within them", 3, 3,
               TimeSettings},
    GtpCommand{"time_left", "<colour> <time> <stones>", "the colour's seconds and moves left in the period", 3, 3,
               TimeLeft},
    GtpCommand{"list_games", "", "the games supported", 0, 0, ListGames},
    GtpCommand{"set_game", "<game>", "only Othello is accepted", 1, 1, SetGame},
    GtpCommand{"othello-settings", "[<method> <depth> <endgame ply>]", "shows or sets the think settings", 0, 3,
               Settings},
    GtpCommand{"othello-think", "", "the report and statistics of the last genmove", 0, 0, Think},
    GtpCommand{"othello-loadggf", "<file> [<moves>]",
               "sets up the first game of a GGF file, after its first moves when given; answers the colour to move", 1,
               2, LoadGgf},
    GtpCommand{"othello-ggf", "", "the game from its start position as one GGF line", 0, 0, SaveGgf},
};

// 3. Line handling.

// GTP's preprocessing: control characters other than tab and line feed dropped,
// tabs made spaces, comments cut.
std::string Clean(std::string_view line) {
  std::string text;
  for (const char c : line) {
    if (c == '#') break;
    // Compared as unsigned, since where char is signed the bytes from 128 up would be negative and
    // be dropped as control characters. A carriage return is 13 and is dropped, so lines ending in
    // CR LF work.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t')
      text += ' ';
    else if (byte >= 32 && byte != 127)
      text += c;
  }
  return text;
}

// The words are views into `text`, so the string behind it must outlive them. Runs of spaces, also
// at the ends, give no empty words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Tells a command id from a command name. The id is never converted, so its length is free and
// "007" is returned as "007".
bool Digits(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// With id "12", a pass gives "=12 pass" and an unknown command "?12 unknown command", each
// followed by an empty line. An empty text adds no space.
std::string Response(const GtpReply& reply, std::string_view id) {
  std::string out(1, reply.ok ? '=' : '?');
  out += id;
  if (!reply.text.empty()) out += ' ' + reply.text;
  return out + "\n\n";
}

}  // namespace

std::span<const GtpCommand> KVGtpCommands() { return kCommands; }

void KVGtpInit(GtpSession& session) {
  SessionInit(session.game);
  session.clock = GtpClock{};
  session.diagnostics = nullptr;
  session.quit = false;
}

std::string KVGtpAnswer(GtpSession& session, std::string_view line) {
  // One byte beyond the limit is enough here, as the length test below uses the raw line. Cleaning
  // comes first so that even a refusal of a long line can carry its id.
  const std::string text = Clean(line.substr(0, GTP_LINE_MAX + 1));
  const std::vector<std::string_view> words = Words(text);
  // Nothing is answered when no word is left, which also holds for an overlong line whose kept
  // part is all comment.
  if (words.empty()) return {};
  const bool hasId = Digits(words[0]);
  const std::string_view id = hasId ? words[0] : std::string_view();
  if (line.size() > GTP_LINE_MAX) return Response(Fail("line too long"), id);
  // Must precede the lines below: with an id alone there is no second word to take as the name,
  // and the subspan would start past the end.
  if (hasId && words.size() == 1) return Response(Fail("syntax error: no command"), id);
  const std::string_view name = words[hasId ? 1 : 0];
  const std::span<const std::string_view> args = std::span(words).subspan(hasId ? 2 : 1);
  for (const GtpCommand& command : kCommands) {
    if (command.name != name) continue;
    // This test is what lets the handlers read their required arguments unchecked.
    const int count = static_cast<int>(args.size());
    if (count < command.minArgs || count > command.maxArgs) {
      std::string usage = "syntax error: usage: ";
      usage.append(command.name);
      if (!command.arguments.empty()) usage.append(" ").append(command.arguments);
      return Response(Fail(usage), id);
    }
    return Response(command.handler(session, args), id);
  }
  return Response(Fail("unknown command"), id);
}

GtpRead KVGtpReadLine(FILE* stream, std::string& line) {
  line.clear();
  int c = std::getc(stream);
  // The end is reported only when no byte was read; a last line without a line feed is still
  // returned as a line and the next call reports the end.
  if (c == EOF) return GTP_END;
  while (c != EOF && c != '\n') {
    // The excess is read and thrown away, so the next call starts at the following line and not in
    // the middle of this one.
    if (line.size() <= GTP_LINE_MAX) line += static_cast<char>(c);
    c = std::getc(stream);
  }
  return GTP_LINE;
}

int KVGtpServe(GtpSession& session, FILE* in, FILE* out) {
  std::string line;
  // `quit` is tested before reading, so after the quit command is answered the loop does not wait
  // for another line.
  while (!session.quit && KVGtpReadLine(in, line) == GTP_LINE) {
    const std::string answer = KVGtpAnswer(session, line);
    if (answer.empty()) continue;
    std::fwrite(answer.data(), 1, answer.size(), out);
    // Nobody hears the answers any more: stop, a failure.
    if (std::fflush(out) != 0 || std::ferror(out)) return 1;
  }
  return 0;
}
