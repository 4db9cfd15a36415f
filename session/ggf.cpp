/*
 * Reads a GGF record into a GgfGame by taking its properties from left to right and replaying each
 * move as it comes, and writes such a game back as one line. Reading fills a local game and a
 * Replay that the BO property seeds, so the board has to come before the first move, and the
 * caller's game is replaced only once the whole record is accepted. Play is where moves are
 * judged, for reading and for GgfFinal alike. The side to move is kept apart from the Grid's own
 * turn, because the Grid names a side that can move while the record also holds passes.
 */
#include "ggf.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "notation.h"

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

// Shown in one-line messages: a property as written, cut short, control characters as '?'.
std::string Shown(std::string_view name, std::string_view value) {
  std::string text(name);
  text += '[';
  for (const char c : value.substr(0, 20)) text += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  if (value.size() > 20) text += "...";
  return text + ']';
}

// The whole trimmed text has to be one number: "12abc" gives nothing. from_chars takes no leading
// plus, so one is removed first and "+3.5" reads as 3.5.
std::optional<double> Number(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || next != text.data() + text.size()) return std::nullopt;
  return value;
}

// Without a precision to_chars gives the shortest text that reads back as the same double,
// whatever the locale. The longest such text has 24 characters, so the buffer is large enough.
std::string NumberText(double value) {
  char buffer[32];
  const auto [next, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, next) : std::string();
}

// BLACK, WHITE, EMPTY for a board character, -1 for anything else.
int SquareContent(char c) {
  constexpr std::string_view kBlack = "*xXbB", kWhite = "Oo0wW", kEmpty = "-._";
  if (c == '\0') return -1;
  if (kBlack.find(c) != std::string_view::npos) return BLACK;
  if (kWhite.find(c) != std::string_view::npos) return WHITE;
  if (kEmpty.find(c) != std::string_view::npos) return EMPTY;
  return -1;
}

// Skips a side that has no move, so a pass that is due does not show in the result; callers that
// need it keep the named side themselves. BLACK and WHITE are 0 and 1, which makes 1 - mover the
// other side.
int NextTurn(const Grid& grid, int mover) {
  if (grid.mobility[mover] > 0) return mover;
  if (grid.mobility[1 - mover] > 0) return 1 - mover;
  return END_OF_GAME;
}

// The grid is filled square by square, so a refusal leaves it half done; GgfRead hands in its
// local game for that reason and puts "GGF: " before the error.
bool ReadBoard(std::string_view value, Grid& grid, int& toMove, std::string& error) {
  value = Trim(value);
  size_t at = 0;
  while (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
  if (at == 0) return error = "BO: no board size", false;
  if (value.substr(0, at) != "8") return error = "BO: only 8x8 boards are played", false;
  KVGridClear(grid);
  int discs = 0;
  for (int square = 0; square < 64; ++square) {
    while (at < value.size() && Space(value[at])) ++at;
    // The end of the text gives -1 just as an unknown character does, so both end in the same
    // refusal.
    const int content = at < value.size() ? SquareContent(value[at]) : -1;
    if (content < 0) return error = "BO: expected 64 squares", false;
    ++at;
    if (content == EMPTY) continue;
    KVGridPut(grid, static_cast<uint8_t>(square), content);
    ++discs;
  }
  while (at < value.size() && Space(value[at])) ++at;
  // With one square too few, the side's character has been taken as the 64th square and the lack
  // shows up here.
  const int side = at < value.size() ? SquareContent(value[at]) : -1;
  if (side != BLACK && side != WHITE) return error = "BO: no side to move after the squares", false;
  // A side was found at `at`, so at + 1 is at most the size and substr cannot throw.
  if (Trim(value.substr(at + 1)).size() != 0) return error = "BO: text after the side to move", false;
  // The ply counts the discs past the first four; fewer has no ply.
  if (discs < 4) return error = "BO: fewer than 4 discs", false;
  // 4 discs give ply 0 and a full board of 64 gives ply 60.
  grid.ply = static_cast<uint8_t>(discs - 4);
  // The two can differ: if BO names Black and only White can move, the turn is White while toMove
  // stays Black, whose pass is then read from the record or filled in by Play.
  grid.turn = NextTurn(grid, side);
  toMove = side;
  return true;
}

// The move part of a B[] or W[] value: a square, PASS, or NO_SQUARE.
uint8_t MoveSquare(std::string_view text) {
  text = Trim(text);
  if (SameLetters(text, "PA") || SameLetters(text, "PASS") || text == "--") return PASS;
  // Preset, so that the answer is NO_SQUARE if the parse stores nothing.
  uint8_t square = NO_SQUARE;
  if (text.size() != 2) return NO_SQUARE;
  // A string_view has no terminator, so the two characters are copied into a string that has one.
  const char both[3] = {text[0], text[1], '\0'};
  KVParseSquare(both, &square);
  return square;
}

// Gathers the digits that give the board size, leaving out those that follow an 'r': "8r20" leaves
// "8" and is accepted, "10" is refused. A type without a size passes, and letters other than 'a'
// and 'r' are ignored.
bool ReadType(std::string_view value, std::string& error) {
  std::string size;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == 'r') {  // random start with n discs: a normal game from its board
      while (i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '9') ++i;
    } else if (c >= '0' && c <= '9') {
      size += c;
    } else if (c == 'a') {
      return error = "TY: anti Othello is another game", false;
    }
  }
  if (!size.empty() && size != "8") return error = "TY: only 8x8 boards are played", false;
  return true;
}

