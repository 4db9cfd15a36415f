// Pattern libraries: the ply-to-pog map, the cache, the refusals of malformed
// headers and short bodies, the per-ply loading step, and the evaluation's
// pattern indices against a computation from the geometry written as squares.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "context.h"
#include "data_fixture.h"
#include "grid.h"
#include "libinit.h"
#include "notation.h"
#include "patterns.h"

namespace {

// Each test writes small pattern files into its own temporary directory, loads them through the
// library's search path, and checks the error code, the 60 per-ply table references and the cache.
// Body bytes follow their offset, so an expected entry can be worked out by hand. The cache
// outlives a single load, so tests compare its count before and after instead of expecting a fixed
// number. The last tests leave files aside and recompute the base-3 pattern indices of a board
// square by square.
int power3(int n) { return n == 0 ? 1 : 3 * power3(n - 1); }

// The version line spelt out on purpose, not kPatternVersion: stored files carry these bytes.
std::string patternFile(const std::string& keys, size_t bodyBytes, int fill = 0) {
  // Byte k of the body is (k + fill) mod 256. With fill 0 an entry equals its offset up to 127;
  // bodyBytes is independent of the keys, so a body can be made too short on purpose.
  std::string text = "/* kvpat test\nVersion: Pattern v1.1\n" + keys + "*/\n";
  for (size_t k = 0; k < bodyBytes; ++k) text += static_cast<char>((k + static_cast<size_t>(fill)) & 0xFF);
  return text;
}

// The count and the list of starts are not checked against each other, which lets the refusal
// cases state a PogNb that the list does not match.
std::string keys(int size, int pogNb, const std::string& pogs) {
  return "Size: " + std::to_string(size) + "\nPogNb: " + std::to_string(pogNb) + "\nPogs: " + pogs + "\n";
}

// The directory is declared before the path scope because the scope is built from its name;
// destruction then runs in reverse, ending the scope before the directory object.
struct Fixture {
  TempDir dir;
  LibPathScope path{dir.str()};
  void write(const std::string& name, const std::string& bytes) const { dir.write("kvpat." + name + ".raw", bytes); }
};

struct Loaded {
  ErrorCode code;
  PatternLib* lib;
  std::vector<const int8_t*> tables;
};

// A non-null address no library can return. A slot still holding it was not touched by a load, and
// KVEnsurePatterns sees it as already filled.
const int8_t kSentinel[1] = {0};

// The library pointer starts at the bogus address 1, so the null check after a failure proves that
// the loader cleared it. Callers must check the code before they use lib.
Loaded load(const std::string& name) {
  const int8_t* tables[60];
  for (auto& t : tables) t = kSentinel;
  PatternLib* lib = reinterpret_cast<PatternLib*>(1);
  const ErrorCode code = KVLoadPatternLib(name.c_str(), tables, &lib);
  if (code != KV_OK) {
    EXPECT_EQ(lib, nullptr);
  }
  return {code, lib, std::vector<const int8_t*>(tables, tables + 60)};
}

std::vector<int> plyPogs(const Loaded& l) { return std::vector<int>(l.lib->PlyPog, l.lib->PlyPog + 60); }

// Each pair is a pog and its first ply, and later pairs overwrite earlier ones from there to ply
// 59. For example {0, 0}, {2, 30} gives 0 for plies 0 to 29 and 2 from 30 on; a ply no pair covers
// stays -1.
std::vector<int> expectedPogs(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<int> pogs(60, -1);
  for (auto [pog, from] : ranges)
    for (int t = from; t < 60; ++t) pogs[static_cast<size_t>(t)] = pog;
  return pogs;
}

TEST(LoadPatternLib, PlyToPogMaps) {
  Fixture f;
  // The body holds one table of 3^Size entries per pog: 3 tables of 9 bytes make 27.
  f.write("three", patternFile(keys(2, 3, "0 20 40"), 27));
  f.write("back", patternFile(keys(1, 3, "0 30 20"), 9));
  f.write("one", patternFile(keys(1, 1, "0"), 3));
  // Two blanks between numbers are accepted, and the 99 lies beyond the stated PogNb of 2, so it
  // must not affect the map.
  f.write("blanks", patternFile(keys(1, 2, "0  10 99"), 6));
  // A start of 60 is accepted although the last ply is 59; that pog is simply never reached.
  f.write("sixty", patternFile(keys(1, 2, "0 60"), 6));
  Loaded l = load("three");
  ASSERT_EQ(l.code, KV_OK);
  EXPECT_EQ(plyPogs(l), expectedPogs({{0, 0}, {1, 20}, {2, 40}}));
  EXPECT_EQ(l.lib->Size, 2);
  EXPECT_EQ(l.lib->PogNb, 3);
  EXPECT_EQ(std::vector<int>(l.lib->Pogs, l.lib->Pogs + 4), (std::vector<int>{0, 20, 40, 0}));
  for (int t = 0; t < 60; ++t) EXPECT_EQ(l.tables[static_cast<size_t>(t)], l.lib->Body + 9 * l.lib->PlyPog[t]);
  // Ply 45 belongs to pog 2, whose table starts at byte 18, so entry 3 is byte 21 of the body and
  // holds 21.
  EXPECT_EQ(l.lib->PlyTable[45][3], 9 * 2 + 3);
  // Starts that go back: pog 1 would begin at 30 but pog 2 has begun by then, so pog 1 is never
  // used and plies 20 to 29 stay with pog 0.
  EXPECT_EQ(plyPogs(load("back")), expectedPogs({{0, 0}, {2, 30}}));
  EXPECT_EQ(plyPogs(load("one")), expectedPogs({{0, 0}}));
  EXPECT_EQ(plyPogs(load("blanks")), expectedPogs({{0, 0}, {1, 10}}));
  EXPECT_EQ(plyPogs(load("sixty")), expectedPogs({{0, 0}}));
  EXPECT_EQ(load("three").lib->Path, f.dir.str() + "/kvpat.three.raw");
}

TEST(LoadPatternLib, EntriesAreSigned) {
  Fixture f;
  // Fill 254 makes the body bytes 254, 255 and 0, which read as signed entries are -2, -1 and 0.
  f.write("signed", patternFile(keys(1, 1, "0"), 3, 254));
  const Loaded l = load("signed");
  ASSERT_EQ(l.code, KV_OK);
  EXPECT_EQ(l.tables[0][0], -2);
  EXPECT_EQ(l.tables[0][1], -1);
  EXPECT_EQ(l.tables[0][2], 0);
}

TEST(LoadPatternLib, ASecondLoadComesFromTheCache) {
  Fixture f;
  f.write("cached", patternFile(keys(2, 2, "0 30"), 18));
  const Loaded first = load("cached");
  ASSERT_EQ(first.code, KV_OK);
  const int count = KVPatternCache()->Count;
  EXPECT_EQ(KVPatternCache()->Head->item, first.lib);
  f.write("cached", "not a pattern file any more");  // would fail if it were read again
  const Loaded second = load("cached");
  ASSERT_EQ(second.code, KV_OK);
  EXPECT_EQ(second.lib, first.lib);
  EXPECT_EQ(second.tables, first.tables);
  EXPECT_EQ(KVPatternCache()->Count, count);
  const int8_t* tables[60] = {};
  // The library pointer is optional: with null the tables are still filled.
  EXPECT_EQ(KVLoadPatternLib("cached", tables, nullptr), KV_OK);
  EXPECT_EQ(std::vector<const int8_t*>(tables, tables + 60), first.tables);
}

TEST(LoadPatternLib, RefusalsLeaveTheReferencesAndTheCacheAlone) {
  Fixture f;
  struct Case {
    const char* name;
    std::string bytes;
    ErrorCode code;
  };
  // Except for the first two, the cases have a fault in the header. "short" is one byte below the
  // 2 * 9 = 18 it needs, and "noend" never closes its comment. "pog61" carries its full 61 * 3 =
  // 183 bytes, so only the count can be refused, and "late" would leave plies 0 to 4 without a
  // table.
  const Case cases[] = {
      {"short", patternFile(keys(2, 2, "0 30"), 17), KV_ERR_READ},
      {"noend", "/* kvpat\nVersion: Pattern v1.1\n", KV_ERR_READ},
      {"version", "/*\nVersion: Pattern v1.0\n" + keys(1, 1, "0") + "*/\nabc", KV_ERR_BAD_PATTERN},
      {"nosize", patternFile("PogNb: 1\nPogs: 0\n", 3), KV_ERR_BAD_PATTERN},
      {"size16", patternFile(keys(16, 1, "0"), 3), KV_ERR_BAD_PATTERN},
      {"sizeneg", patternFile(keys(-2, 1, "0"), 3), KV_ERR_BAD_PATTERN},
      {"pog0", patternFile(keys(1, 0, "0"), 3), KV_ERR_BAD_PATTERN},
      {"pog61", patternFile(keys(1, 61, "0"), 183), KV_ERR_BAD_PATTERN},
      {"nopognb", patternFile("Size: 1\nPogs: 0\n", 3), KV_ERR_BAD_PATTERN},
      {"fewpogs", patternFile(keys(1, 3, "0 20"), 9), KV_ERR_BAD_PATTERN},
      {"nopogs", patternFile("Size: 1\nPogNb: 1\n", 3), KV_ERR_BAD_PATTERN},
      {"comma", patternFile(keys(1, 2, "0,20"), 6), KV_ERR_BAD_PATTERN},
      {"pogbig", patternFile(keys(1, 2, "0 100"), 6), KV_ERR_BAD_PATTERN},
      {"pogneg", patternFile(keys(1, 2, "0 -1"), 6), KV_ERR_BAD_PATTERN},
      {"late", patternFile(keys(1, 2, "5 20"), 6), KV_ERR_BAD_PATTERN},
      {"nansize", patternFile("Size: nan\nPogNb: 1\nPogs: 0\n", 9), KV_ERR_BAD_PATTERN},
      {"hugesize", patternFile("Size: 1e10\nPogNb: 1\nPogs: 0\n", 9), KV_ERR_BAD_PATTERN},
  };
  for (const Case& c : cases) f.write(c.name, c.bytes);
  std::filesystem::create_directories(f.dir.path / "kvpat.directory.raw");
  // The cache is set up before its count is read, so the same baseline serves the loop and the two
  // loads after it.
  KVInitPatternCache();
  const int count = KVPatternCache()->Count;
  for (const Case& c : cases) {
    const Loaded l = load(c.name);
    EXPECT_EQ(l.code, c.code) << c.name;
    EXPECT_EQ(l.tables, std::vector<const int8_t*>(60, kSentinel)) << c.name;
  }
  EXPECT_EQ(load("missing").code, KV_ERR_NOT_FOUND);
  EXPECT_EQ(load("directory").code, KV_ERR_NOT_FOUND);  // found, but it cannot be opened
  EXPECT_EQ(KVPatternCache()->Count, count);
}

size_t gLargest = 0;
// Returning false lets every allocation go ahead; the hook only records the largest size asked
// for.
bool recordLargest(size_t size) {
  if (size > gLargest) gLargest = size;
  return false;
}

TEST(LoadPatternLib, TheBodySizeIsCheckedBeforeItIsAllocated) {
  Fixture f;
  std::string pogs;
  for (int t = 0; t < 60; ++t) pogs += std::to_string(t) + " ";
  // The header promises 60 tables of 3^15 = 14,348,907 bytes, about 861 million in all, while the
  // file holds 1024. The loader has to notice this before asking for the memory.
  f.write("huge", patternFile(keys(15, 60, pogs), 1024));
  gLargest = 0;
  KVSetAllocFailHook(recordLargest);
  const Loaded l = load("huge");
  // The hook is global, so it is removed before the checks and cannot reach later tests.
  KVSetAllocFailHook(nullptr);
  EXPECT_EQ(l.code, KV_ERR_READ);
  EXPECT_LT(gLargest, 100000u);
}

TEST(LoadPatternLib, NamesThatDoNotFitTheFileNameAreRefused) {
  Fixture f;
  // With "kvpat." and ".raw" the file name comes to 127 characters. One letter more is refused
  // although that file is written too, so the length alone decides.
  const std::string longest(117, 'n');
  f.write(longest, patternFile(keys(1, 1, "0"), 3));
  f.write(longest + "m", patternFile(keys(1, 1, "0"), 3));
  EXPECT_EQ(load(longest).code, KV_OK);
  EXPECT_EQ(load(longest + "m").code, KV_ERR_NOT_FOUND);
  const int8_t* tables[60] = {};
  EXPECT_EQ(KVLoadPatternLib(nullptr, tables, nullptr), KV_ERR_NOT_FOUND);
}

TEST(EnsurePatterns, LoadsOnlyForAnEmptyReferenceInTheRange) {
  Fixture f;
  const int8_t* tables[60] = {};
  // An empty range, or one starting past ply 59, needs no table, so the absent file is never
  // missed.
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 0, 0), KV_OK);
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 60, 6), KV_OK);
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 0, 1), KV_ERR_NOT_FOUND);
  for (int t = 0; t < 60; ++t) tables[t] = kSentinel;
  // The range is cut off at ply 59: 10 + 100 runs past the array, and the slots inside it are all
  // filled.
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 10, 100), KV_OK);
  tables[59] = nullptr;
  // Five plies from 54 end at 58 and miss the empty slot 59; six plies include it and force the
  // load.
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 54, 5), KV_OK);
  EXPECT_EQ(KVEnsurePatterns("absent", tables, 54, 6), KV_ERR_NOT_FOUND);
  f.write("present", patternFile(keys(1, 2, "0 30"), 6));
  EXPECT_EQ(KVEnsurePatterns("present", tables, 55, 100), KV_OK);
  EXPECT_NE(tables[0], kSentinel);  // a load fills all 60 references
  EXPECT_NE(tables[59], nullptr);
}

