// The hash table, the position keys and the solver's initialisation.
#include "solver_hash.h"

#include <cmath>
#include <cstdlib>

#include "kveorder.h"
#include "random.h"
#include "solver.h"
#include "solver_state.h"

namespace {

KVHashAllocHook gAllocHook = nullptr;

// Three 15-bit draws cover all 32 bits of a key.
template <typename Draw>
uint32_t DrawKey(Draw draw) {
  const uint32_t r1 = static_cast<uint32_t>(draw());
  const uint32_t r2 = static_cast<uint32_t>(draw());
  const uint32_t r3 = static_cast<uint32_t>(draw());
  return (r1 << 30) ^ (r2 << 15) ^ r3;
}

HashEntry* AllocateTable(uint32_t entries) {
  const unsigned long long bytes = static_cast<unsigned long long>(entries) * sizeof(HashEntry);
  if (gAllocHook != nullptr && gAllocHook(bytes)) return nullptr;
  return static_cast<HashEntry*>(std::calloc(entries, sizeof(HashEntry)));
}

}  // namespace

int KVHashBits(int size) {
  if (size >= 64) return static_cast<int>(std::log2(static_cast<double>(size / 8)) + 0.1);
  if (size >= 32 || size < 0) return -1;
  if (size == 0) return 20;
  return size;
}

void KVDrawKeys(SolverKeys& keys, bool processWide) {
  KVRandom own{0};
  if (processWide) KVSrand(0);
  auto draw = [&] { return processWide ? KVRand() : KVRandNext(own); };
  for (int s = 0; s < 64; ++s) {
    keys.whiteIndex[s] = DrawKey(draw);
    keys.blackIndex[s] = DrawKey(draw);
    keys.blackCheck[s] = DrawKey(draw);
    keys.whiteCheck[s] = DrawKey(draw);
    keys.flipIndex[s] = keys.whiteIndex[s] ^ keys.blackIndex[s];
    keys.flipCheck[s] = keys.whiteCheck[s] ^ keys.blackCheck[s];
  }
}

int KVHashProbe(uint8_t* move, uint8_t* flags, uint8_t* value) { return SolverProbe(*move, *flags, *value); }

void KVHashStore(uint8_t move, uint8_t flags, uint8_t value, uint8_t empties) {
  SolverStore(move, flags, value, empties);
}

void KVSetHashAllocHook(KVHashAllocHook hook) { gAllocHook = hook; }

int KVEndInit(ThinkContext& context, int size) {
  SolverState& st = Solver();
  // 1. The table size.
  const int bits = KVHashBits(size);
  // 2. The links, and empty lists.
  KVBuildSquareLinks();
  for (EmptyList& list : st.board.lists) list.head = EmptyNode{-1, nullptr, nullptr, nullptr};
  // 3. The previous table goes; the new entry count.
  std::free(st.table);
  st.table = nullptr;
  st.entryCount = bits >= 0 && bits < 32 ? uint32_t{1} << bits : 0;
  st.indexMask = st.entryCount - 1;
  // 4. The stop check's starting node rate.
  st.nodeRate = 300000;
  // 5. The keys, always the same ones.
  KVDrawKeys(st.keys, &st == &gSolver);
  // 6. The line deltas.
  KVComputeDeltas();
  // 7. The stop check gives up after an estimated day.
  st.secondsLimit = 86400;
  // 8. The move-ordering tables.
  KVLoadOrderLibs(context);
  // 9. The table, zero-filled.
  if (st.entryCount == 0) return 0;
  st.table = AllocateTable(st.entryCount);
  return st.table != nullptr ? 1 : 0;
}
