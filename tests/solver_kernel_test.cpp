// The shallow solvers' kernels: each one this processor runs against a plain
// walk of the eight directions (flips), against a bit-by-bit count, and against
// the other kernels in whole solves (the same scores, moves and node counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "libinit.h"
#include "obf.h"
#include "solver.h"
#include "solver_fixtures.h"
#include "solver_kernel.h"
#include "solver_search.h"

namespace {

// The kernels this processor can run; the portable one always.
std::vector<const SolverKernel*> Runnable() {
  std::vector<const SolverKernel*> kernels;
  for (const SolverKernel* kernel : SolverKernels())
    if (kernel->runsHere()) kernels.push_back(kernel);
  return kernels;
}

// Runs the named kernel for its lifetime, then the one that ran before.
struct KernelScope {
  explicit KernelScope(const SolverKernel& kernel) : before(SolverActiveKernel()) {
    EXPECT_TRUE(SolverUseKernel(kernel.name));
  }
  ~KernelScope() { SolverUseKernel(before.name); }
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;
  const SolverKernel& before;
};

constexpr int kDr[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kDc[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

bool OnBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

// The discs of o that p flips on the empty square s, square by square.
uint64_t WalkFlips(int s, uint64_t p, uint64_t o) {
  uint64_t flips = 0;
  for (int d = 0; d < 8; ++d) {
    uint64_t run = 0;
    int r = s / 8 + kDr[d], c = s % 8 + kDc[d];
    for (; OnBoard(r, c) && (o >> (8 * r + c) & 1); r += kDr[d], c += kDc[d]) run |= uint64_t{1} << (8 * r + c);
    if (OnBoard(r, c) && (p >> (8 * r + c) & 1)) flips |= run;
  }
  return flips;
}

int CountBits(uint64_t x) {
  int n = 0;
  for (int k = 0; k < 64; ++k) n += static_cast<int>(x >> k & 1);
  return n;
}

struct FlipCase {
  int square;
  uint64_t p, o;
};

// Every square with runs of every length in every direction, ended by p's
// disc, by an empty square or by the edge (beyond which the next row's squares
// are p's: a run must not wrap round the board); full lines of o through the
// square, closed by p's discs at the edges or not at all; the ring of
// neighbours; and random boards of every density.
std::vector<FlipCase> FlipCases() {
  std::vector<FlipCase> cases;
  for (int s = 0; s < 64; ++s) {
    const uint64_t square = uint64_t{1} << s;
    for (int d = 0; d < 8; ++d)
      for (int length = 1; length <= 7; ++length) {
        uint64_t run = 0;
        int r = s / 8, c = s % 8, k = 0;
        for (; k < length && OnBoard(r + kDr[d], c + kDc[d]); ++k) {
          r += kDr[d];
          c += kDc[d];
          run |= uint64_t{1} << (8 * r + c);
        }
        if (k < length) break;
        const uint64_t beyond = OnBoard(r + kDr[d], c + kDc[d]) ? uint64_t{1} << (8 * (r + kDr[d]) + c + kDc[d]) : 0;
        cases.push_back({s, beyond, run});                    // closed by p's disc, unless at the edge
        cases.push_back({s, 0, run});                         // open
        cases.push_back({s, ~(run | square | beyond), run});  // open, p everywhere else
        cases.push_back({s, ~(run | square), run});           // closed, or at the edge with p past it
      }
    uint64_t lines = 0, ends = 0, ring = 0, second = 0;
    for (int d = 0; d < 8; ++d) {
      int r = s / 8 + kDr[d], c = s % 8 + kDc[d];
      if (!OnBoard(r, c)) continue;
      ring |= uint64_t{1} << (8 * r + c);
      if (OnBoard(r + kDr[d], c + kDc[d])) second |= uint64_t{1} << (8 * (r + kDr[d]) + c + kDc[d]);
      for (; OnBoard(r, c); r += kDr[d], c += kDc[d]) lines |= uint64_t{1} << (8 * r + c);
      ends |= uint64_t{1} << (8 * (r - kDr[d]) + c - kDc[d]);
    }
    cases.push_back({s, 0, lines});                  // o on every line, nothing closes a run
    cases.push_back({s, ~(lines | square), lines});  // the same with p everywhere else
    cases.push_back({s, ends, lines & ~ends});       // every line closed at the edge
    cases.push_back({s, second, ring});              // each neighbour closed right behind it
  }
  std::mt19937_64 rng(27);
  for (int i = 0; i < 200000; ++i) {
    const int density = i % 4;  // 1/2 to 15/16 of the squares filled
    uint64_t filled = rng();
    for (int k = 0; k < density; ++k) filled |= rng();
    const int s = static_cast<int>(rng() % 64);
    filled &= ~(uint64_t{1} << s);
    const uint64_t p = filled & rng();
    cases.push_back({s, p, filled & ~p});
  }
  return cases;
}

TEST(SolverKernel, FlipsAgreeWithAWalkOfTheDirections) {
  const std::vector<FlipCase> cases = FlipCases();
  for (const SolverKernel* kernel : Runnable()) {
    SCOPED_TRACE(kernel->name);
    for (const FlipCase& c : cases) {
      ASSERT_EQ(WalkFlips(c.square, c.p, c.o), kernel->flips(c.square, c.p, c.o))
          << "square " << c.square << " p " << std::hex << c.p << " o " << c.o;
    }
  }
}

// With one empty square the opponent holds every other square: the count is
// that of the flips, for either side.
TEST(SolverKernel, LastFlipCountsAgreeWithTheFlips) {
  std::vector<FlipCase> cases;
  for (const FlipCase& c : FlipCases()) {
    const uint64_t rest = ~(uint64_t{1} << c.square);
    cases.push_back({c.square, c.p & rest, ~c.p & rest});
    cases.push_back({c.square, c.o & rest, ~c.o & rest});
  }
  for (const SolverKernel* kernel : Runnable()) {
    SCOPED_TRACE(kernel->name);
    for (const FlipCase& c : cases)
      ASSERT_EQ(CountBits(WalkFlips(c.square, c.p, c.o)), kernel->lastFlipCount(c.square, c.p))
          << "square " << c.square << " p " << std::hex << c.p;
  }
}

TEST(SolverKernel, BitCountsAgreeWithCountingBitByBit) {
  std::vector<uint64_t> values = {0, ~uint64_t{0}, 0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull,
                                  0x8000000000000001ull};
  for (int k = 0; k < 64; ++k) {
    values.push_back(uint64_t{1} << k);
    values.push_back(~(uint64_t{1} << k));
    values.push_back((uint64_t{1} << k) - 1);
  }
  std::mt19937_64 rng(64);
  for (int i = 0; i < 10000; ++i) values.push_back(rng() & rng());
  for (const SolverKernel* kernel : Runnable()) {
    SCOPED_TRACE(kernel->name);
    for (const uint64_t x : values) ASSERT_EQ(CountBits(x), kernel->bitCount(x)) << std::hex << x;
  }
}

ThinkContext gContext;

struct Solved {
  int score;
  uint8_t move;
  uint64_t nodes, leaves;
  bool operator==(const Solved&) const = default;
};

// Solves the positions in order on a fresh table with the kernel.
std::vector<Solved> SolveAll(const SolverKernel& kernel, const std::vector<Grid>& grids) {
  const KernelScope scope(kernel);
  EXPECT_EQ(1, KVEndInit(gContext, 4194304));
  std::vector<Solved> solved;
  for (const Grid& g : grids) {
    uint8_t move = NO_SQUARE;
    const int score = static_cast<int>(KVEndSolve(g, gContext, nullptr, &move, 0));
    solved.push_back({score, move, KVSolverNodes(), KVSolverLeaves()});
  }
  return solved;
}

// Random positions of 1 to 12 empties enter the small and middle variants at
// their root; the forum positions (14 to 16 empties) reach them from the deep
// and eleven variants, with the shipped ordering tables: every kernel gives
// their pinned signature.
TEST(SolverKernel, EveryKernelSolvesAlikeNodeForNode) {
  KVLibInit();
  const LibPathScope path(OTHELLO_SOURCE_DIR "/Database");
  std::vector<Grid> random, forum;
  std::mt19937 rng(2027);
  for (int trial = 0; trial < 240; ++trial) random.push_back(RandomLatePosition(rng, 1 + trial % 12));
  std::ifstream in(FfoPath("fforum-1-19.obf"));
  std::string line, error;
  while (std::getline(in, line)) {
    ObfPosition p;
    if (KVParseObf(line, p, error)) forum.push_back(p.grid);
  }
  ASSERT_EQ(19u, forum.size());

  const std::vector<Solved> randomPortable = SolveAll(kPortableKernel, random);
  const std::vector<Solved> forumPortable = SolveAll(kPortableKernel, forum);
  uint64_t signature = 0;
  for (const Solved& s : forumPortable) signature += s.nodes + s.leaves;
  EXPECT_EQ(10271771u, signature);
  for (const SolverKernel* kernel : Runnable()) {
    if (kernel == &kPortableKernel) continue;
    SCOPED_TRACE(kernel->name);
    const std::vector<Solved> randomSolved = SolveAll(*kernel, random);
    for (size_t i = 0; i < random.size(); ++i) EXPECT_EQ(randomPortable[i], randomSolved[i]) << "random " << i;
    const std::vector<Solved> forumSolved = SolveAll(*kernel, forum);
    for (size_t i = 0; i < forum.size(); ++i) EXPECT_EQ(forumPortable[i], forumSolved[i]) << "forum " << i + 1;
  }
}

TEST(SolverKernel, ChoiceByNameAndTheFastestByDefault) {
  const std::vector<const SolverKernel*> kernels = Runnable();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(&kPortableKernel, SolverKernels().front());
  const SolverKernel& before = SolverActiveKernel();
  if (std::getenv("OTHELLO_KERNEL") == nullptr) {
    EXPECT_EQ(kernels.back(), &before);
  }
  EXPECT_FALSE(SolverUseKernel("no such kernel"));
  EXPECT_FALSE(SolverUseKernel(""));
  EXPECT_EQ(&before, &SolverActiveKernel());
  for (const SolverKernel* kernel : SolverKernels()) {
    EXPECT_EQ(kernel->runsHere(), SolverUseKernel(kernel->name)) << kernel->name;
    if (kernel->runsHere()) {
      EXPECT_EQ(kernel, &SolverActiveKernel());
    }
  }
  SolverUseKernel(before.name);
}

}  // namespace
