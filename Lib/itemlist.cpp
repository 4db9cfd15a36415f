/*
 * Keeps item references in nodes that are pushed at the front, so a walk from Head meets the
 * newest item first. The list stores its callbacks, but KVListFind uses the ones passed to it.
 * Freeing the list hands each item to Release, when there is one, before its node goes.
 */
#include "itemlist.h"

#include <atomic>
#include <cinttypes>

#include "errors.h"

namespace {
// Lists may be made on several threads (each engine thread loads its tables).
std::atomic<int32_t> gNextSerial{1};
}

ItemList* KVListNew(KVKeyFn keyOf, KVCompareFn compare, KVReleaseFn release, KVPrintFn print) {
  // Count, Head and Tail are not assigned below; they rely on this block being zeroed.
  auto* list = static_cast<ItemList*>(KVCalloc(1, sizeof(ItemList)));
  list->Serial = gNextSerial++;
  list->KeyOf = keyOf;
  list->Compare = compare;
  list->Release = release;
  list->Print = print != nullptr ? print : KVPrintRef;
  return list;
}

void* KVListPush(ItemList* list, void* item) {
  auto* node = static_cast<ItemNode*>(KVMalloc(sizeof(ItemNode)));
  node->item = item;
  node->next = list->Head;
  list->Head = node;
  // Only the first push sets Tail: later nodes go in front, so the first one stays last.
  if (list->Tail == nullptr) list->Tail = node;
  ++list->Count;
  return item;
}

void* KVListFind(const ItemList* list, const void* key, KVKeyFn keyOf, uintptr_t user, KVCompareFn compare) {
  for (const ItemNode* node = list->Head; node != nullptr; node = node->next)
    if (compare(key, keyOf(node->item, user)) == 0) return node->item;
  return nullptr;
}

void KVListFree(ItemList* list) {
  if (list == nullptr) return;
  for (ItemNode* node = list->Head; node != nullptr;) {
    // Read before the node is freed, since its memory is gone afterwards.
    ItemNode* next = node->next;
    if (list->Release != nullptr) list->Release(node->item);
    KVFree(node);
    node = next;
  }
  KVFree(list);
}

const void* KVIdentity(const void* item, uintptr_t) { return item; }

int KVCompareRefs(const void* a, const void* b) {
  // Compared instead of subtracted, because a pointer difference may not fit an int.
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x == y ? 0 : -1);
}

int KVCompareText(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  while (*x == *y && *x != 0) ++x, ++y;
  return *x < *y ? -1 : (*x == *y ? 0 : 1);
}

int KVPrintRef(const void* item, FILE* stream) {
  return std::fprintf(stream, "(void*)%" PRIxPTR, reinterpret_cast<uintptr_t>(item));
}
