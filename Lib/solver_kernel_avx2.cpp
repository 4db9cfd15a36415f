// The AVX2 kernel of the shallow solvers, for x86-64 processors that have AVX2,
// BMI1, BMI2 and POPCNT: the flips of the eight directions in two vectors of
// four without a table look-up, and the hardware bit count. Only this
// file's own functions are compiled for those instructions, and only those run
// them, once the processor has been asked (SolverActiveKernel): the binary
// itself still runs on every x86-64.
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "solver_flips.h"
#include "solver_kernel.h"
#include "solver_state.h"

namespace {

// The rays from each square, without the square: lanes 0..3 step +1, +8, +9
// and +7 squares (towards higher squares, `up`) or the same steps down.
struct Rays {
  uint64_t up[64][4];
  uint64_t down[64][4];
};

constexpr Rays BuildRays() {
  constexpr int kRow[4] = {0, 1, 1, 1}, kColumn[4] = {1, 0, 1, -1};
  Rays rays{};
  for (int s = 0; s < 64; ++s)
    for (int lane = 0; lane < 4; ++lane)
      for (int sign = -1; sign <= 1; sign += 2) {
        uint64_t ray = 0;
        int r = s / 8 + sign * kRow[lane], c = s % 8 + sign * kColumn[lane];
        for (; r >= 0 && r < 8 && c >= 0 && c < 8; r += sign * kRow[lane], c += sign * kColumn[lane])
          ray |= uint64_t{1} << (8 * r + c);
        (sign > 0 ? rays.up : rays.down)[s][lane] = ray;
      }
  return rays;
}
alignas(32) constexpr Rays kRays = BuildRays();

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

namespace {

// The discs of o that p flips by playing the empty square s. Up each ray the
// nearest square that is not o's is the lowest such bit; the o discs before it
// flip when it is p's. Down each ray the nearest is the highest such bit, found
// by filling every ray square beyond it (three shifts cover the seven squares
// of a ray); the o discs before it flip when the ray square after them is p's.
inline uint64_t Flips(int s, uint64_t p, uint64_t o) {
  // Known long before the vectors' answer: measured 5-8 % faster.
  if ((kNeighbours[static_cast<size_t>(s)] & o) == 0) return 0;
  const __m256i P = _mm256_set1_epi64x(static_cast<long long>(p));
  const __m256i O = _mm256_set1_epi64x(static_cast<long long>(o));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i step = _mm256_set_epi64x(7, 9, 8, 1);

  const __m256i up = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRays.up[s]));
  const __m256i upOpen = _mm256_andnot_si256(O, up);
  const __m256i upFirst = _mm256_and_si256(upOpen, _mm256_sub_epi64(zero, upOpen));
  const __m256i upRun = _mm256_and_si256(up, _mm256_add_epi64(upFirst, _mm256_set1_epi64x(-1)));
  const __m256i upFlips =
      _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_and_si256(upFirst, P), zero), upRun);

  const __m256i down = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRays.down[s]));
  __m256i beyond = _mm256_andnot_si256(O, down);
  beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(beyond, step));
  beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(beyond, _mm256_slli_epi64(step, 1)));
  beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(beyond, _mm256_slli_epi64(step, 2)));
  const __m256i downRun = _mm256_andnot_si256(beyond, down);
  // A run that reaches the edge shifts off the ray, where p's discs do not count.
  const __m256i downEnd = _mm256_and_si256(_mm256_srlv_epi64(downRun, step), _mm256_and_si256(P, down));
  const __m256i downFlips = _mm256_andnot_si256(_mm256_cmpeq_epi64(downEnd, zero), downRun);

  const __m256i flips = _mm256_or_si256(upFlips, downFlips);
  __m128i half = _mm_or_si128(_mm256_castsi256_si128(flips), _mm256_extracti128_si256(flips, 1));
  half = _mm_or_si128(half, _mm_unpackhi_epi64(half, half));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(half));
}

inline int LastFlipCount(int s, uint64_t p) { return PortableLastFlipCount(s, p); }
inline int BitCount(uint64_t x) { return static_cast<int>(_mm_popcnt_u64(x)); }

}  // namespace

#include "solver_kernel_nodes.h"

namespace {

uint64_t KernelFlips(int s, uint64_t p, uint64_t o) { return Flips(s, p, o); }
int KernelLastFlipCount(int s, uint64_t p) { return LastFlipCount(s, p); }
int KernelBitCount(uint64_t x) { return BitCount(x); }

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

bool RunsHere() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace

const SolverKernel kAvx2Kernel = {
    "avx2", RunsHere, SmallKernel, MiddleNode, KernelFlips, KernelLastFlipCount, KernelBitCount,
};
#endif
