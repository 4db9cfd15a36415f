/*
 * Runs a text command session: each line is read, cleaned, cut into words and matched against a
 * command table, and the handler's reply is framed and written back. KVGtpInit has to run before
 * the first line. The handlers share one session, where moves advance the position, the game
 * record and the turn history together, while passes enter the history alone. Undo rebuilds the
 * position by replaying that history. A think runs on a copy of the position, and its move is
 * checked for legality before it is played.
 */
#include "gtp.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "display.h"
#include "errors.h"
#include "notation.h"
#include "numeric.h"
#include "report.h"
#include "think.h"

namespace {

constexpr std::string_view kName = "othello";
constexpr std::string_view kVersion = "1.0";

GtpReply Ok(std::string text = {}) { return {true, std::move(text)}; }
GtpReply Fail(std::string text) { return {false, std::move(text)}; }

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// BLACK, WHITE, or -1.
int ParseColour(std::string_view text) {
  if (SameLetters(text, "b") || SameLetters(text, "black")) return BLACK;
  if (SameLetters(text, "w") || SameLetters(text, "white")) return WHITE;
  return -1;
}

// A square, GTP_PASS, or NO_SQUARE when the text names neither.
uint8_t ParseVertex(std::string_view text) {
  // The row digit counts in eights from 0 and the column letter adds 0 to 7: "d3" gives 2 * 8 + 3
  // = 19.
  if (SameLetters(text, "pass")) return GTP_PASS;
  if (text.size() != 2) return NO_SQUARE;
  const char column = Lower(text[0]);
  if (column < 'a' || column > 'h' || text[1] < '1' || text[1] > '8') return NO_SQUARE;
  return static_cast<uint8_t>((text[1] - '1') * 8 + (column - 'a'));
}

// The whole text has to be a number: "8x", an empty text and a value beyond int all fail. A failed
// call can still have written out, as "8x" stores 8, so callers must not use it then.
bool ParseInt(std::string_view text, int& out) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && next == end;
}

// Checks the form only and drops the value; "6.5" passes, "6.5x" does not.
bool ParseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && next == end;
}

// Two characters and the terminator fill the buffer; the text is copied into the returned string
// before the buffer goes away.
std::string SquareText(uint8_t square) {
  char buffer[3];
  return KVSquareText(square, buffer);
}

bool GameOver(const GtpSession& session) { return session.grid.turn == END_OF_GAME; }

// The colour indexes mobility, so callers first turn away the -1 of ParseColour. It asks about the
// given colour whether or not that colour is to move.
bool HasMove(const GtpSession& session, int colour) {
  return !GameOver(session) && session.grid.mobility[colour] > 0;
}

// Needs a game in progress, since the turn has to be a colour here; both callers have ruled out
// END_OF_GAME by then.
std::string NotToMove(const GtpSession& session) {
  return std::string("illegal move: ") + KVColourName(session.grid.turn) + " is to move";
}

// Callers have already tested the move with KVIsLegal, so the result of KVPlay is not looked at.
// The colour is stored with the square because undo replays both.
void PlaySquare(GtpSession& session, int colour, uint8_t square) {
  KVPlay(session.grid, colour, square);
  session.history.push_back({square, static_cast<uint8_t>(colour)});
}

// The Grid stays as it is, since a pass is not a move and does not count in ply. The entry exists
// so that undo can take back exactly one turn.
void Pass(GtpSession& session, int colour) {
  session.history.push_back({GTP_PASS, static_cast<uint8_t>(colour)});
}

// Position, record and history restart together because undo relies on their agreement. The
// settings, the think context and the last report survive a new game.
void ClearBoard(GtpSession& session) {
  KVGridStart(session.grid);
  KVRecordClear(session.record);
  session.history.clear();
}

// 1. Handlers of the standard commands.

GtpReply ProtocolVersion(GtpSession&, std::span<const std::string_view>) { return Ok("2"); }
GtpReply Name(GtpSession&, std::span<const std::string_view>) { return Ok(std::string(kName)); }
GtpReply Version(GtpSession&, std::span<const std::string_view>) { return Ok(std::string(kVersion)); }

