// The test-position reader of othello-solve: arbitrary lines. A position read
// is a board with consistent counts; one that othello-solve would hand to the
// solver and that has few empty squares is solved and checked against a plain
// search over the squares.
#include <cstdlib>
#include <string>
#include <string_view>

#include "context.h"
#include "fuzz_input.h"
#include "libinit.h"
#include "obf.h"
#include "solver.h"

namespace {

ThinkContext gContext;  // far too large for the stack

int Negamax(const Grid& grid) {
  const int mover = grid.turn;
  int best = -65;
  for (unsigned s = 0; s < 64; ++s) {
    if (!KVIsLegal(grid, mover, s)) continue;
    Grid child = grid;
    if (KVPlay(child, mover, s) != KV_OK) std::abort();
    const int value = child.turn == END_OF_GAME ? KVFinalMargin(child, mover)
                      : child.turn == mover     ? Negamax(child)
                                                : -Negamax(child);
    if (value > best) best = value;
  }
  return best;
}

// The refusals of othello-solve: a position it would not hand to the solver.
bool Solvable(const ObfPosition& position, int empties) {
  const Grid& g = position.grid;
  return g.turn != END_OF_GAME && g.squares[27] != EMPTY && g.squares[28] != EMPTY && g.squares[35] != EMPTY &&
         g.squares[36] != EMPTY && empties <= KV_SOLVER_MAX_EMPTIES && g.mobility[position.side] != 0;
}

bool Init() {
  KVLibInit();
  KVEndInit(gContext, 1 << 16);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  const std::string text = InputText(data, size);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ObfPosition position;
    std::string error;
    if (!KVParseObf(line, position, error)) continue;
    if (!error.empty()) std::abort();
    if (position.side != BLACK && position.side != WHITE) std::abort();
    if (position.knownCount < 0 || position.knownCount > 64) std::abort();
    int stones[2] = {0, 0}, empties = 0;
    for (int s = 0; s < 64; ++s) {
      const int content = position.grid.squares[s];
      if (content == BLACK || content == WHITE)
        ++stones[content];
      else if (content == EMPTY)
        ++empties;
      else
        std::abort();
    }
    if (stones[BLACK] != position.grid.stones[BLACK] || stones[WHITE] != position.grid.stones[WHITE]) std::abort();
    for (int k = 0; k < position.knownCount; ++k)
      if (position.knownMoves[k] > 63 || position.knownScores[k] < -64 || position.knownScores[k] > 64) std::abort();
    if (!Solvable(position, empties) || empties > 7) continue;
    uint8_t move = NO_SQUARE;
    const int score = static_cast<int>(KVEndSolve(position.grid, gContext, nullptr, &move, 0));
    if (score != Negamax(position.grid) || !KVIsLegal(position.grid, position.side, move)) std::abort();
  }
  return 0;
}
