// The choice of the shallow solvers' kernel, once per process.
#include "solver_kernel.h"

#include <atomic>
#include <cstdlib>

namespace {

// Choose walks this list from the back, so a kernel's place is its rank: a faster one goes after
// the slower ones.
constexpr const SolverKernel* kKernels[] = {
    &kPortableKernel,
#if defined(__x86_64__) && !defined(_WIN32)
    &kAvx2Kernel,
#endif
};

std::atomic<const SolverKernel*> gActive{nullptr};

// Null both for an unknown name and for a kernel this processor cannot run.
const SolverKernel* Find(std::string_view name) {
  for (const SolverKernel* kernel : kKernels)
    if (name == kernel->name && kernel->runsHere()) return kernel;
  return nullptr;
}

const SolverKernel* Choose() {
  // A name that Find turns down is passed over silently, and the automatic choice below applies.
  if (const char* asked = std::getenv("OTHELLO_KERNEL"); asked != nullptr)
    if (const SolverKernel* kernel = Find(asked)) return kernel;
  for (auto k = std::rbegin(kKernels); k != std::rend(kKernels); ++k)
    if ((*k)->runsHere()) return *k;
  return &kPortableKernel;
}

}  // namespace

std::span<const SolverKernel* const> SolverKernels() { return kKernels; }

const SolverKernel& SolverActiveKernel() {
  // Relaxed order is enough: the pointer leads only to constant kernel objects, and no other data
  // is published with it.
  const SolverKernel* kernel = gActive.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    // Threads that come here at once all choose the same.
    kernel = Choose();
    gActive.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

bool SolverUseKernel(std::string_view name) {
  const SolverKernel* kernel = Find(name);
  if (kernel == nullptr) return false;
  gActive.store(kernel, std::memory_order_relaxed);
  return true;
}