// Goes through KVGtpCommands because the table itself is defined below the handlers it points to.
// The match is case-sensitive, as in KVGtpAnswer.
GtpReply KnownCommand(GtpSession&, std::span<const std::string_view> args) {
  for (const GtpCommand& command : KVGtpCommands())
    if (command.name == args[0]) return Ok("true");
  return Ok("false");
}

GtpReply ListCommands(GtpSession&, std::span<const std::string_view>) {
  std::string text;
  for (const GtpCommand& command : KVGtpCommands()) {
    // The separator goes before each name but the first, so the text has no trailing newline to
    // add a blank line to the reply.
    if (!text.empty()) text += '\n';
    text += command.name;
  }
  return Ok(text);
}

// Only sets the flag; KVGtpServe tests it before reading the next line, so this command still gets
// its answer.
GtpReply Quit(GtpSession& session, std::span<const std::string_view>) {
  session.quit = true;
  return Ok();
}

GtpReply BoardSize(GtpSession& session, std::span<const std::string_view> args) {
  int size = 0;
  if (!ParseInt(args[0], size)) return Fail("syntax error: boardsize takes a number");
  // A refused size returns before ClearBoard, leaving the current game untouched.
  if (size != 8) return Fail("unacceptable size");
  ClearBoard(session);
  return Ok();
}

GtpReply ClearBoardCommand(GtpSession& session, std::span<const std::string_view>) {
  ClearBoard(session);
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
  if (vertex == GTP_PASS) {
    // A pass is judged by the colour's own moves, not by the turn, and is also accepted once the
    // game is over.
    if (HasMove(session, colour))
      return Fail(std::string("illegal move: ") + KVColourName(colour) + " has a legal move");
    Pass(session, colour);
    return Ok();
  }
  if (GameOver(session)) return Fail("illegal move: the game is over");
  if (colour != session.grid.turn) return Fail(NotToMove(session));
  if (!KVIsLegal(session.grid, colour, vertex)) return Fail("illegal move");
  // Recorded before the move is played, because the record is indexed by the ply before the move.
  // Undo clears the same index.
  KVRecordHuman(session.record, session.grid.ply, vertex, colour, 0, nullptr);
  PlaySquare(session, colour, vertex);
  return Ok();
}

// The last think's move, score and statistics, then the outcome forecast once
// the endgame is solved, on a second line.
std::string ThinkText(GtpSession& session) {
  int depth = 0, leaf = 0, node = 0, elapsed = 0;
  char* forecast = KVThinkReport(session.grid, session.context, &depth, &leaf, &node, &elapsed);
  // A think shorter than a millisecond counts as one, which keeps the divisions below away from
  // zero: 500 nodes in 0 ms are divided by 0.001.
  const double seconds = (elapsed < 1 ? 1 : elapsed) * 0.001;
  char figures[256];
  // The temporary string from SquareText lives until the end of this call, so its c_str() pointer
  // stays valid while the figures are formatted.
  std::snprintf(figures, sizeof figures,
                "move %s colour %s score %.2f depth-index %d nodes %d leaves %d elapsed %d ms %d g/s %d l/s",
                SquareText(session.lastMove).c_str(), KVColourName(session.lastColour),
                static_cast<double>(session.context.score), depth, node, leaf, elapsed,
                KVTruncInt(node / seconds), KVTruncInt(leaf / seconds));
  std::string text = figures;
  if (forecast != nullptr) {
    text.append("\n").append(forecast);
    // The forecast text belongs to the caller of KVThinkReport and is released once it has been
    // copied.
    KVFree(forecast);
  }
  return text;
}