TEST(LoadEvalPatterns, FillsBothFamiliesOrReportsAndLeavesThemEmpty) {
  static ThinkContext context;
  Grid grid;
  KVGridStart(grid);
  {
    Fixture f;
    f.write("edge8p2", patternFile(keys(10, 1, "0"), 59049));
    f.write("corner11", patternFile(keys(11, 2, "0 30"), 2 * 177147));
    // The context is static, so each block resets it; otherwise references from the block before
    // would count as loaded.
    context = ThinkContext{};
    context.depth = 6;
    KVLoadEvalPatterns(context, grid);
    for (int t = 0; t < 60; ++t) {
      EXPECT_NE(context.edgeTables[t], nullptr);
      EXPECT_NE(context.cornerTables[t], nullptr);
    }
    // Pog 1 starts at ply 30, so the references of plies 29 and 30 are one corner table of 3^11 =
    // 177147 entries apart.
    EXPECT_EQ(context.cornerTables[30] - context.cornerTables[29], 177147);
  }
  {
    // An edge library of the wrong size is not used, and then the corners are not loaded.
    Fixture f;
    f.write("edge8p2", patternFile(keys(8, 1, "0"), 6561));
    f.write("corner11", patternFile(keys(11, 1, "0"), 177147));
    context = ThinkContext{};
    context.depth = 6;
    KVLoadEvalPatterns(context, grid);
    for (int t = 0; t < 60; ++t) {
      EXPECT_EQ(context.edgeTables[t], nullptr);
      EXPECT_EQ(context.cornerTables[t], nullptr);
    }
  }
  {
    Fixture f;
    f.write("edge8p2", patternFile(keys(10, 1, "0"), 59049));
    // A well-formed library of 10 squares where 11 are needed: the corners stay empty, but the
    // edges already loaded are kept.
    f.write("corner11", patternFile(keys(10, 1, "0"), 59049));
    context = ThinkContext{};
    context.depth = 6;
    KVLoadEvalPatterns(context, grid);
    EXPECT_NE(context.edgeTables[0], nullptr);
    EXPECT_EQ(context.cornerTables[0], nullptr);
  }
}

