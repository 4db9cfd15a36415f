// The NBoard command reader: arbitrary bytes as a GUI's lines, answered one by
// one. Every message is one of the protocol's, every move it names is playable,
// and the board always equals the replay of the history from the session's
// start. Depth and clocks are kept small so an input full of go and hint stays fast.
#include <algorithm>
#include <cstdlib>
#include <string>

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

void CheckOutput(const NboardEngine& engine, const Grid& before, int mover) {
  size_t at = 0;
  const std::string& out = engine.output;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    if (end == std::string::npos) std::abort();  // every message ends its line
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (!StartsWith(line, "set myname ") && !StartsWith(line, "pong ") && !StartsWith(line, "status") &&
        !StartsWith(line, "nodestats ") && !StartsWith(line, "=== ") && !StartsWith(line, "search ") &&
        line != "learned")
      std::abort();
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
  while (at < text.size() && !gEngine.quit) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const Grid before = gEngine.game.grid;
    const int mover = NboardToMove(gEngine);
    NboardAnswer(gEngine, line);
    CheckOutput(gEngine, before, mover);
    KeepShallow(gEngine);
    CheckBoard(gEngine.game);
  }
  return 0;
}
