// The solver's move ordering: a shallow fixed-depth search over the solver board
// whose leaves are scored by nine "ES" pattern tables read off the line and region
// values. Only the move it reports is used.
#pragma once
#include <cstdint>

#include "context.h"

// Loads the nine libraries; one that fails (or has the wrong size) is reported and
// counts 0 in the evaluation.
void KVLoadOrderLibs(ThinkContext& context);
// The evaluation of the solver board from Black's side.
int KVOrderEval();
int KVOrderSearch(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint, int depth);

template <int Mover>
int OrderSearch(int* move, int passed, int n, int alpha, int beta, int d, int hint, int depth);

// The library names in load order, their sizes in squares and their report lines.
struct OrderLibInfo {
  const char* name;
  int squares;
  int line;
};
extern const OrderLibInfo kOrderLibs[9];