// The geometry as written in squares, independent of the library's tables.
const char* const kGeometry[8] = {
    "A1 B1 C1 D1 E1 F1 G1 H1 B2 G2",    "A8 B8 C8 D8 E8 F8 G8 H8 B7 G7",    "H8 H7 H6 H5 H4 H3 H2 H1 G7 G2",
    "A1 A2 A3 A4 A5 A6 A7 A8 B2 B7",    "A1 B1 C1 D1 A2 B2 C2 A3 B3 C3 A4", "A8 B8 C8 D8 A7 B7 C7 A6 B6 C6 A5",
    "H1 G1 F1 E1 H2 G2 F2 H3 G3 F3 H4", "H8 H7 H6 H5 G8 G7 G6 F8 F7 F6 E8",
};

// Patterns are numbered from 1. The first square listed is the lowest base-3 digit: 0 for empty, 1
// for the viewer's disc, 2 for the opponent's. A white disc on G2, tenth in pattern 1, adds 2 *
// 3^9 = 39366 for Black and 19683 for White.
int directIndex(const Grid& grid, int pattern, int viewer) {
  int index = 0, position = 0;
  const std::string squares = kGeometry[pattern - 1];
  // Each square takes two letters and a blank, hence the step of 3.
  for (size_t at = 0; at < squares.size(); at += 3, ++position) {
    uint8_t square = NO_SQUARE;
    EXPECT_EQ(KVParseSquare(squares.c_str() + at, &square), KV_OK);
    const int c = grid.squares[square];
    const int digit = c == EMPTY ? 0 : (c == viewer ? 1 : 2);
    index += digit * power3(position);
  }
  return index;
}

