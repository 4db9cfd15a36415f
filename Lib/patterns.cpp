// Pattern loader and cache. Every value of a pattern header is checked before
// it is used as an index or a size, and the body's size is checked against the
// bytes the file really holds before it is allocated.
#include "patterns.h"

#include <array>
#include <cstring>

#include "Kvio.h"
#include "context.h"
#include "libinit.h"

namespace {

constexpr const char* kSource = "Lib/Kvpattern";
constexpr int kEdgeReportLine = 1;
constexpr int kCornerReportLine = 2;

ItemList* gCache = nullptr;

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
  if (!KVHeaderVersion(header, "Pattern v1.1")) return KV_ERR_BAD_PATTERN;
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

// Per square: the (pattern, power of three) pairs it takes part in, ended by pattern 0.
struct IndexLink {
  uint8_t pattern;
  int32_t power;
};
constexpr auto kSquareLinks = [] {
  std::array<std::array<IndexLink, 4>, 64> links{};
  std::array<int, 64> used{};
  auto add = [&](int square, int pattern, int position) {
    links[square][used[square]++] = IndexLink{static_cast<uint8_t>(pattern), kPowersOfThree[position]};
  };
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 10; ++k) add(kEdgePatterns[p][k], 1 + p, k);
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 11; ++k) add(kCornerPatterns[p][k], 5 + p, k);
  return links;
}();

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
  if (loadEvalLib("edge8p2", 10, context.edgeTables, grid.ply, context.depth, kEdgeReportLine))
    loadEvalLib("corner11", 11, context.cornerTables, grid.ply, context.depth, kCornerReportLine);
}

void KVPatternIndices(Grid& grid) {
  int32_t* black = grid.patternIndex[0];
  int32_t* white = grid.patternIndex[1];
  for (int n = 0; n < 9; ++n) black[n] = white[n] = 0;
  for (int s = 0; s < 64; ++s) {
    const int colour = grid.squares[s];
    if (colour == EMPTY) continue;
    for (const IndexLink& link : kSquareLinks[s]) {
      if (link.pattern == 0) break;
      const int32_t own = link.power, other = 2 * link.power;
      black[link.pattern] += colour == BLACK ? own : other;
      white[link.pattern] += colour == BLACK ? other : own;
    }
  }
}
