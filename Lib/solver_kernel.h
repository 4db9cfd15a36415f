// The kernel of the shallow solvers: the middle and small variants' nodes on
// bitboards, where a solve spends most of its time. It is compiled once per
// instruction set (the portable code everywhere, an AVX2 one on x86-64), and the
// solver runs the best kernel the processor has, chosen at run time, so one
// binary serves every processor. Every kernel visits the same nodes in the same
// order and gives the same results and counts.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

// The middle variant's move orders: each count's list (6..10, 6 being the main
// list) as it was at the variant's entry.
struct MiddleOrders {
  uint8_t squares[5][10];  // by count - 6
  int count[5];
};

struct SolverKernel {
  const char* name;
  bool (*runsHere)();  // whether this processor has the instructions it needs
  // The small variant's first node: p to move, o the opponent, the n empty
  // squares in the main list's order; offset is the caller's disc difference
  // less the board's.
  int (*small)(uint64_t p, uint64_t o, const uint8_t (&squares)[8], int n, int* move, int passed, int alpha, int beta,
               int offset);
  // The middle variant's node of n empties (at most 10).
  int (*middle)(uint64_t p, uint64_t o, const MiddleOrders& orders, int n, int* move, int passed, int alpha, int beta,
                int offset, int hint);
  // Its parts, for the tests: the discs of o that p flips on the empty square;
  // the discs p flips on the board's last empty square; the bits set.
  uint64_t (*flips)(int square, uint64_t p, uint64_t o);
  int (*lastFlipCount)(int square, uint64_t p);
  int (*bitCount)(uint64_t x);
};

extern const SolverKernel kPortableKernel;
// Not on Windows: GCC there cannot align the stack for the vector registers
// the AVX2 code spills (and the Windows build is 32-bit).
#if defined(__x86_64__) && !defined(_WIN32)
extern const SolverKernel kAvx2Kernel;
#endif

// Every kernel of this build, the portable one first and the fastest last.
std::span<const SolverKernel* const> SolverKernels();

// The kernel the solver runs. On first use: the one named by the environment
// variable OTHELLO_KERNEL when this build has it and the processor runs it,
// else the fastest the processor runs.
const SolverKernel& SolverActiveKernel();

// Runs the named kernel from now on (the tests and benchmarks compare them);
// false, and nothing changed, when the build lacks it or the processor cannot
// run it.
bool SolverUseKernel(std::string_view name);
