// The NBoard command reader: arbitrary bytes as a GUI's lines, answered one by
// one. Every message is one of the protocol's, every move it names is playable,
// and the board always equals the replay of the history from the session's
// start. Depth and clocks are kept small so an input full of go and hint stays
// fast. Then the same lines as a stream, read while the engine answers, so that
// later lines stop hints and goes at any point: stopping plays nothing, so the
// game and the pongs are those of the answers one by one.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "libinit.h"
#include "nboard.h"
#include "solver.h"

namespace {

NboardEngine gEngine;  // far too large for the stack

void KeepShallow(NboardEngine& engine) {
  GameSession& game = engine.game;
  if (engine.clocked && engine.clock.main + engine.clock.increment > 0.05) {
    engine.clock.main = 0.02;
    engine.clock.increment = 0;
  }
  if (game.settings.depth <= 2 && game.settings.endgamePly >= 54) return;
  game.settings.depth = std::min(game.settings.depth, 2);
  game.settings.endgamePly = std::max(game.settings.endgamePly, 54);
  SessionApplySettings(game);
}

bool Init() {
  KVLibInit();
  SessionInit(gEngine.game);
  gEngine.game.engine->PrepareSolver(1 << 16);
  return true;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The messages of a text, each ended by its line feed.
std::vector<std::string> Messages(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    if (end == std::string::npos) std::abort();  // every message ends its line
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void CheckForm(const std::string& line) {
  if (!StartsWith(line, "set myname ") && !StartsWith(line, "pong ") && !StartsWith(line, "status") &&
      !StartsWith(line, "nodestats ") && !StartsWith(line, "=== ") && !StartsWith(line, "search ") && line != "learned")
    std::abort();
}

// The messages whatever a think does: pongs, names, learned.
bool Steady(const std::string& line) {
  return StartsWith(line, "pong ") || StartsWith(line, "set myname ") || line == "learned";
}

void CheckOutput(const NboardEngine& engine, const Grid& before, int mover) {
  for (const std::string& line : Messages(engine.output)) {
    CheckForm(line);
    if (!StartsWith(line, "=== ") && !StartsWith(line, "search ")) continue;
    const std::string move = line.substr(StartsWith(line, "=== ") ? 4 : 7, 2);
    if (move == "PA") {
      if (before.mobility[mover] != 0) std::abort();
      continue;
    }
    if (move.size() != 2) std::abort();
    const unsigned square = static_cast<unsigned>((move[1] - '1') * 8 + (move[0] - 'A'));
    if (square >= 64 || !KVIsLegal(before, mover, square)) std::abort();
  }
}

void CheckBoard(const GameSession& game) {
  Grid replay = game.start;
  for (const SessionTurn& turn : game.history)
    if (turn.square != PASS && KVPlay(replay, turn.colour, turn.square) != KV_OK) std::abort();
  for (int s = 0; s < 64; ++s)
    if (replay.squares[s] != game.grid.squares[s]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  const std::string text = InputText(data, size);
  NboardInit(gEngine);
  gEngine.game.settings.depth = 2;
  gEngine.game.settings.endgamePly = 54;
  SessionApplySettings(gEngine.game);
  size_t at = 0;
  // The first lines again as a stream, with the game and the steady messages
  // they gave; a full queue would hold back a line that stops a think.
  std::string stream;
  std::vector<std::string> steady;
  Grid answered = gEngine.game.grid;
  size_t turns = 0;
  for (size_t lines = 0; at < text.size() && !gEngine.quit; ++lines) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const Grid before = gEngine.game.grid;
    const int mover = NboardToMove(gEngine);
    NboardAnswer(gEngine, line);
    CheckOutput(gEngine, before, mover);
    if (lines < NBOARD_QUEUE_MAX / 2) {
      stream += line + "\n";
      for (const std::string& message : Messages(gEngine.output))
        if (Steady(message)) steady.push_back(message);
      answered = gEngine.game.grid;
      turns = gEngine.game.history.size();
    }
    KeepShallow(gEngine);
    CheckBoard(gEngine.game);
  }
  if (stream.empty()) return 0;

  // The stream: a quit at its end stops whatever still thinks, at any depth.
  NboardInit(gEngine);
  gEngine.game.settings.depth = 2;
  gEngine.game.settings.endgamePly = 54;
  SessionApplySettings(gEngine.game);
  stream += "quit\n";
  FILE* in = fmemopen(stream.data(), stream.size(), "rb");
  FILE* out = std::tmpfile();
  if (in == nullptr || out == nullptr) std::abort();
  gEngine.out = out;
  NboardServe(gEngine, in);
  std::fclose(in);
  std::string written;
  std::rewind(out);
  for (int c = std::getc(out); c != EOF; c = std::getc(out)) written += static_cast<char>(c);
  std::fclose(out);
  gEngine.out = nullptr;
  std::vector<std::string> served;
  for (const std::string& message : Messages(written)) {
    CheckForm(message);
    if (Steady(message)) served.push_back(message);
  }
  if (served != steady) std::abort();
  CheckBoard(gEngine.game);
  if (gEngine.game.history.size() != turns) std::abort();
  for (int s = 0; s < 64; ++s)
    if (answered.squares[s] != gEngine.game.grid.squares[s]) std::abort();
  return 0;
}
