// The portable kernel of the shallow solvers: the line-table flips and counts
// and the software bit count, for every processor (the only kernel of the
// 32-bit Windows build).
#include "solver_flips.h"

namespace {

inline uint64_t Flips(int s, uint64_t p, uint64_t o) { return PortableFlips(s, p, o); }
inline int LastFlipCount(int s, uint64_t p) { return PortableLastFlipCount(s, p); }
inline int BitCount(uint64_t x) { return KVBitCount(x); }

}  // namespace

#include "solver_kernel_nodes.h"

const SolverKernel kPortableKernel = {
    "portable",
    [] { return true; },
    SmallKernel,
    MiddleNode,
    [](int s, uint64_t p, uint64_t o) { return Flips(s, p, o); },
    [](int s, uint64_t p) { return LastFlipCount(s, p); },
    [](uint64_t x) { return BitCount(x); },
};