Grid emptyGrid() {
  Grid grid;
  KVGridClear(grid);
  return grid;
}

TEST(PatternIndices, Examples) {
  Grid grid;
  KVGridStart(grid);
  KVPatternIndices(grid);
  // The four centre discs lie in none of the eight patterns, so every index is 0.
  for (int n = 0; n < 9; ++n) EXPECT_EQ(grid.patternIndex[0][n], 0) << n;
  grid = emptyGrid();
  grid.squares[0] = BLACK;
  KVPatternIndices(grid);
  for (int n = 0; n < 9; ++n) {
    // A1 is the first square of patterns 1, 4 and 5, so its digit has weight 1: Black sees 1,
    // White sees 2.
    const bool touched = n == 1 || n == 4 || n == 5;
    EXPECT_EQ(grid.patternIndex[0][n], touched ? 1 : 0) << n;
    EXPECT_EQ(grid.patternIndex[1][n], touched ? 2 : 0) << n;
  }
  grid = emptyGrid();
  grid.squares[14] = WHITE;  // G2
  KVPatternIndices(grid);
  EXPECT_EQ(grid.patternIndex[0][1], 39366);
  EXPECT_EQ(grid.patternIndex[0][3], 39366);
  // G2 is sixth in pattern 7, with weight 3^5 = 243: twice that for Black, once for White.
  EXPECT_EQ(grid.patternIndex[0][7], 486);
  EXPECT_EQ(grid.patternIndex[1][7], 243);
  EXPECT_EQ(grid.patternIndex[0][0], 0);
}

TEST(PatternIndices, AgreeWithTheGeometryOnRandomBoards) {
  // The fixed seed gives the same boards on every run, so a failing k can be reproduced.
  std::mt19937 random(11);
  for (int k = 0; k < 1000; ++k) {
    Grid grid = emptyGrid();
    for (uint8_t& square : grid.squares) square = static_cast<uint8_t>(random() % 3);
    // Slot 0 belongs to no pattern, yet it must be written as 0; the 99 shows up if it is left
    // alone.
    grid.patternIndex[0][0] = 99;
    KVPatternIndices(grid);
    EXPECT_EQ(grid.patternIndex[0][0], 0);
    EXPECT_EQ(grid.patternIndex[1][0], 0);
    for (int n = 1; n <= 8; ++n) {
      ASSERT_EQ(grid.patternIndex[0][n], directIndex(grid, n, BLACK)) << k << ' ' << n;
      ASSERT_EQ(grid.patternIndex[1][n], directIndex(grid, n, WHITE)) << k << ' ' << n;
    }
  }
}

}  // namespace
