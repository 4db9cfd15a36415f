// Pattern loader and cache. Every value of a pattern header is checked before
// it is used as an index or a size, and the body's size is checked against the
// bytes the file really holds before it is allocated.
#include "patterns.h"

#include <array>
#include <cstring>
#include <mutex>

#include "Kvio.h"
#include "bits.h"
#include "context.h"
#include "libinit.h"

namespace {

constexpr const char* kSource = "Lib/Kvpattern";
constexpr int kEdgeReportLine = 1;
constexpr int kCornerReportLine = 2;

ItemList* gCache = nullptr;
// Engines on several threads load their tables through the one cache.
std::mutex gCacheLock;

const void* pathOf(const void* item, uintptr_t) { return static_cast<const PatternLib*>(item)->Path; }

void releaseLib(void* item) { KVFreePatternLib(static_cast<PatternLib*>(item)); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads an integer after optional white space; out-of-range magnitudes saturate.
bool readInt(const char* text, int* value, const char** first) {
  while (isSpace(*text)) ++text;
  *first = text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  long long number = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (number < 1000000) number = number * 10 + (*text - '0');
  *value = static_cast<int>(negative ? -number : number);
  return true;
}

// Fills a zeroed record from the stream; on failure frees what it allocated.
ErrorCode readLib(FILE* stream, PatternLib& lib) {
  char header[KV_HEADER_SIZE];
  if (KVReadHeader(stream, header) != KV_OK) return KV_ERR_READ;
  if (!KVHeaderVersion(header, kPatternVersion)) return KV_ERR_BAD_PATTERN;
  lib.Size = KVHeaderInt(header, "Size:", -1);
  lib.PogNb = KVHeaderInt(header, "PogNb:", -1);
  if (lib.Size < 0 || lib.Size > 15 || lib.PogNb < 1 || lib.PogNb > 60) return KV_ERR_BAD_PATTERN;

  char* pogs = KVHeaderValue(header, "Pogs:", "");
  const char* cursor = pogs;
  int fill = 0;
  for (int j = 0; j < lib.PogNb; ++j) {
    int start = 0;
    const char* first = nullptr;
    // A first pog after ply 0 would leave the plies before it without a table.
    if (!readInt(cursor, &start, &first) || start < 0 || start > 60 || (j == 0 && start != 0)) {
      KVFree(pogs);
      return KV_ERR_BAD_PATTERN;
    }
    lib.Pogs[j] = start;
    for (; fill < start; ++fill) lib.PlyPog[fill] = j - 1;
    const char* blank = std::strchr(first + 1, ' ');
    cursor = blank != nullptr ? blank : first + std::strlen(first);
  }
  for (; fill < 60; ++fill) lib.PlyPog[fill] = lib.PogNb - 1;
  KVFree(pogs);

  const int64_t tableSize = kPowersOfThree[lib.Size];
  const int64_t bodySize = tableSize * lib.PogNb;
  if (KVBytesLeft(stream) < bodySize) return KV_ERR_READ;
  lib.Body = static_cast<int8_t*>(KVMalloc(static_cast<size_t>(bodySize)));
  if (std::fread(lib.Body, 1, static_cast<size_t>(bodySize), stream) != static_cast<size_t>(bodySize)) {
    KVFree(lib.Body);
    lib.Body = nullptr;
    return KV_ERR_READ;
  }
  for (int t = 0; t < 60; ++t) lib.PlyTable[t] = lib.Body + lib.PlyPog[t] * tableSize;
  return KV_OK;
}

bool needsLoad(const int8_t* const tables[60], int firstPly, int count) {
  if (count > 60 - firstPly) count = 60 - firstPly;
  const int from = firstPly < 0 ? 0 : firstPly;
  for (int t = from; t < firstPly + count && t < 60; ++t)
    if (tables[t] == nullptr) return true;
  return false;
}

// Loads a library the evaluation indexes with `size` squares into `tables`;
// a library of another size would be read out of bounds, so it counts as invalid.
bool loadEvalLib(const char* name, int size, const int8_t* tables[60], int firstPly, int count, int reportLine) {
  if (!needsLoad(tables, firstPly, count)) return true;
  const int8_t* loaded[60];
  PatternLib* lib = nullptr;
  ErrorCode code = KVLoadPatternLib(name, loaded, &lib);
  if (code == KV_OK && lib->Size != size) code = KV_ERR_BAD_PATTERN;
  if (code != KV_OK) {
    KVErrorReport(kSource, reportLine, code);
    return false;
  }
  std::memcpy(tables, loaded, sizeof loaded);
  return true;
}

}  // namespace

void KVInitPatternCache() {
  const std::lock_guard hold(gCacheLock);
  if (gCache == nullptr) gCache = KVListNew(KVIdentity, KVCompareRefs, releaseLib, KVPrintRef);
}

const ItemList* KVPatternCache() { return gCache; }

void KVFreePatternLib(PatternLib* lib) {
  if (lib == nullptr) return;
  KVFree(lib->Path);
  KVFree(lib->Body);
  KVFree(lib);
}

ErrorCode KVReadPatternLib(FILE* stream, const char* path, PatternLib** lib) {
  *lib = nullptr;
  auto* record = static_cast<PatternLib*>(KVCalloc(1, sizeof(PatternLib)));
  const ErrorCode code = readLib(stream, *record);
  if (code != KV_OK) {
    KVFree(record);
    return code;
  }
  record->Path = path != nullptr ? KVStrdup(path) : nullptr;
  *lib = record;
  return KV_OK;
}

ErrorCode KVLoadPatternLib(const char* name, const int8_t* tables[60], PatternLib** lib) {
  if (lib != nullptr) *lib = nullptr;
  KVInitPatternCache();
  const std::lock_guard hold(gCacheLock);
  char fileName[128];
  // A name that does not fit is refused rather than cut to another name.
  const int length = name != nullptr ? std::snprintf(fileName, sizeof fileName, "kvpat.%s.raw", name) : -1;
  if (length < 0 || length >= static_cast<int>(sizeof fileName)) return KV_ERR_NOT_FOUND;

  char* fullName = nullptr;
  const ErrorCode found = KVFindFile(fileName, KVLibPath, &fullName);
  if (found != KV_OK) return found;
  auto* record = static_cast<PatternLib*>(KVListFind(gCache, fullName, pathOf, 0, KVCompareText));
  if (record != nullptr) {
    KVFree(fullName);
  } else {
    FILE* stream = nullptr;
    if (KVOpenFile(fullName, &stream) != KV_OK) {
      KVFree(fullName);
      return KV_ERR_NOT_FOUND;
    }
    record = static_cast<PatternLib*>(KVCalloc(1, sizeof(PatternLib)));
    const ErrorCode code = readLib(stream, *record);
    std::fclose(stream);
    if (code != KV_OK) {
      KVFree(record);
      KVFree(fullName);
      return code;
    }
    record->Path = fullName;
    KVListPush(gCache, record);
  }
  std::memcpy(tables, record->PlyTable, sizeof record->PlyTable);
  if (lib != nullptr) *lib = record;
  return KV_OK;
}

ErrorCode KVEnsurePatterns(const char* name, const int8_t* tables[60], int firstPly, int count) {
  return needsLoad(tables, firstPly, count) ? KVLoadPatternLib(name, tables, nullptr) : KV_OK;
}

void KVLoadEvalPatterns(ThinkContext& context, const Grid& grid) {
  if (loadEvalLib(kEvalEdgeLib.name, kEvalEdgeLib.squares, context.edgeTables, grid.ply, context.depth,
                  kEdgeReportLine))
    loadEvalLib(kEvalCornerLib.name, kEvalCornerLib.squares, context.cornerTables, grid.ply, context.depth,
                kCornerReportLine);
}

namespace {

// Base-3 weight of a byte's bits: bit i counts 3^i, or 3^(7 - i) reversed.
constexpr auto ternaryTable(bool reversed) {
  std::array<int32_t, 256> table{};
  for (int m = 0; m < 256; ++m)
    for (int i = 0; i < 8; ++i)
      if (m & (1 << i)) table[m] += kPowersOfThree[reversed ? 7 - i : i];
  return table;
}
constexpr auto kTernary = ternaryTable(false);
constexpr auto kTernaryReversed = ternaryTable(true);

constexpr int32_t bit(uint64_t bits, int square) { return static_cast<int32_t>((bits >> square) & 1); }

// Sum of 3^position over the squares of each pattern that are in `bits`.
void patternSums(uint64_t bits, int32_t sum[9]) {
  const uint32_t row1 = bits & 0xFF, row2 = (bits >> 8) & 0xFF, row3 = (bits >> 16) & 0xFF;
  const uint32_t row8 = bits >> 56, row7 = (bits >> 48) & 0xFF, row6 = (bits >> 40) & 0xFF;
  const uint32_t colA = KVColumnByte(bits, 0), colF = KVColumnByte(bits, 5), colG = KVColumnByte(bits, 6),
                 colH = KVColumnByte(bits, 7);
  sum[1] = kTernary[row1] + 6561 * bit(bits, 9) + 19683 * bit(bits, 14);
  sum[2] = kTernary[row8] + 6561 * bit(bits, 49) + 19683 * bit(bits, 54);
  sum[3] = kTernaryReversed[colH] + 6561 * bit(bits, 54) + 19683 * bit(bits, 14);
  sum[4] = kTernary[colA] + 6561 * bit(bits, 9) + 19683 * bit(bits, 49);
  sum[5] = kTernary[row1 & 0x0F] + 81 * kTernary[row2 & 7] + 2187 * kTernary[row3 & 7] + 59049 * bit(bits, 24);
  sum[6] = kTernary[row8 & 0x0F] + 81 * kTernary[row7 & 7] + 2187 * kTernary[row6 & 7] + 59049 * bit(bits, 32);
  sum[7] = kTernaryReversed[row1 & 0xF0] + 81 * kTernaryReversed[row2 & 0xE0] + 2187 * kTernaryReversed[row3 & 0xE0] +
           59049 * bit(bits, 31);
  sum[8] = kTernaryReversed[colH & 0xF0] + 81 * kTernaryReversed[colG & 0xE0] + 2187 * kTernaryReversed[colF & 0xE0] +
           59049 * bit(bits, 60);
}

}  // namespace

// The evaluation computes the indices at every leaf, so they come from the disc
// bit sets by table lookups per row and column rather than square by square
// (half the instructions); the layout is the one kEdgePatterns and
// kCornerPatterns list, which the tests check against.
void KVPatternIndices(Grid& grid) {
  uint64_t discs[2];
  KVDiscBits(grid, discs);
  KVPatternIndicesOf(discs, grid.patternIndex);
}

void KVPatternIndicesOf(const uint64_t discs[2], int32_t index[2][9]) {
  int32_t black[9], white[9];
  patternSums(discs[BLACK], black);
  patternSums(discs[WHITE], white);
  index[0][0] = index[1][0] = 0;
  for (int n = 1; n <= 8; ++n) {
    index[0][n] = black[n] + 2 * white[n];  // digit 1 own, 2 other
    index[1][n] = white[n] + 2 * black[n];
  }
}
