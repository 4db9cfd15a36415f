// Start-up's hash table sizing: halving while the table is refused, the fatal
// end when not even the smallest table can be had, and a real address-space
// limit in a child process.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "libinit.h"
#include "match.h"
#include "record.h"
#include "solver.h"
#include "solver_hash.h"
#include "solver_state.h"
#include "startup.h"

namespace {

Match gMatch;
std::vector<unsigned long long> gAsked;
unsigned long long gLimit = 0;

bool RefuseAbove(unsigned long long bytes) {
  gAsked.push_back(bytes);
  return bytes > gLimit;
}

TEST(SolverStartup, HalvesUntilTheTableFits) {
  MatchDefaults(gMatch);
  gAsked.clear();
  gLimit = 1 << 20;
  KVSetHashAllocHook(RefuseAbove);
  EXPECT_EQ(1048576, SizeEndgameHash(gMatch));
  KVSetHashAllocHook(nullptr);
  EXPECT_EQ((std::vector<unsigned long long>{4194304, 2097152, 1048576}), gAsked);
  EXPECT_EQ(131072u, gSolver.entryCount);
}

TEST(SolverStartupDeathTest, NoTableAtAllIsFatal) {
  MatchDefaults(gMatch);
  EXPECT_EXIT(
      {
        gLimit = 0;
        gAsked.clear();
        KVSetHashAllocHook(RefuseAbove);
        SizeEndgameHash(gMatch);
      },
      testing::ExitedWithCode(1), "^Fatal error:\n  Not enough memory for the endgame hash table\\.\n$");
  // The last size tried is 64 bytes (8 entries); sizes 32..63 would count bits.
  gLimit = 0;
  gAsked.clear();
  KVSetHashAllocHook(RefuseAbove);
  for (int size = 4194304; size >= 64; size /= 2) KVEndInit(gMatch.players[0], size);
  KVSetHashAllocHook(nullptr);
  EXPECT_EQ(64u, gAsked.back());
  EXPECT_EQ(17u, gAsked.size());
}

#if !defined(_WIN32)
long VirtualKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtol(line + 7, nullptr, 10);
  std::fclose(status);
  return kb;
}

#endif

TEST(SolverStartupDeathTest, AddressSpaceLimitHalvesAndStillPlays) {
#if defined(_WIN32)
  GTEST_SKIP() << "the address-space limit is a POSIX facility";
#else
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
#endif
  if (VirtualKb() < 0) GTEST_SKIP() << "no /proc/self/status";
  EXPECT_EXIT(([] {
                // Two engine players (without data files here), the game loop printing nothing.
                KVLibInit();
                MatchDefaults(gMatch);
                gMatch.display = 0;
                gMatch.depth = 2;
                gMatch.brainFile[1] = "default.brn";
                LoadPlayers(gMatch);
                // Give back any earlier table, then leave 3 MiB of address space: 4 MiB is
                // refused, 2 MiB fits.
                KVEndInit(gMatch.players[0], 64);
                const rlim_t limit = static_cast<rlim_t>(VirtualKb() + 3 * 1024) * 1024;
                const rlimit rl{limit, limit};
                if (setrlimit(RLIMIT_AS, &rl) != 0) std::exit(3);
                if (SizeEndgameHash(gMatch) != 2097152) std::exit(4);
                static GameRecord record;
                Grid g;
                PlayGame(gMatch, record, g);
                if (g.turn != END_OF_GAME || gMatch.players[0].exactDone != 1) std::exit(5);
                std::exit(0);
              })(),
              testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
