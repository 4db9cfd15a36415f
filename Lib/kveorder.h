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
inline constexpr int kOrderLibCount = 9;
inline constexpr OrderLibInfo kOrderLibs[kOrderLibCount] = {
    {"ESCorner11", 11, 42}, {"ESEdge8p2", 10, 45},  {"ESPre1edge8", 8, 48},
    {"ESPre2edge8", 8, 51}, {"ESPre3edge8", 8, 54}, {"ESDiag8", 8, 57},
    {"ESDiag7", 7, 60},     {"ESDiag6", 6, 63},     {"ESDiag5", 5, 66},
};
// The evaluation's weight of each library's terms, in load order: v is the sum
// over the libraries of their entries' sum times the weight, except that the
// B8-H2 diagonal reads ESDiag7 at the ESDiag8 weight (its three sisters at
// ESDiag7's). The evaluation is int(10 v).
inline constexpr double kOrderWeights[kOrderLibCount] = {0.4232, -0.0134, 0.1026, -0.088, 0.0566,
                                                         0.1676, 0.0088,  0.0356, 0.0178};
