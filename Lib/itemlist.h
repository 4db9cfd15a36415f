// A generic singly linked list of item references with key, comparison, release
// and print callbacks; the pattern cache is one. Items are added at the front
// and the list never removes anything itself.
#pragma once
#include <cstdint>
#include <cstdio>

using KVKeyFn = const void* (*)(const void* item, uintptr_t user);
using KVCompareFn = int (*)(const void* a, const void* b);
using KVReleaseFn = void (*)(void* item);
using KVPrintFn = int (*)(const void* item, FILE* stream);

struct ItemNode {
  void* item;
  ItemNode* next;
};

struct ItemList {
  int32_t Count;
  KVKeyFn KeyOf;
  KVCompareFn Compare;
  KVReleaseFn Release;
  KVPrintFn Print;
  ItemNode* Head;
  ItemNode* Tail;
  int32_t Serial;
};

// A new empty list; `print` defaults to KVPrintRef.
ItemList* KVListNew(KVKeyFn keyOf, KVCompareFn compare, KVReleaseFn release, KVPrintFn print);
void* KVListPush(ItemList* list, void* item);
// The first item from the front whose key (by `keyOf`) compares equal to `key`.
void* KVListFind(const ItemList* list, const void* key, KVKeyFn keyOf, uintptr_t user, KVCompareFn compare);

// Releases every item (when the list has a Release callback), then the nodes and the list.
void KVListFree(ItemList* list);

const void* KVIdentity(const void* item, uintptr_t user);
// References compared as unsigned numbers: 1, 0 or -1.
int KVCompareRefs(const void* a, const void* b);
// Texts compared byte by byte as unsigned values: -1, 0 or 1.
int KVCompareText(const void* a, const void* b);
// Prints "(void*)" and the reference in hexadecimal; returns the characters written.
int KVPrintRef(const void* item, FILE* stream);