GtpReply GenMove(GtpSession& session, std::span<const std::string_view> args) {
  const int colour = ParseColour(args[0]);
  if (colour < 0) return Fail("syntax error: not a colour");
  // Also true at the end of the game, so genmove then answers "pass" and adds it to the history.
  if (!HasMove(session, colour)) {
    Pass(session, colour);
    return Ok("pass");
  }
  if (colour != session.grid.turn) return Fail(NotToMove(session));
  // The think gets the game's history; it works on a copy, since the
  // evaluation writes its pattern indices into the Grid it is given.
  Grid position = session.grid;
  float score = 0;
  const uint8_t square = KVThink(session.record, position, session.context, &score, nullptr, 0, 0);
  // Checked against the session's own Grid, not the copy the think worked on. On failure nothing
  // has been recorded or played.
  if (!KVIsLegal(session.grid, colour, square))
    return Fail("internal error: the engine chose " + SquareText(square));
  // These three are set before ThinkText runs, which prints the last move and colour.
  session.thought = true;
  session.lastMove = square;
  session.lastColour = colour;
  if (session.diagnostics != nullptr) {
    const std::string report = ThinkText(session);
    std::fprintf(session.diagnostics, "genmove %s: %s\n", KVColourName(colour), report.c_str());
    std::fflush(session.diagnostics);
  }
  // Uses the ply before the move, as in Play, so it has to come before PlaySquare.
  KVRecordEngine(session.record, session.grid.ply, square, colour, session.context);
  PlaySquare(session, colour, square);
  return Ok(SquareText(square));
}

GtpReply Undo(GtpSession& session, std::span<const std::string_view>) {
  if (session.history.empty()) return Fail("cannot undo");
  const GtpTurn undone = session.history.back();
  session.history.pop_back();
  // A pass changed neither the Grid nor the record, so removing its history entry is enough.
  if (undone.square == GTP_PASS) return Ok();
  // There is no reverse move: the game is played again from the start without the removed turn.
  // Passes are skipped because they are not moves on the Grid.
  KVGridStart(session.grid);
  for (const GtpTurn& turn : session.history)
    if (turn.square != GTP_PASS && KVPlay(session.grid, turn.colour, turn.square) != KV_OK)
      KVFatal(1, "the game history does not replay\n");
  // The replayed ply is the index of the move taken back. After undoing the fifth move it is 4, so
  // moves[4] is cleared and lastPly becomes 3; with no moves left lastPly is 0.
  const int ply = session.grid.ply;
  std::memset(&session.record.moves[ply], 0, sizeof session.record.moves[ply]);
  session.record.lastPly = ply > 0 ? ply - 1 : 0;
  return Ok();
}

GtpReply ShowBoard(GtpSession& session, std::span<const std::string_view>) {
  char buffer[KV_BOARD_TEXT_SIZE];
  std::string text = KVGridText(session.grid, buffer);
  // Response ends with two newlines of its own, so the board's last one is dropped to avoid an
  // extra blank line. The newline put in front starts the board below the status sign.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Ok("\n" + text);
}

GtpReply FinalScore(GtpSession& session, std::span<const std::string_view>) {
  if (!GameOver(session)) return Fail("cannot score: the game is not over");
  // Empty squares are already credited to the winner here: 40 black and 20 white discs give 44 and
  // 20, hence "B+24".
  const int black = static_cast<int>(KVGridScore(session.grid, BLACK, FINAL_STONES, nullptr));
  const int white = static_cast<int>(KVGridScore(session.grid, WHITE, FINAL_STONES, nullptr));
  if (black == white) return Ok("0");
  return Ok((black > white ? "B+" : "W+") + std::to_string(black > white ? black - white : white - black));
}

GtpReply TimeSettings(GtpSession&, std::span<const std::string_view> args) {
  int value = 0;
  for (std::string_view arg : args)
    if (!ParseInt(arg, value) || value < 0) return Fail("syntax error: time_settings takes three numbers");
  return Ok();
}

GtpReply TimeLeft(GtpSession&, std::span<const std::string_view> args) {
  int value = 0;
  if (ParseColour(args[0]) < 0) return Fail("syntax error: not a colour");
  if (!ParseInt(args[1], value) || !ParseInt(args[2], value))
    return Fail("syntax error: time_left takes a colour and two numbers");
  return Ok();
}

GtpReply ListGames(GtpSession&, std::span<const std::string_view>) { return Ok("Othello"); }

GtpReply SetGame(GtpSession&, std::span<const std::string_view> args) {
  if (!SameLetters(args[0], "Othello") && !SameLetters(args[0], "Reversi")) return Fail("unsupported game");
  return Ok();
}

// 2. Our own commands.