struct Replay {
  Grid grid;
  int toMove;  // BLACK, WHITE, END_OF_GAME
};

// Checks one move, applies it and appends it to `moves`. A refusal can come after a left-out pass
// was already added, so a caller has to stop at the first false.
bool Play(Replay& replay, GgfMove move, std::vector<GgfMove>& moves, std::string_view shown, std::string& error) {
  const int colour = move.colour;
  if (replay.toMove == END_OF_GAME) return error = std::string(shown) + ": the game is over", false;
  // A file that leaves its passes out: the side to move has none, so it passed.
  if (colour != replay.toMove && GgfMayPass(replay.grid, replay.toMove)) {
    // The added pass has no eval or time. If White's move arrives while Black is to move and has
    // none, Black's pass goes in first and White's move is then judged as usual; a pass by White
    // would be refused, since White has a move here.
    moves.push_back({PASS, static_cast<uint8_t>(replay.toMove), std::nullopt, std::nullopt});
    replay.toMove = colour;
  }
  if (colour != replay.toMove)
    return error = std::string(shown) + ": " + (colour == BLACK ? "White" : "Black") + " is to move", false;
  if (move.square == PASS) {
    if (!GgfMayPass(replay.grid, colour))
      return error = std::string(shown) + ": a pass, but the side has a legal move", false;
    // A pass leaves the grid alone and only hands over the turn.
    replay.toMove = 1 - colour;
  } else {
    if (KVPlay(replay.grid, colour, move.square) != KV_OK)
      return error = std::string(shown) + ": not a legal move", false;
    // The opponent is next even when it has no move; grid.turn is asked only whether the game has
    // ended.
    replay.toMove = replay.grid.turn == END_OF_GAME ? END_OF_GAME : 1 - colour;
  }
  moves.push_back(move);
  return true;
}

// GgfRead takes these backslashes off again. Line breaks become spaces, since the record has to
// stay on one line.
void Escaped(std::string& out, std::string_view value) {
  for (const char c : value) {
    if (c == ']' || c == '\\') out += '\\';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
}

void Property(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += '[';
  Escaped(out, value);
  out += ']';
}

}  // namespace

void GgfClear(GgfGame& game) {
  game = GgfGame{};
  KVGridStart(game.start);
  game.toMove = BLACK;
}

