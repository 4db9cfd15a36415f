// The exact endgame solver: initialisation with the hash table size, the exact
// and win/loss/draw solve used by the think driver, and the exact solve of the
// background analysis. A solve writes only legal squares to `move`, and leaves
// it untouched when it is stopped before it found one.
#pragma once
#include <cstdint>

#include "context.h"
#include "grid.h"
#include "record.h"

// No position of more empty squares is solved: the lists end there.
inline constexpr int KV_SOLVER_MAX_EMPTIES = 39;

// 1 when the solver is ready; 0 when the table of that size could not be had
// (everything else is then initialised). size >= 64: bytes; 1..31: bits; 0: 2^20
// entries; 32..63 and negative sizes are refused.
int KVEndInit(ThinkContext& context, int size);

// The solver's one door. While a scope lives, the solver's stop check reads its
// position and context; leaving puts back what was there before (outside every
// solve: an idle position and context, never a caller's), so no pointer to a
// caller's records outlives the solve. The entry points open one themselves;
// code that runs the solver's searches directly opens one around them.
struct SolverScope {
  SolverScope(const Grid& grid, ThinkContext& context);
  ~SolverScope();
  SolverScope(const SolverScope&) = delete;
  SolverScope& operator=(const SolverScope&) = delete;

  const Grid* outerGrid;
  ThinkContext* outerContext;
};

// The solver's state (board, lists, keys, counters, hash table) is
// process-wide unless an engine brings one of its own: while a binding lives,
// the calling thread's solves (and KVEndInit) use that state, and leaving puts
// back the one bound before. Engines on several threads each bind their own.
struct SolverState;
SolverState* KVNewSolverState();
void KVDeleteSolverState(SolverState* state);  // with its hash table
struct SolverBinding {
  explicit SolverBinding(SolverState& state);
  ~SolverBinding();
  SolverBinding(const SolverBinding&) = delete;
  SolverBinding& operator=(const SolverBinding&) = delete;

  SolverState* outer;
};

// wld 0: the exact disc margin; wld 1: negative for a loss, 0 a draw, positive a win.
float KVEndSolve(const Grid& grid, ThinkContext& context, const GameRecord* record, uint8_t* move, int wld);
float KVEndAnalyse(const Grid& grid, ThinkContext& context, const GameRecord* record, uint8_t* move);
