// One game from the start position to the end. Passes need no handling here:
// after a move the Grid already names the colour that moves next.
#include "game.h"

#include <cstring>

#include "display.h"
#include "engine.h"
#include "errors.h"
#include "grid_score.h"
#include "notation.h"
#include "numeric.h"
#include "report.h"
#include "session.h"

// Build-time setting of engine-versus-engine builds: the first plies are read
// as a person's lines, so runs can start from varied openings.
#ifndef OTHELLO_OPENING_PLIES
#define OTHELLO_OPENING_PLIES 0
#endif

namespace {
FILE* gHumanInput = nullptr;

FILE* humanInput() { return gHumanInput != nullptr ? gHumanInput : stdin; }

// One read of at most 127 characters, line feed included. A carriage return
// right before the line feed is dropped, as a Windows console does. End of
// input mid-game is fatal: a stale buffer is never judged again.
void readLine(char* line, int size) {
  std::memset(line, 0, static_cast<size_t>(size));
  if (std::fgets(line, size, humanInput()) == nullptr) KVFatal(1, "end of input before the end of the game\n");
  const size_t length = std::strlen(line);
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  }
}

// Whether the engine makes the move: in the opening plies the person's lines do.
bool engineMoves(const Match& match, const Grid& grid, int turn) {
#if OTHELLO_OPENING_PLIES > 0
  if (grid.ply < OTHELLO_OPENING_PLIES) return false;
#else
  (void)grid;
#endif
  return IsEngine(match, turn);
}
}  // namespace

void SetHumanInput(FILE* stream) { gHumanInput = stream; }

int PlayGame(Match& match, GameRecord& record, Grid& grid) {
  // The game runs on a session; the caller's records hold its end.
  GameSession game;
  SessionNewGame(game);
  int turn = game.grid.turn;
  while (turn != END_OF_GAME) {
    if (match.display == 1) KVGridShow(game.grid);
    const bool engine = engineMoves(match, game.grid, turn);
    if (engine) KVTrace(1, "     %.2f as grid evaluation\n", Engine(match.players[turn]).Evaluation(game.grid));

    Engine player(match.players[turn]);
    const uint8_t square = engine ? EngineMove(game.record, game.grid, match)
                                  : HumanMove(game.record, game.grid, match);
    char text[3];
    if (SessionPlay(game, turn, square, engine ? &player : nullptr) != nullptr)
      KVFatal(1, "bad move %s... internal error?\n,", KVSquareText(square, text));
    KVTrace(2, "%s played ", KVColourName(turn));
    KVTrace(5, "%s\n", KVSquareText(square, text));
    turn = game.grid.turn;
  }
  record = game.record;
  grid = game.grid;
  if (match.display == 1 || match.display == 2) KVGridShow(grid);
  KVTrace(2, "final score: ");
  KVTrace(6, "%d/%d\n", KVTruncInt(KVGridScore(grid, BLACK, FINAL_STONES, nullptr)),
          KVTruncInt(KVGridScore(grid, WHITE, FINAL_STONES, nullptr)));
  return 0;
}

uint8_t EngineMove(GameRecord& record, Grid& grid, Match& match) {
  // The colour's player on the process-wide solver, without a limit.
  Engine engine(match.players[grid.turn]);
  const Result result = engine.Think(grid, engine.DefaultLimits(), &record);
  int leaf, node, elapsed;
  char* text = KVThinkReport(grid, engine.Context(), nullptr, &leaf, &node, &elapsed);
  const double seconds = (elapsed < 1 ? 1 : elapsed) * 0.001;
  KVTrace(2, "     %d (g/s)  %d (l/s)\n", KVTruncInt(node / seconds), KVTruncInt(leaf / seconds));
  if (text != nullptr) {
    KVTrace(2, "     %s\n", text);
    KVFree(text);
  }
  return result.move;
}

uint8_t HumanMove(GameRecord& record, Grid& grid, Match& match) {
  const int colour = grid.turn;
  const int engine = 1 - colour;
  char line[128];
  KVTrace(1, "Chose a move: ");
  for (;;) {
    // The opposing engine analyses the person's candidate moves before each
    // line is read; nothing runs while the person types.
    if (match.analyse != 0 && IsEngine(match, engine)) {
      const float reached = Engine(match.players[engine]).Analyse(grid, record, 333);
      KVTrace(1, "\nI've reached depth %f\n", reached);
    }
    readLine(line, sizeof line);
    if (std::strlen(line) < 2) break;
    uint8_t square;
    if (KVParseSquare(line, &square) == KV_OK && KVIsLegal(grid, colour, square)) return square;
    KVTrace(1, "Not a legal move: %s\n", line);
  }
  const uint8_t square = KVRandomMove(grid);
  KVSquareText(square, line);
  KVTrace(1, "Ok choosing a random move:%s\n", line);
  return square;
}
