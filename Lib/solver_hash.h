// The solver's hash table: one process-wide table of 8-byte entries, indexed by
// the position's index key and verified by its check key. It is never cleared,
// since an entry describes a position and says which side is to move in it.
#pragma once
#include <cstdint>

struct HashEntry {
  uint32_t check;
  uint8_t empties;  // empties of the node that stored it; written, never consulted
  uint8_t move;     // best move in the stored position, 255 for none
  uint8_t flags;
  uint8_t value;  // score / 2 + 64, seen from the side that moved into the position
};
static_assert(sizeof(HashEntry) == 8, "hash entries are 8 bytes");

enum : uint8_t {
  HASH_WHITE_TO_MOVE = 0x01,  // stored by a node where Black moved
  HASH_BLACK_TO_MOVE = 0x02,  // stored by a node where White moved
  HASH_LOWER = 0x04,
  HASH_UPPER = 0x08,
  HASH_EXACT = 0x10,
  HASH_MOVE_ONLY = 0x20,  // stored by the ordering search; no score
};

struct SolverKeys {
  uint32_t whiteIndex[64];
  uint32_t blackIndex[64];
  uint32_t blackCheck[64];
  uint32_t whiteCheck[64];
  uint32_t flipIndex[64];
  uint32_t flipCheck[64];
};

// Table size in bits for a KVEndInit size argument; -1 for a size that is refused
// (32..63 would ask for 2^32 entries or more; negative sizes mean nothing).
int KVHashBits(int size);
// Draws the keys from the portable generator after seeding it with 0: the
// process-wide generator for the process-wide state (a person's random moves
// go on from there), a private one for an engine's own state, so no thread
// draws from another's. The keys are the same.
void KVDrawKeys(SolverKeys& keys, bool processWide = true);

int KVHashProbe(uint8_t* move, uint8_t* flags, uint8_t* value);
void KVHashStore(uint8_t move, uint8_t flags, uint8_t value, uint8_t empties);

// The table allocation goes through this hook so tests can refuse sizes; it
// returns true to refuse an allocation of that many bytes.
using KVHashAllocHook = bool (*)(unsigned long long bytes);
void KVSetHashAllocHook(KVHashAllocHook hook);