std::string SettingsText(const GtpSettings& settings) {
  return "method " + std::to_string(settings.method) + " depth " + std::to_string(settings.depth) +
         " endgame " + std::to_string(settings.endgamePly);
}

GtpReply Settings(GtpSession& session, std::span<const std::string_view> args) {
  if (args.empty()) return Ok(SettingsText(session.settings));
  // The table can only state a range of 0 to 3 arguments, so one or two are turned away here.
  if (args.size() != 3) return Fail("syntax error: othello-settings takes no argument or three");
  // Parsing goes into a copy, so a bad number or a refused value leaves the current settings
  // whole. The copy also carries over the time allowance, which the command does not set.
  GtpSettings wanted = session.settings;
  if (!ParseInt(args[0], wanted.method) || !ParseInt(args[1], wanted.depth) ||
      !ParseInt(args[2], wanted.endgamePly))
    return Fail("syntax error: othello-settings takes three numbers");
  if (const char* why = KVGtpCheckSettings(wanted)) return Fail(why);
  session.settings = wanted;
  KVGtpApplySettings(session);
  return Ok(SettingsText(session.settings));
}

GtpReply Think(GtpSession& session, std::span<const std::string_view>) {
  // Until a genmove has chosen a move, lastMove and lastColour hold nothing to report.
  if (!session.thought) return Fail("no think yet");
  return Ok(ThinkText(session));
}

// The argument limits matter to the handlers, which index args without checking its size. A new
// command needs a minimum that covers each index its handler uses unconditionally.
constexpr std::array kCommands = {
    GtpCommand{"protocol_version", "", "the GTP version spoken", 0, 0, ProtocolVersion},
    GtpCommand{"name", "", "the engine's name", 0, 0, Name},
    GtpCommand{"version", "", "the engine's version", 0, 0, Version},
    GtpCommand{"known_command", "<command>", "whether the command is known", 1, 1, KnownCommand},
    GtpCommand{"list_commands", "", "every command, one per line", 0, 0, ListCommands},
    GtpCommand{"quit", "", "ends the session", 0, 0, Quit},
    GtpCommand{"boardsize", "<size>", "only 8 is accepted; starts a new game", 1, 1, BoardSize},
    GtpCommand{"clear_board", "", "starts a new game", 0, 0, ClearBoardCommand},
    GtpCommand{"komi", "<number>", "accepted and ignored", 1, 1, Komi},
    GtpCommand{"play", "<colour> <move|pass>", "plays a move, or a pass when the colour has none", 2, 2, Play},
    GtpCommand{"genmove", "<colour>", "the engine moves for the colour", 1, 1, GenMove},
    GtpCommand{"undo", "", "takes back the last move or pass", 0, 0, Undo},
    GtpCommand{"showboard", "", "the board display", 0, 0, ShowBoard},
    GtpCommand{"final_score", "", "the result of a finished game, empty squares to the winner", 0, 0,
               FinalScore},
    GtpCommand{"time_settings", "<main> <byoyomi> <stones>", "accepted and ignored", 3, 3, TimeSettings},
    GtpCommand{"time_left", "<colour> <time> <stones>", "accepted and ignored", 3, 3, TimeLeft},
    GtpCommand{"list_games", "", "the games played", 0, 0, ListGames},
    GtpCommand{"set_game", "<game>", "only Othello is accepted", 1, 1, SetGame},
    GtpCommand{"othello-settings", "[<method> <depth> <endgame ply>]", "shows or sets the think settings", 0, 3,
               Settings},
    GtpCommand{"othello-think", "", "the report and statistics of the last genmove", 0, 0, Think},
};

// 3. Line handling.

// GTP's preprocessing: control characters other than tab and line feed dropped,
// tabs made spaces, comments cut.
std::string Clean(std::string_view line) {
  std::string text;
  for (const char c : line) {
    if (c == '#') break;
    // Where char is signed, bytes from 128 up would be negative and fail the test below; the cast
    // keeps them. A carriage return is dropped, so lines ending in CR LF work.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') text += ' ';
    else if (byte >= 32 && byte != 127) text += c;
  }
  return text;
}

// The words are views into the text, which has to outlive them. Runs of spaces yield no empty
// words.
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

