#include "transposition.h"

#include <bit>

#include "grid.h"

namespace {

// splitmix64's finaliser: every input bit reaches every output bit.
constexpr uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

TableBucket& bucketOf(TranspositionTable& table, uint64_t key) {
  return table.buckets[key & (table.buckets.size() - 1)];
}

}  // namespace

uint64_t KVPositionKey(uint64_t black, uint64_t white, int turn) {
  const uint64_t key = mix(black ^ mix(white + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(turn + 1)));
  return key != 0 ? key : 1;
}

void KVTableResize(TranspositionTable& table, size_t bytes) {
  const size_t count = std::bit_floor(bytes / sizeof(TableBucket) > 0 ? bytes / sizeof(TableBucket) : 1);
  table.buckets.assign(count, TableBucket{});
  table.age = 0;
}

void KVTableClear(TranspositionTable& table) {
  for (TableBucket& bucket : table.buckets) bucket = TableBucket{};
  table.age = 0;
}

void KVTableNewThink(TranspositionTable& table) { ++table.age; }

const TableEntry* KVTableProbe(const TranspositionTable& table, uint64_t key) {
  if (table.buckets.empty()) return nullptr;
  const TableBucket& bucket = table.buckets[key & (table.buckets.size() - 1)];
  for (const TableEntry& entry : bucket.entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

void KVTableStore(TranspositionTable& table, uint64_t key, float value, int depth, TableBound bound, uint8_t move) {
  if (table.buckets.empty()) return;
  TableBucket& bucket = bucketOf(table, key);
  TableEntry* slot = nullptr;
  for (TableEntry& entry : bucket.entries) {
    if (entry.key == key) {
      slot = &entry;
      // A shallower bound of this think does not overwrite a deeper result.
      if (entry.age == table.age && entry.depth > depth && bound != BOUND_EXACT) return;
      // The best move stays known when this search found none.
      if (move == NO_SQUARE) move = entry.move;
      break;
    }
  }
  if (slot == nullptr) {
    // The entry worth least: of an earlier think before this one's, then the shallowest.
    auto worth = [&table](const TableEntry& e) { return (e.age == table.age ? 256 : 0) + e.depth; };
    slot = &bucket.entries[0];
    for (TableEntry& entry : bucket.entries) {
      if (entry.key == 0) {
        slot = &entry;
        break;
      }
      if (worth(entry) < worth(*slot)) slot = &entry;
    }
  }
  *slot = TableEntry{key, value, static_cast<uint8_t>(depth), bound, move, table.age};
}
