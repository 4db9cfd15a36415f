// The timed search's transposition table: what a search learnt about a
// position (a bound or the exact value at some depth, and its best move), kept
// across the depths of one think and across the moves of a game. Buckets of
// four entries fill one 64-byte cache line; a new result replaces the entry of
// the same position, else the shallowest entry of an older think, else the
// shallowest one. The table is allocated once; probes and stores allocate
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum TableBound : uint8_t { BOUND_NONE = 0, BOUND_LOWER = 1, BOUND_UPPER = 2, BOUND_EXACT = 3 };

struct TableEntry {
  uint64_t key;   // the position's hash; 0 marks an empty entry
  float value;    // seen by the side to move
  uint8_t depth;  // plies searched below the position
  uint8_t bound;  // TableBound
  uint8_t move;   // best move found, NO_SQUARE when none
  uint8_t age;    // the think that stored it
};
static_assert(sizeof(TableEntry) == 16);

inline constexpr int kBucketEntries = 4;
struct alignas(64) TableBucket {
  TableEntry entries[kBucketEntries];
};
static_assert(sizeof(TableBucket) == 64);

struct TranspositionTable {
  std::vector<TableBucket> buckets;  // a power of two of them
  uint8_t age;
};

// The hash of a position given by its discs and the side to move; never 0.
uint64_t KVPositionKey(uint64_t black, uint64_t white, int turn);

// Allocates about `bytes` (rounded down to a power of two of buckets, at least
// one) and clears it.
void KVTableResize(TranspositionTable& table, size_t bytes);
void KVTableClear(TranspositionTable& table);
// A new think: entries of earlier thinks become the first to be replaced.
void KVTableNewThink(TranspositionTable& table);
// The entry of the position, or null.
const TableEntry* KVTableProbe(const TranspositionTable& table, uint64_t key);
void KVTableStore(TranspositionTable& table, uint64_t key, float value, int depth, TableBound bound, uint8_t move);