// Decides whether a first word is a command id. The id is never converted, so its length is free
// and leading zeros come back as sent.
bool Digits(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// A reply "othello" to id 2 becomes "=2 othello" and a blank line. The result is never empty,
// which lets KVGtpAnswer use an empty string for no reply.
std::string Response(const GtpReply& reply, std::string_view id) {
  std::string out(1, reply.ok ? '=' : '?');
  out += id;
  if (!reply.text.empty()) out += ' ' + reply.text;
  return out + "\n\n";
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const GtpCommand> KVGtpCommands() { return kCommands; }

// The settings are in place before KVGtpApplySettings passes them to the think context.
void KVGtpInit(GtpSession& session) {
  session.settings = {0, 6, 46, 45};
  session.useGameLib = true;
  session.thought = false;
  session.quit = false;
  ClearBoard(session);
  KVGtpApplySettings(session);
}

// Returns null when the settings are acceptable, otherwise a constant text that the caller does
// not free. Methods 0 to 2 and 5 to 8 pass.
const char* KVGtpCheckSettings(const GtpSettings& settings) {
  const int method = settings.method;
  if (method != 0 && method != 1 && method != 2 && (method < 5 || method > 8)) return "no such search method";
  // The row searches keep 16 rows per node.
  if (settings.depth < 1 || settings.depth > 16) return "depth must be 1 to 16";
  if (settings.endgamePly < 0 || settings.endgamePly > 60) return "endgame ply must be 0 to 60";
  return nullptr;
}

// The context is reset before it is set up again. That discards the figures of the last think, so
// thought goes back to false and othello-think refuses until the next genmove.
void KVGtpApplySettings(GtpSession& session) {
  const GtpSettings& s = session.settings;
  KVThinkReset(session.context);
  KVThinkSetup(session.context, s.method, s.timeAllowance, s.depth, s.endgamePly, &session.brain,
               session.useGameLib ? &session.gameLib : nullptr, 0);
  session.thought = false;
}

std::string KVGtpAnswer(GtpSession& session, std::string_view line) {
  // One character beyond the limit is enough to work with, and the id at the front is still found
  // for the error reply. The words, id, name and args below are all views into this string.
  const std::string text = Clean(line.substr(0, GTP_LINE_MAX + 1));
  const std::vector<std::string_view> words = Words(text);
  // A blank or comment-only line gets no reply, even an overlong one, since this comes before the
  // length test.
  if (words.empty()) return {};
  const bool hasId = Digits(words[0]);
  const std::string_view id = hasId ? words[0] : std::string_view();
  if (line.size() > GTP_LINE_MAX) return Response(Fail("line too long"), id);
  if (hasId && words.size() == 1) return Response(Fail("syntax error: no command"), id);
  const std::string_view name = words[hasId ? 1 : 0];
  const std::span<const std::string_view> args = std::span(words).subspan(hasId ? 2 : 1);
  for (const GtpCommand& command : kCommands) {
    // Command names match exactly, unlike colours and squares, where case is ignored.
    if (command.name != name) continue;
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

// The end is reported only when no character was left to read; a last line without a newline still
// counts as a line.
GtpRead KVGtpReadLine(FILE* stream, std::string& line) {
  line.clear();
  int c = std::getc(stream);
  if (c == EOF) return GTP_END;
  while (c != EOF && c != '\n') {
    // Keeps at most GTP_LINE_MAX + 1 characters, so KVGtpAnswer can tell that the line was too
    // long. The rest is read and dropped, so the next call starts on a new line.
    if (line.size() <= GTP_LINE_MAX) line += static_cast<char>(c);
    c = std::getc(stream);
  }
  return GTP_LINE;
}

// Ends with 0 both after quit and at the end of the input.
int KVGtpServe(GtpSession& session, FILE* in, FILE* out) {
  std::string line;
  while (!session.quit && KVGtpReadLine(in, line) == GTP_LINE) {
    const std::string answer = KVGtpAnswer(session, line);
    if (answer.empty()) continue;
    std::fwrite(answer.data(), 1, answer.size(), out);
    // The other side may wait for this reply before sending more, so it must not stay in the
    // buffer.
    std::fflush(out);
  }
  return 0;
}