bool GgfRead(std::string_view text, GgfGame& game, std::string& error, size_t* used) {
  size_t at = 0;
  const auto skipSpace = [&] {
    while (at < text.size() && Space(text[at])) ++at;
  };
  skipSpace();
  // A game of a match file may be numbered.
  const size_t number = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at > number) skipSpace();
  // At the end of the text substr gives fewer than two characters, so an empty text is refused
  // here too.
  if (text.substr(at, 2) != "(;") return error = "GGF: no \"(;\" at the start of the game", false;
  at += 2;

  GgfGame read;
  GgfClear(read);
  Replay replay{};
  bool board = false;
  // Each round takes one NAME[value] and ends the record at ";)". Names not handled below are
  // skipped together with their value.
  for (;;) {
    skipSpace();
    if (at >= text.size()) return error = "GGF: no \";)\" at the end of the game", false;
    if (text.substr(at, 2) == ";)") {
      at += 2;
      break;
    }
    const size_t nameStart = at;
    while (at < text.size() && text[at] >= 'A' && text[at] <= 'Z') ++at;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    if (name.empty() || at >= text.size() || text[at] != '[')
      return error = "GGF: expected a property NAME[value] at character " + std::to_string(nameStart + 1), false;
    ++at;
    std::string value;
    while (at < text.size() && text[at] != ']') {
      // A backslash is dropped only before ']' or another backslash: a\]b reads as a]b, while a\b
      // keeps its backslash.
      if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == ']' || text[at + 1] == '\\')) ++at;
      value += text[at++];
    }
    if (at >= text.size()) return error = "GGF: " + std::string(name) + "[ is not closed", false;
    ++at;

    if (name == "GM") {
      if (!SameLetters(Trim(value), "Othello")) return error = "GGF: " + Shown(name, value) + " is not Othello", false;
    } else if (name == "TY") {
      if (!ReadType(value, error)) return error = "GGF: " + error, false;
    } else if (name == "BO") {
      // Another board would replace the position under moves that were already replayed.
      if (board) return error = "GGF: a second BO", false;
      if (!ReadBoard(value, read.start, read.toMove, error)) return error = "GGF: " + error, false;
      // A side that BO names but that cannot move stays to move; the replay starts as over only
      // when neither side has a move.
      replay = {read.start, read.start.turn == END_OF_GAME ? END_OF_GAME : read.toMove};
      board = true;
    } else if (name == "B" || name == "W") {
      const std::string shown = Shown(name, value);
      if (!board) return error = "GGF: " + shown + " before the board (BO)", false;
      const std::string_view whole = value;
      // The value is the square, then optionally the eval and the time: "F5/1.5/12" gives 1.5 and
      // 12, "F5//12" a time alone. A number that cannot be read is left unset and does not refuse
      // the move.
      const size_t slash = whole.find('/');
      GgfMove move{MoveSquare(whole.substr(0, slash)), static_cast<uint8_t>(name == "B" ? BLACK : WHITE), std::nullopt,
                   std::nullopt};
      if (move.square == NO_SQUARE) return error = "GGF: " + shown + " is not a move", false;
      if (slash != std::string_view::npos) {
        const std::string_view rest = whole.substr(slash + 1);
        const size_t second = rest.find('/');
        move.eval = Number(rest.substr(0, second));
        if (second != std::string_view::npos) move.time = Number(rest.substr(second + 1));
      }
      if (!Play(replay, move, read.moves, shown, error)) return error = "GGF: " + error, false;
    } else if (name == "PB") {
      read.black = value;
    } else if (name == "PW") {
      read.white = value;
    } else if (name == "DT") {
      read.date = value;
    } else if (name == "PC") {
      read.place = value;
    } else if (name == "RE") {
      read.result = value;
    } else if (name == "TI") {
      read.clock = value;
    }
  }
  if (!board) return error = "GGF: no board (BO)", false;
  game = std::move(read);
  if (used != nullptr) *used = at;
  error.clear();
  return true;
}

