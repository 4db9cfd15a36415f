// The solver's searches, shared by the driver, the shallow solvers and the
// ordering search. Every variant is a fail-soft negamax on the one solver board,
// compiled once per mover (2 Black, 0 White) so each twin uses its own tables.
#pragma once
#include <cstdint>

// Runs the stop check; true when the node must return *value at once.
bool SolverStopCheck(int* value);

template <int Mover>
int SolveDeep(int* move, int passed, int n, int alpha, int beta, int d, int hint);
template <int Mover>
int SolveEleven(int* move, int passed, int n, int alpha, int beta, int d, int hint);
template <int Mover>
int SolveMiddle(int* move, int passed, int n, int alpha, int beta, int d, int hint);
template <int Mover>
int SolveSmall(int* move, int passed, int n, int alpha, int beta, int d);

// The solver chosen by the number of empties, on a saved and restored board.
int KVSolve(int mover, int* move, int empties, int alpha, int beta, int d, int hint);
int KVSolveDeep(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint);
int KVSolveEleven(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint);
int KVSolveMiddle(int mover, int* move, int passed, int n, int alpha, int beta, int d, int hint);
int KVSolveSmall(int mover, int* move, int passed, int n, int alpha, int beta, int d);

// Test hook: called with the window of every search the entry points run.
using KVSolveWindowHook = void (*)(int alpha, int beta);
void KVSetSolveWindowHook(KVSolveWindowHook hook);

// The solver's counters of the current solve, not wrapped at 32 bits.
uint64_t KVSolverLeaves();
uint64_t KVSolverNodes();

// The child of a node with n empties (the child has n - 1), by the variant of n.
template <int Child>
inline int SolveChild(int n, int* move, int alpha, int beta, int d, int hint) {
  if (n >= 12) return SolveDeep<Child>(move, 0, n - 1, alpha, beta, d, hint);
  if (n == 11) return SolveEleven<Child>(move, 0, n - 1, alpha, beta, d, hint);
  if (n >= 8) return SolveMiddle<Child>(move, 0, n - 1, alpha, beta, d, hint);
  return SolveSmall<Child>(move, 0, n - 1, alpha, beta, d);
}
