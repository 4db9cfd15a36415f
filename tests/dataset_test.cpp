// The data sets: the hand-made one of the generator (whose opening library is
// the shipped one) and the trained files shipped in Database/. The program finds
// every file along its search paths when started from Database/, both sets keep
// the evaluation far from solved scores, and the hand-made tables mean what they
// are meant to (digit codes, views, signs, sizes).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/data/default_set.h"
#include "brain.h"
#include "data_fixture.h"
#include "gamelib.h"
#include "grid.h"
#include "libinit.h"
#include "match.h"
#include "patterns.h"

namespace fs = std::filesystem;

namespace {

// Kept as narrow text: it goes into search paths and file names as it is.
const std::string kDatabase = std::string(OTHELLO_SOURCE_DIR) + "/Database";

// The generator's hand-made set, written once into a scratch directory.
const std::string& HandMade() {
  static TempDir dir;
  static const std::string path = [] {
    std::vector<defaultset::DataFile> files;
    if (defaultset::makeDefaultSet(files) != KV_OK) return std::string();
    for (const defaultset::DataFile& file : files) dir.write(file.name, file.bytes);
    return dir.str();
  }();
  EXPECT_FALSE(path.empty());
  return path;
}

struct WorkingDir {
  explicit WorkingDir(const fs::path& dir) : saved(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDir() { fs::current_path(saved); }
  fs::path saved;
};

TEST(DataSet, GeneratorIsDeterministicAndMakesTheShippedOpeningLibrary) {
  std::vector<defaultset::DataFile> files, again;
  ASSERT_EQ(defaultset::makeDefaultSet(files), KV_OK);
  ASSERT_EQ(defaultset::makeDefaultSet(again), KV_OK);
  ASSERT_EQ(files.size(), 13u);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(files[i].bytes == again[i].bytes) << files[i].name;
  // The brain and the pattern files in Database/ are trained (Database/TRAINING.md);
  // the opening library is the generator's.
  for (const defaultset::DataFile& file : files) {
    if (file.name != "opening.lib") continue;
    EXPECT_TRUE(ReadBytes(kDatabase + "/" + file.name) == file.bytes) << file.name << " differs from the generator";
  }
}

// Sizes the consumers index with: the evaluation's two libraries, then the ordering's nine,
// written out again on purpose (an oracle independent of kOrderLibs).
struct Library {
  const char* name;
  int size;
};
const Library kLibraries[] = {{"edge8p2", 10},    {"corner11", 11},   {"ESCorner11", 11}, {"ESEdge8p2", 10},
                              {"ESPre1edge8", 8}, {"ESPre2edge8", 8}, {"ESPre3edge8", 8}, {"ESDiag8", 8},
                              {"ESDiag7", 7},     {"ESDiag6", 6},     {"ESDiag5", 5}};

TEST(DataSet, FoundAlongTheSearchPathsFromDatabase) {
  WorkingDir here(kDatabase);
  LibPathScope path(".:./Database:../Lib:../Database:../DataSrc");
  static Brain brain;
  static GameLib lib;
  EXPECT_EQ(KVLoadBrain("default.brn", "./:../Database", brain), KV_OK);
  EXPECT_EQ(KVLoadGameLib("opening.lib", "./:../Database", lib), KV_OK);
  for (const Library& library : kLibraries) {
    const int8_t* tables[60] = {};
    PatternLib* loaded = nullptr;
    ASSERT_EQ(KVLoadPatternLib(library.name, tables, &loaded), KV_OK) << library.name;
    EXPECT_EQ(loaded->Size, library.size) << library.name;
  }
}

TEST(DataSet, StartUpLoadsTheGameLibraryAndBlacksBrain) {
  WorkingDir here(kDatabase);
  KVLibInit();
  static Match match;
  MatchDefaults(match);
  LoadPlayers(match);
  EXPECT_STREQ(match.brains[0].Name, "default");
  EXPECT_EQ(match.brains[0].NeuronNb, 9);
  EXPECT_EQ(match.brains[1].Name, nullptr);  // White is a person: no brain is loaded
  EXPECT_STREQ(match.gameLib.Name, "openings");
  EXPECT_EQ(match.gameLib.InfoNb, 5);
}

Brain loadedBrain(const std::string& dir) {
  Brain brain{};
  EXPECT_EQ(KVLoadBrain("default.brn", dir.c_str(), brain), KV_OK);
  return brain;
}

class BothSets : public testing::TestWithParam<bool> {
 protected:
  std::string Dir() const { return GetParam() ? kDatabase : HandMade(); }
};
INSTANTIATE_TEST_SUITE_P(DataSet, BothSets, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Shipped" : "HandMade"; });

TEST_P(BothSets, BrainKeepsTheEvaluationFarFromSolvedScores) {
  EXPECT_LE(fs::file_size(Dir() + "/default.brn"), 8192u);
  Brain brain = loadedBrain(Dir());
  EXPECT_EQ(brain.NeuronNb, 9);
  for (int t = 0; t < 60; ++t) {
    EXPECT_GE(brain.mobilityGC[t], 0.0f);
    EXPECT_GE(brain.stoneGC[t], 0.0f);
    EXPECT_GE(brain.frontierGC[t], 0.0f);
    // Each count ratio is at most 1 in size and each pattern sum at most 4 * 127.
    const double bound = std::fabs(brain.stone[t]) + std::fabs(brain.mobility[t]) + std::fabs(brain.frontier[t]) +
                         std::fabs(brain.parity[t]) +
                         4 * 127 * (std::fabs(brain.edge8p2[t]) + std::fabs(brain.corner11[t]));
    EXPECT_LT(bound, 100000.0) << t;
  }
  EXPECT_GT(brain.mobility[20], 0.0f);
  EXPECT_LT(brain.frontier[20], 0.0f);
  EXPECT_GT(brain.stone[55], 0.0f);
  KVFreeBrain(brain);
}

PatternLib* readLibrary(const std::string& name, const std::string& dir = HandMade()) {
  FILE* stream = std::fopen((dir + "/kvpat." + name + ".raw").c_str(), "rb");
  EXPECT_NE(stream, nullptr);
  PatternLib* lib = nullptr;
  EXPECT_EQ(KVReadPatternLib(stream, name.c_str(), &lib), KV_OK);
  std::fclose(stream);
  return lib;
}

// Index of the same configuration with the two colours exchanged.
int swapColours(int index, int size, int first, int second) {
  int swapped = 0;
  for (int k = 0, power = 1; k < size; ++k, power *= 3, index /= 3) {
    int digit = index % 3;
    digit = digit == first ? second : digit == second ? first : digit;
    swapped += digit * power;
  }
  return swapped;
}

int indexOf(std::initializer_list<int> digits) {
  int index = 0, power = 1;
  for (int d : digits) index += d * power, power *= 3;
  return index;
}

TEST(DataSet, TablesAreAntisymmetricInTheColours) {
  for (const Library& library : kLibraries) {
    PatternLib* lib = readLibrary(library.name);
    ASSERT_NE(lib, nullptr);
    // Evaluation digits: 1 side to move, 2 other. Ordering digits: 0 White, 2 Black.
    const bool evaluation = library.name[0] != 'E';
    for (int j = 0; j < lib->PogNb; ++j) {
      const int8_t* table = lib->Body + j * kPowersOfThree[lib->Size];
      for (int i = 0; i < kPowersOfThree[lib->Size]; ++i)
        ASSERT_EQ(table[swapColours(i, lib->Size, evaluation ? 1 : 0, 2)], -table[i]) << library.name << ' ' << i;
    }
    KVFreePatternLib(lib);
  }
}

TEST(DataSet, EvaluationTablesFavourTheSideToMovesGoodShapes) {
  PatternLib* corner = readLibrary("corner11");
  PatternLib* edge = readLibrary("edge8p2");
  for (int j = 0; j < corner->PogNb; ++j) {
    const int8_t* c = corner->Body + j * 177147;
    EXPECT_GT(c[indexOf({1})], 0);                         // own corner
    EXPECT_LT(c[indexOf({0, 0, 0, 0, 0, 1})], 0);          // own X-square beside an empty corner
    EXPECT_LT(c[indexOf({0, 1})], 0);                      // own C-square beside an empty corner
    EXPECT_GT(c[indexOf({1, 1, 1, 1})], c[indexOf({1})]);  // a stable edge run
  }
  for (int j = 0; j < edge->PogNb; ++j) {
    const int8_t* e = edge->Body + j * 59049;
    EXPECT_GT(e[indexOf({1})], 0);
    EXPECT_LT(e[indexOf({0, 0, 0, 0, 0, 0, 0, 0, 1})], 0);  // B2 beside an empty A1
    EXPECT_LT(e[indexOf({2, 2, 2, 2, 2, 2, 2, 2})], -e[indexOf({1})]);
  }
  KVFreePatternLib(corner);
  KVFreePatternLib(edge);
}

TEST(DataSet, OrderingTablesAreSignedForTheirWeights) {
  // Every ordering table enters the sum with a fixed weight; the weighted entry
  // of a good shape for Black must be positive.
  auto weighted = [](const char* name, double weight, std::initializer_list<int> digits) {
    PatternLib* lib = readLibrary(name);
    const double v = weight * lib->Body[indexOf(digits)];
    KVFreePatternLib(lib);
    return v;
  };
  const int e = 1, b = 2, w = 0;
  EXPECT_GT(weighted("ESCorner11", 0.4232, {b, e, e, e, e, e, e, e, e, e, e}), 0);
  EXPECT_LT(weighted("ESCorner11", 0.4232, {e, e, e, e, e, b, e, e, e, e, e}), 0);
  EXPECT_GT(weighted("ESCorner11", 0.4232, {e, e, e, e, e, w, e, e, e, e, e}), 0);
  EXPECT_GT(weighted("ESEdge8p2", -0.0134, {e, b, e, e, e, e, e, e, e, e}), 0);
  EXPECT_LT(weighted("ESEdge8p2", -0.0134, {b, e, e, e, e, e, e, e, e, e}), 0);
  EXPECT_LT(weighted("ESPre1edge8", 0.1026, {e, b, e, e, e, e, e, e}), 0);
  EXPECT_GT(weighted("ESPre2edge8", -0.088, {b, b, b, b, b, b, b, b}), 0);
  EXPECT_GT(weighted("ESDiag8", 0.1676, {b, e, e, e, e, e, e, e}), 0);
  EXPECT_LT(weighted("ESDiag8", 0.1676, {e, b, e, e, e, e, e, e}), 0);
}

TEST_P(BothSets, ShortDiagonalsHoldOnlyReachableEntries) {
  struct Diagonal {
    const char* name;
    int first, count;
  };
  for (const Diagonal& d : {Diagonal{"ESDiag7", 729, 729}, Diagonal{"ESDiag6", 324, 81}, Diagonal{"ESDiag5", 117, 9}}) {
    PatternLib* lib = readLibrary(d.name, Dir());
    int nonzero = 0;
    for (int i = 0; i < kPowersOfThree[lib->Size]; ++i) {
      const bool reachable = i >= d.first && i < d.first + d.count;
      if (!reachable) {
        EXPECT_EQ(lib->Body[i], 0) << d.name << ' ' << i;
      }
      nonzero += lib->Body[i] != 0;
    }
    EXPECT_GT(nonzero, 0) << d.name;
    KVFreePatternLib(lib);
  }
}

TEST(DataSet, OpeningTreeHoldsLegalLines) {
  GameLib lib{};
  ASSERT_EQ(KVLoadGameLib("opening.lib", kDatabase.c_str(), lib), KV_OK);
  ASSERT_EQ(lib.InfoNb, 5);
  const char* names[5] = {"move", "count", "sonsCount", "son", "brother"};
  std::vector<std::vector<int>> items(5);
  for (int n = 0; n < 5; ++n) {
    const GameLibInfo& info = *lib.Infos[n];
    EXPECT_STREQ(info.Name, names[n]);
    ASSERT_NE(info.Decode, nullptr);
    for (int i = 0; i < info.RealSz / info.ItemSize; ++i) {
      ValueCell cell{};
      info.Decode(info.Data + i * info.ItemSize, &cell);
      items[static_cast<size_t>(n)].push_back(info.ItemSize == 1 ? cell.u8 : info.ItemSize == 2 ? cell.i16 : cell.i32);
    }
  }
  // Replay every line of the main block and walk it down the tree.
  int lines = 0, moves = 0;
  Grid grid;
  KVGridStart(grid);
  int node = 0;
  for (int k = 0; k < lib.UsedNb; ++k) {
    const uint8_t square = lib.Block[k];
    if (square == NO_SQUARE) {
      ++lines;
      KVGridStart(grid);
      node = 0;
      continue;
    }
    ASSERT_EQ(KVPlay(grid, grid.turn, square), KV_OK) << "line " << lines;
    ++moves;
    int child = items[3][static_cast<size_t>(node)];
    while (child >= 0 && items[0][static_cast<size_t>(child)] != square) child = items[4][static_cast<size_t>(child)];
    ASSERT_GE(child, 0) << "line " << lines << " is not in the tree";
    node = child;
  }
  EXPECT_EQ(lines, lib.GameNb);
  EXPECT_EQ(moves, lib.MoveNb);
  EXPECT_EQ(items[1][0], lib.GameNb);  // every line passes through the root
  EXPECT_GE(lib.GameNb, 24);
  KVFreeGameLib(lib);
}

}  // namespace
