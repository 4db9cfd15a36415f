// One game from the start position to the end. Passes need no handling here:
// after a move the Grid already names the colour that moves next.
#include "game.h"

#include <cstring>

#include "analyse.h"
#include "display.h"
#include "errors.h"
#include "evaluate.h"
#include "grid_score.h"
#include "notation.h"
#include "numeric.h"
#include "patterns.h"
#include "report.h"
#include "think.h"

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
  KVRecordClear(record);
  KVGridStart(grid);
  int turn = grid.turn;
  while (turn != END_OF_GAME) {
    if (match.display == 1) KVGridShow(grid);
    if (engineMoves(match, grid, turn)) {
      ThinkContext& context = match.players[turn];
      KVLoadEvalPatterns(context, grid);
      Grid copy = grid;
      KVTrace(1, "     %.2f as grid evaluation\n", KVEvaluate(copy, context));
    }

    uint8_t square;
    if (engineMoves(match, grid, turn)) {
      square = EngineMove(record, grid, match);
      KVRecordEngine(record, grid.ply, square, turn, match.players[turn]);
    } else {
      square = HumanMove(record, grid, match);
      KVRecordHuman(record, grid.ply, square, turn, 0, nullptr);
    }

    char text[3];
    if (KVPlay(grid, turn, square) != KV_OK)
      KVFatal(1, "bad move %s... internal error?\n,", KVSquareText(square, text));
    KVTrace(2, "%s played ", KVColourName(turn));
    KVTrace(5, "%s\n", KVSquareText(square, text));
    turn = grid.turn;
  }
  if (match.display == 1 || match.display == 2) KVGridShow(grid);
  KVTrace(2, "final score: ");
  KVTrace(6, "%d/%d\n", KVTruncInt(KVGridScore(grid, BLACK, FINAL_STONES, nullptr)),
          KVTruncInt(KVGridScore(grid, WHITE, FINAL_STONES, nullptr)));
  return 0;
}

uint8_t EngineMove(GameRecord& record, Grid& grid, Match& match) {
  ThinkContext& context = match.players[grid.turn];
  float score;
  const uint8_t square = KVThink(record, grid, context, &score, nullptr, 0, 0);
  int leaf, node, elapsed;
  char* text = KVThinkReport(grid, context, nullptr, &leaf, &node, &elapsed);
  const double seconds = (elapsed < 1 ? 1 : elapsed) * 0.001;
  KVTrace(2, "     %d (g/s)  %d (l/s)\n", KVTruncInt(node / seconds), KVTruncInt(leaf / seconds));
  if (text != nullptr) {
    KVTrace(2, "     %s\n", text);
    KVFree(text);
  }
  return square;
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
      const float reached = KVAnalyse(record, grid, match.players[engine], nullptr, 0, 333);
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