std::string GgfWrite(const GgfGame& game) {
  std::string out = "(;";
  Property(out, "GM", "Othello");
  if (!game.place.empty()) Property(out, "PC", game.place);
  if (!game.date.empty()) Property(out, "DT", game.date);
  Property(out, "PB", game.black);
  Property(out, "PW", game.white);
  if (!game.result.empty()) Property(out, "RE", game.result);
  if (!game.clock.empty()) Property(out, "TI", game.clock);
  Property(out, "TY", "8");
  std::string board = "8 ";
  for (const uint8_t content : game.start.squares) board += content == BLACK ? '*' : content == WHITE ? 'O' : '-';
  // Writes the side the game names, not start.turn, so that a start where that side has to pass
  // reads back the same.
  board += game.toMove == WHITE ? " O" : " *";
  Property(out, "BO", board);
  for (const GgfMove& move : game.moves) {
    char square[3];
    std::string value = move.square == PASS ? "PA" : KVSquareText(move.square, square);
    // The eval's slash is written for a time alone as well, giving "F5//12"; with a single slash
    // the time would be read as the eval.
    if (move.eval || move.time) value += '/';
    if (move.eval) value += NumberText(*move.eval);
    if (move.time) value += '/' + NumberText(*move.time);
    Property(out, move.colour == BLACK ? "B" : "W", value);
  }
  return out + ";)";
}

GgfPosition GgfFinal(const GgfGame& game) {
  Replay replay{game.start, game.start.turn == END_OF_GAME ? END_OF_GAME : game.toMove};
  // Play needs a list to append to; this one is thrown away and the game's own moves stay as they
  // are.
  std::vector<GgfMove> moves;
  std::string error;
  for (const GgfMove& move : game.moves)
    if (!Play(replay, move, moves, "", error)) break;  // a read game always replays
  return {replay.grid, replay.toMove};
}

bool GgfMayPass(const Grid& grid, int colour) {
  // The colour indexes mobility below, so END_OF_GAME has to be answered first.
  if (colour != BLACK && colour != WHITE) return false;
  return grid.mobility[colour] == 0 && grid.mobility[1 - colour] > 0;
}

// With Black 40 and White 20 the 4 empty squares make it 44 to 20: 64 - 2 * 20 = 24, written
// "+24". With equal discs the empty squares go to nobody.
std::string GgfResultText(const Grid& finished) {
  const int black = finished.stones[BLACK], white = finished.stones[WHITE];
  if (black == white) return "0";
  // The empty squares go to the winner.
  const int margin = black > white ? 64 - 2 * white : 2 * black - 64;
  // A negative margin brings its own sign from to_string.
  std::string text = margin > 0 ? "+" : "";
  return text += std::to_string(margin);
}

bool GgfParseClock(std::string_view text, GgfClock& clock) {
  // These values stand for parts that are absent: "5:00" gives 300, 0 and 120, while "5:00//30"
  // gives 300, 0 and 30.
  GgfClock read{0, 0, 120};
  double* parts[3] = {&read.main, &read.increment, &read.grace};
  for (int part = 0; part < 3 && !text.empty(); ++part) {
    const size_t slash = text.find('/');
    std::string_view field = Trim(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (field.empty()) {
      *parts[part] = 0;
      continue;
    }
    // [[days.]hours:]minutes:seconds; a bare number is seconds.
    double seconds = 0, days = 0;
    // A dot means days only when it stands before the first colon: "1.02:30:00" is 86400 + 9000 =
    // 95400 seconds, while in "0:12.5" it belongs to the seconds.
    if (const size_t dot = field.find('.');
        dot != std::string_view::npos && field.find(':') != std::string_view::npos && dot < field.find(':')) {
      const auto d = Number(field.substr(0, dot));
      if (!d) return false;
      days = *d;
      field = field.substr(dot + 1);
    }
    while (!field.empty()) {
      const size_t colon = field.find(':');
      const auto value = Number(field.substr(0, colon));
      if (!value || *value < 0) return false;
      // Each further field makes what came before 60 times as large: "1:30:00" runs through 1, 90
      // and 5400.
      seconds = seconds * 60 + *value;
      field = colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
    }
    *parts[part] = days * 86400 + seconds;
  }
  // Text still left after three parts is a fourth part. The caller's clock is written only after
  // this check.
  if (!text.empty()) return false;
  clock = read;
  return true;
}

std::string GgfDateNow() {
  const std::time_t now = std::time(nullptr);
  char buffer[64];
  const std::tm* utc = std::gmtime(&now);
  // An empty text stands for failure, and GgfWrite leaves DT out when the date is empty.
  if (utc == nullptr || std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S GMT", utc) == 0) return "";
  return buffer;
}
