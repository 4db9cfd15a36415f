#include "nboard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "Kvchrono.h"
#include "clock.h"
#include "nboard_queue.h"
#include "notation.h"
#include "session_ggf.h"

namespace {

// Messages and notes come from two threads; each is written whole under it.
std::mutex gWriting;

void Send(NboardEngine& engine, const std::string& message) {
  engine.output += message;
  engine.output += '\n';
  if (engine.out != nullptr) {
    const std::lock_guard lock(gWriting);
    std::fwrite(message.data(), 1, message.size(), engine.out);  // whole, a null byte of a ping's text too
    std::fputc('\n', engine.out);
    std::fflush(engine.out);
  }
}

void Note(NboardEngine& engine, std::string_view text) {
  if (engine.log == nullptr) return;
  const std::lock_guard lock(gWriting);
  std::fprintf(engine.log, "othello-nboard: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(engine.log);
}

// A refusal the GUI shows too: it reads standard error as its input and drops
// the lines it does not know.
void Refuse(NboardEngine& engine, const std::string& text) {
  Note(engine, text);
  Send(engine, "status " + text);
}

// Whether go, hint and move have no position to work on; then the command says so.
bool NoPosition(NboardEngine& engine, const char* command) {
  if (engine.refused.empty()) return false;
  Refuse(engine, std::string(command) + ": no position, the last set game was refused (" + engine.refused + ")");
  return true;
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
  // A value that rounds to zero is written without a sign.
  const double scale = std::pow(10.0, decimals);
  if (std::round(value * scale) == 0) value = 0;
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string SquareText(uint8_t square) {
  char text[3];
  return square == PASS ? "PA" : KVSquareText(square, text);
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
  if (!Integer(Word(rest), depth) || depth < 1) return Refuse(engine, "set depth: not a depth");
  // The row searches keep 16 rows per node; the endgame ply stays as shipped.
  const int used = std::clamp(depth, 1, KV_MAX_DEPTH);
  if (used != depth)
    Refuse(engine, "set depth " + std::to_string(depth) + ": searching " + std::to_string(used) + " plies deep");
  engine.game.settings.depth = used;
  SessionApplySettings(engine.game);
}

void SetGameCommand(NboardEngine& engine, std::string_view rest) {
  GgfGame record;
  std::string error;
  if (!GgfRead(rest, record, error)) {
    engine.refused = error;
  } else if (const char* why = SetGame(engine, record)) {
    engine.refused = why;
  } else {
    engine.refused.clear();
    return;
  }
  Refuse(engine, "set game refused: " + engine.refused);
}

void SetContempt(NboardEngine& engine, std::string_view rest) {
  // Accepted and not used: the engine plays for the best margin.
  int contempt = 0;
  if (!Integer(Word(rest), contempt)) return Note(engine, "set contempt: not a number");
}

void Move(NboardEngine& engine, std::string_view rest) {
  GameSession& game = engine.game;
  if (NoPosition(engine, "move")) return;
  const std::string_view text = Word(rest);
  const size_t slash = text.find('/');
  const std::string_view square = text.substr(0, slash);
  const int mover = NboardToMove(engine);
  if (mover == END_OF_GAME) return Refuse(engine, "move: the game is over");
  uint8_t played = NO_SQUARE;
  if (square.size() == 2 && (square[0] == 'P' || square[0] == 'p') && (square[1] == 'A' || square[1] == 'a')) {
    played = PASS;
  } else if (square.size() == 2) {
    const char both[3] = {square[0], square[1], '\0'};
    KVParseSquare(both, &played);
  }
  if (played == NO_SQUARE) return Refuse(engine, "move: not a move: " + std::string(text));
  if (played == PASS && !GgfMayPass(game.grid, mover))
    return Refuse(engine, "move: PA, but the side to move has a legal move");
  if (played == PASS && engine.passOwed) {
    engine.passOwed = false;  // the session holds it already
    return;
  }
  if (const char* why = SessionPlay(game, mover, played))
    return Refuse(engine, "move " + std::string(text) + ": " + why);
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

bool Raised(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

void Go(NboardEngine& engine, std::string_view) {
  GameSession& game = engine.game;
  if (NoPosition(engine, "go")) return;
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
    move = SessionThinkTimed(game, ClockBudget(game.grid, clock), game.settings.depth, ReportDepth,
                             reinterpret_cast<uintptr_t>(&engine), engine.stopGo);
  } else {
    Send(engine, "status thinking at depth " + std::to_string(game.settings.depth));
    Limits limits = SessionLimits(game);
    limits.stop = engine.stopGo;
    move = SessionThink(game, limits);
  }
  const double seconds = KVChronoElapsed(chrono) / 1000.0;
  // A later command supersedes this go: its move would be taken for an answer
  // about the position that command brings.
  if (Raised(engine.stopGo)) {
    Note(engine, "go: stopped by the next command");
    return Send(engine, "status");
  }
  if (move.square >= 64 || !KVIsLegal(game.grid, mover, move.square)) {
    Note(engine, "go: the engine found no move");
    return Send(engine, "status");
  }
  Send(engine, "nodestats " + std::to_string(game.last.nodes) + " " + Fixed(seconds, 3));
  // A forced move is played without a search: it has no value to show.
  if (game.last.kind == ResultKind::Forced) return Send(engine, "=== " + SquareText(move.square));
  Send(engine, "=== " + SquareText(move.square) + "/" + Fixed(move.value, 2) + "/" + Fixed(seconds, 2));
}

// The move and the best line found below it, up to the first pass.
std::string LineText(const MoveValue& value) {
  std::string text = SquareText(value.move);
  for (size_t i = 1; i < value.line.size() && value.line[i] < 64; ++i)
    text.append("-").append(SquareText(value.line[i]));
  return text;
}

// The depth as the GUI reads it: plies, 100%W for a win-loss-draw solve, 100% for an exact one.
std::string DepthText(const MoveValue& value) {
  if (value.kind == ResultKind::SolvedExact) return "100%";
  if (value.kind == ResultKind::SolvedWinLossDraw) return "100%W";
  return std::to_string(value.depth);
}

// "search PV EVAL 0 DEPTH": the line, its value for the side to move, no game count.
std::string SearchLine(const std::string& line, double discs, const std::string& depth) {
  std::string text = "search ";
  text.append(line).append(" ").append(Fixed(discs, 2)).append(" 0 ").append(depth);
  return text;
}

// What a finished depth of a hint reached, for its status line (a move that
// ends the game is solved at every depth).
std::string StepText(const std::vector<MoveValue>& best) {
  bool drawn = false;
  for (const MoveValue& value : best) {
    if (value.kind == ResultKind::Searched) return "depth " + std::to_string(value.depth);
    drawn = drawn || value.kind == ResultKind::SolvedWinLossDraw;
  }
  return drawn ? "win-loss-draw solved" : "solved";
}

// The values deepen one depth at a time, each finished depth's lines sent as
// it comes; a later command stops it, and what was sent stays true.
void Hint(NboardEngine& engine, std::string_view rest) {
  GameSession& game = engine.game;
  int count = 0;
  if (!Integer(Word(rest), count) || count < 1) {
    Note(engine, "hint: not a number of moves");
    count = 1;
  }
  if (NoPosition(engine, "hint")) return;
  const int mover = NboardToMove(engine);
  if (mover == END_OF_GAME) return Send(engine, "status the game is over");
  Limits limits = SessionLimits(game);
  limits.stop = engine.stopHint;
  const bool passes = mover != game.grid.turn;  // the values are then the other side's
  Chrono chrono{};
  KVChronoStart(chrono, 1);
  auto onDepth = [&](const std::vector<MoveValue>& best) {
    if (passes) {
      Send(engine, SearchLine("PA-" + LineText(best.front()), -best.front().value, DepthText(best.front())));
    } else {
      for (const MoveValue& value : best) Send(engine, SearchLine(LineText(value), value.value, DepthText(value)));
    }
    Send(engine, "status hint " + StepText(best) + " (" + Fixed(KVChronoElapsed(chrono) / 1000.0, 2) + " s)");
  };
  game.engine->ValueMoves(game.grid, limits, passes ? 1 : count, onDepth);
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
  NboardStop stop;  // what it stops when it comes while the engine thinks
};

constexpr std::array kCommands = {
    Command{"nboard", Nboard, NboardStop::None},
    Command{"set depth", SetDepth, NboardStop::All},
    Command{"set game", SetGameCommand, NboardStop::All},
    Command{"set contempt", SetContempt, NboardStop::None},
    Command{"move", Move, NboardStop::All},
    Command{"go", Go, NboardStop::All},
    Command{"hint", Hint, NboardStop::All},
    // The GUI drops a hint's lines once it has pinged again; a go runs on to its
    // move, which the protocol answers before the pong.
    Command{"ping", Ping, NboardStop::Hint},
    Command{"learn", Learn, NboardStop::None},
    Command{"analyze", Analyze, NboardStop::None},
    Command{"quit", Quit, NboardStop::Quit},
};

// The line's command, with `rest` the text after its words; null for none.
const Command* Find(std::string_view line, std::string_view& rest) {
  rest = Trim(line);
  if (rest.empty()) return nullptr;
  const std::string_view first = Word(rest);
  std::string_view afterSecond = rest;
  const std::string_view second = Word(afterSecond);
  for (const Command& command : kCommands) {
    const size_t space = command.name.find(' ');
    if (space == std::string_view::npos) {
      if (command.name == first) return &command;
    } else if (command.name.substr(0, space) == first && command.name.substr(space + 1) == second) {
      rest = afterSecond;
      return &command;
    }
  }
  return nullptr;
}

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
  engine.refused.clear();
  engine.out = nullptr;
  engine.log = nullptr;
  engine.output.clear();
  engine.quit = false;
  engine.stopHint = nullptr;
  engine.stopGo = nullptr;
  NewGame(engine);
}

void NboardAnswer(NboardEngine& engine, std::string_view line) {
  engine.output.clear();
  std::string_view rest;
  if (const Command* command = Find(line, rest)) return command->handler(engine, rest);
  if (Trim(line).empty()) return;
  const std::string_view shown = line.substr(0, 40);
  Note(engine, "ignored: " + std::string(shown) + (line.size() > 40 ? "..." : ""));
}

int NboardServe(NboardEngine& engine, FILE* in) {
  NboardQueue queue(NBOARD_QUEUE_MAX);
  engine.stopHint = &queue.StopHint();
  engine.stopGo = &queue.StopGo();
  Send(engine, "status ready");
  std::thread answering([&] {
    while (const std::optional<std::string> line = queue.Pop()) NboardAnswer(engine, *line);
  });
  std::string line;
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    line.clear();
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
    std::string_view rest;
    const Command* command = Find(line, rest);
    const NboardStop stop = command != nullptr ? command->stop : NboardStop::None;
    queue.Push(line, stop);
    if (stop == NboardStop::Quit) break;
  }
  queue.Finish();
  answering.join();
  engine.stopHint = engine.stopGo = nullptr;
  return 0;
}
