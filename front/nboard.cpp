#include "nboard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "Kvchrono.h"
#include "clock.h"
#include "notation.h"
#include "session_ggf.h"

namespace {

void Send(NboardEngine& engine, const std::string& message) {
  engine.output += message;
  engine.output += '\n';
  if (engine.out != nullptr) {
    std::fputs(message.c_str(), engine.out);
    std::fputc('\n', engine.out);
    std::fflush(engine.out);
  }
}

void Note(NboardEngine& engine, std::string_view text) {
  if (engine.log == nullptr) return;
  std::fprintf(engine.log, "othello-nboard: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(engine.log);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The first word of `text`, and `text` after it.
std::string_view Word(std::string_view& text) {
  text = Trim(text);
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view word = text.substr(0, end);
  text = Trim(text.substr(end));
  return word;
}

bool Integer(std::string_view text, int& out) {
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && next == text.data() + text.size();
}

std::string Fixed(double value, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string SquareText(uint8_t square) {
  char text[3];
  return square == PASS ? "PA" : KVSquareText(square, text);
}

// The values of the legal moves of the side to move, best first, each with its
// line below: every move searched with the full window one ply less deep than
// the settings, or in the endgame solved exactly.
std::vector<MoveValue> MoveValues(GameSession& game, bool& exact) {
  const Limits limits = SessionLimits(game);
  exact = SolverAnswers(game.grid, limits);
  return game.engine->ValueMoves(game.grid, limits, 0);
}

// 1. The game.

void NewGame(NboardEngine& engine) {
  SessionNewGame(engine.game);
  engine.passOwed = false;
  engine.clocked = false;
  engine.used[0] = engine.used[1] = 0;
  engine.moves[0] = engine.moves[1] = 0;
}

void CountTime(NboardEngine& engine, int colour, bool move, const std::optional<double>& seconds) {
  if (move) ++engine.moves[colour];
  if (seconds && *seconds > 0 && std::isfinite(*seconds)) engine.used[colour] += *seconds;
}

// Plays a whole record over the session; nothing changes when it does not replay.
const char* SetGame(NboardEngine& engine, const GgfGame& record) {
  if (const char* why = SessionFromGgf(engine.game, record)) return why;
  // A pass the set-up made that the record does not hold: the GUI still sends it.
  engine.passOwed = engine.game.history.size() > record.moves.size();
  engine.used[0] = engine.used[1] = 0;
  engine.moves[0] = engine.moves[1] = 0;
  for (const GgfMove& move : record.moves) CountTime(engine, move.colour, move.square != PASS, move.time);
  engine.clocked = !record.clock.empty() && GgfParseClock(record.clock, engine.clock) &&
                   engine.clock.main + engine.clock.increment > 0;
  return nullptr;
}

// 2. Handlers: the rest of the line after the command's words.

void Nboard(NboardEngine& engine, std::string_view rest) {
  int version = 0;
  if (!Integer(Word(rest), version) || version != 2) Note(engine, "protocol version 2 is spoken");
  Send(engine, "set myname " + engine.name);
}

void SetDepth(NboardEngine& engine, std::string_view rest) {
  int depth = 0;
  if (!Integer(Word(rest), depth) || depth < 1) return Note(engine, "set depth: not a depth");
  // The row searches keep 16 rows per node; the endgame ply stays as shipped.
  const int used = std::clamp(depth, 1, KV_MAX_DEPTH);
  if (used != depth) Note(engine, "set depth: searching " + std::to_string(used) + " plies deep");
  engine.game.settings.depth = used;
  SessionApplySettings(engine.game);
}

void SetGameCommand(NboardEngine& engine, std::string_view rest) {
  GgfGame record;
  std::string error;
  if (!GgfRead(rest, record, error)) return Note(engine, "set game: " + error);
  if (const char* why = SetGame(engine, record)) return Note(engine, std::string("set game: ") + why);
}

void SetContempt(NboardEngine& engine, std::string_view rest) {
  // Accepted and not used: the engine plays for the best margin.
  int contempt = 0;
  if (!Integer(Word(rest), contempt)) return Note(engine, "set contempt: not a number");
}

void Move(NboardEngine& engine, std::string_view rest) {
  GameSession& game = engine.game;
  const std::string_view text = Word(rest);
  const size_t slash = text.find('/');
  const std::string_view square = text.substr(0, slash);
  const int mover = NboardToMove(engine);
  if (mover == END_OF_GAME) return Note(engine, "move: the game is over");
  uint8_t played = NO_SQUARE;
  if (square.size() == 2 && (square[0] == 'P' || square[0] == 'p') && (square[1] == 'A' || square[1] == 'a')) {
    played = PASS;
  } else if (square.size() == 2) {
    const char both[3] = {square[0], square[1], '\0'};
    KVParseSquare(both, &played);
  }
  if (played == NO_SQUARE) return Note(engine, "move: not a move: " + std::string(text));
  if (played == PASS && !GgfMayPass(game.grid, mover))
    return Note(engine, "move: PA, but the side to move has a legal move");
  if (played == PASS && engine.passOwed) {
    engine.passOwed = false;  // the session holds it already
    return;
  }
  if (const char* why = SessionPlay(game, mover, played)) return Note(engine, "move " + std::string(text) + ": " + why);
  // The time after the second slash, for the clock.
  std::optional<double> seconds;
  if (slash != std::string_view::npos) {
    const std::string_view after = text.substr(slash + 1);
    if (const size_t second = after.find('/'); second != std::string_view::npos) {
      double value = 0;
      const std::string_view field = after.substr(second + 1);
      const auto [next, error] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (error == std::errc() && next == field.data() + field.size()) seconds = value;
    }
  }
  CountTime(engine, mover, played != PASS, seconds);
}

void ReportDepth(int depth, SessionMove move, int64_t elapsedMs, uintptr_t data) {
  NboardEngine& engine = *reinterpret_cast<NboardEngine*>(data);
  Send(engine, "status depth " + std::to_string(depth) + ": " + SquareText(move.square) + " " + Fixed(move.value, 2) +
                   " (" + Fixed(elapsedMs / 1000.0, 1) + " s)");
}

void Go(NboardEngine& engine, std::string_view) {
  GameSession& game = engine.game;
  const int mover = NboardToMove(engine);
  if (mover == END_OF_GAME) {
    Note(engine, "go: the game is over");
    return Send(engine, "status the game is over");
  }
  if (mover != game.grid.turn) return Send(engine, "=== PA");
  Chrono chrono{};
  KVChronoStart(chrono, 1);
  SessionMove move{};
  if (engine.clocked) {
    const double left = engine.clock.main + engine.clock.increment * engine.moves[mover] - engine.used[mover];
    const ThinkClock clock{static_cast<int64_t>(std::max(0.0, left) * 1000.0), 0};
    Send(engine, "status thinking within " + Fixed(std::max(0.0, left), 1) + " s");
    move = SessionThinkTimed(game, clock, game.settings.depth, ReportDepth,
                             reinterpret_cast<uintptr_t>(&engine));
  } else {
    Send(engine, game.moveMs > 0 ? "status thinking within " + Fixed(game.moveMs / 1000.0, 1) + " s"
                                 : "status thinking at depth " + std::to_string(game.settings.depth));
    move = SessionThinkUnclocked(game, ReportDepth, reinterpret_cast<uintptr_t>(&engine));
  }
  const double seconds = KVChronoElapsed(chrono) / 1000.0;
  if (move.square >= 64 || !KVIsLegal(game.grid, mover, move.square)) {
    Note(engine, "go: the engine found no move");
    return Send(engine, "status");
  }
  Send(engine, "nodestats " + std::to_string(game.last.nodes) + " " + Fixed(seconds, 3));
  // A forced move is played without a search: it has no value to show.
  if (game.last.kind == ResultKind::Forced) return Send(engine, "=== " + SquareText(move.square));
  Send(engine, "=== " + SquareText(move.square) + "/" + Fixed(move.value, 2) + "/" + Fixed(seconds, 2));
}

// "search PV EVAL 0 DEPTH": the line, its value for the side to move, no game count.
std::string SearchLine(const std::string& line, double discs, const std::string& depth) {
  std::string text = "search ";
  text.append(line).append(" ").append(Fixed(discs, 2)).append(" 0 ").append(depth);
  return text;
}

void Hint(NboardEngine& engine, std::string_view rest) {
  GameSession& game = engine.game;
  int count = 0;
  if (!Integer(Word(rest), count) || count < 1) {
    Note(engine, "hint: not a number of moves");
    count = 1;
  }
  const int mover = NboardToMove(engine);
  if (mover == END_OF_GAME) return Send(engine, "status the game is over");
  Send(engine, "status hint at depth " + std::to_string(game.settings.depth));
  bool exact = false;
  const std::vector<MoveValue> values = MoveValues(game, exact);  // of the side that can move
  const std::string depth = exact ? "100%" : std::to_string(game.settings.depth);
  if (mover != game.grid.turn) {
    // The side to move must pass: its one move, valued from its side.
    const MoveValue& best = values.front();
    Send(engine, SearchLine("PA-" + SquareText(best.move), -best.value, depth));
  } else {
    for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i) {
      const MoveValue& value = values[static_cast<size_t>(i)];
      std::string line = SquareText(value.move);
      // The best reply, unless a pass comes in between.
      if (value.line.size() > 1 && value.line[1] < 64) line.append("-").append(SquareText(value.line[1]));
      Send(engine, SearchLine(line, value.value, depth));
    }
  }
  Send(engine, "status");
}

void Ping(NboardEngine& engine, std::string_view rest) {
  const std::string_view number = Word(rest);
  if (number.empty()) return Note(engine, "ping: no number");
  Send(engine, "pong " + std::string(number));
}
void Learn(NboardEngine& engine, std::string_view) { Send(engine, "learned"); }
void Analyze(NboardEngine& engine, std::string_view) { Send(engine, "status analysis is not supported"); }
void Quit(NboardEngine& engine, std::string_view) { engine.quit = true; }

struct Command {
  std::string_view name;  // "set depth": a command word and its first argument
  void (*handler)(NboardEngine& engine, std::string_view rest);
};

constexpr std::array kCommands = {
    Command{"nboard", Nboard},
    Command{"set depth", SetDepth},
    Command{"set game", SetGameCommand},
    Command{"set contempt", SetContempt},
    Command{"move", Move},
    Command{"go", Go},
    Command{"hint", Hint},
    Command{"ping", Ping},
    Command{"learn", Learn},
    Command{"analyze", Analyze},
    Command{"quit", Quit},
};

}  // namespace

int NboardToMove(const NboardEngine& engine) {
  const GameSession& game = engine.game;
  if (SessionOver(game)) return END_OF_GAME;
  if (engine.passOwed) return game.history.front().colour;
  if (game.history.empty()) return game.grid.turn;
  return 1 - game.history.back().colour;
}

void NboardInit(NboardEngine& engine) {
  engine.name = "othello";
  engine.clock = {0, 0, 120};
  engine.out = nullptr;
  engine.log = nullptr;
  engine.output.clear();
  engine.quit = false;
  NewGame(engine);
}

void NboardAnswer(NboardEngine& engine, std::string_view line) {
  engine.output.clear();
  std::string_view rest = Trim(line);
  if (rest.empty()) return;
  const std::string_view first = Word(rest);
  std::string_view afterSecond = rest;
  const std::string_view second = Word(afterSecond);
  for (const Command& command : kCommands) {
    const size_t space = command.name.find(' ');
    if (space == std::string_view::npos) {
      if (command.name == first) return command.handler(engine, rest);
    } else if (command.name.substr(0, space) == first && command.name.substr(space + 1) == second) {
      return command.handler(engine, afterSecond);
    }
  }
  const std::string_view shown = line.substr(0, 40);
  Note(engine, "ignored: " + std::string(shown) + (line.size() > 40 ? "..." : ""));
}

int NboardServe(NboardEngine& engine, FILE* in) {
  std::string line;
  while (!engine.quit) {
    line.clear();
    int c = std::getc(in);
    if (c == EOF) break;
    bool tooLong = false;
    while (c != EOF && c != '\n') {
      if (line.size() < NBOARD_LINE_MAX)
        line += static_cast<char>(c);
      else
        tooLong = true;
      c = std::getc(in);
    }
    if (tooLong) {
      Note(engine, "ignored: a line longer than 1 MiB");
      continue;
    }
    NboardAnswer(engine, line);
  }
  return 0;
}
