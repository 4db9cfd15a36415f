// The opening book: the shipped library's tree, and from every position of it
// and every image of that position under the board's symmetries a book move
// that leads to a position of the book (the son most lines go through); no
// move outside the book; a damaged tree (an index out of range, a loop, an
// illegal line, a missing info) gives no book at all.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "gamelib.h"
#include "opening_book.h"
#include "train_openings.h"

namespace {

const std::string kData = OTHELLO_SOURCE_DIR "/Database";

struct Library {
  GameLib lib{};
  Library() { EXPECT_EQ(KVLoadGameLib("opening.lib", kData.c_str(), lib), KV_OK); }
  ~Library() { KVFreeGameLib(lib); }
  GameLibInfo& info(const char* name) {
    for (int n = 0; n < lib.InfoNb; ++n)
      if (std::string(lib.Infos[n]->Name) == name) return *lib.Infos[n];
    ADD_FAILURE() << name;
    return *lib.Infos[0];
  }
  void set(const char* name, int item, int value) {
    GameLibInfo& i = info(name);
    ValueCell cell{};
    cell.u8 = static_cast<uint8_t>(value);
    cell.i16 = static_cast<int16_t>(value);
    cell.i32 = value;
    i.Encode(i.Data + item * i.ItemSize, &cell);
  }
};

Grid PositionOf(const BookNode& node) {
  Grid grid;
  KVGridClear(grid);
  for (int colour = 0; colour < 2; ++colour)
    for (int s = 0; s < 64; ++s)
      if ((node.discs[colour] >> s) & 1) KVGridPut(grid, static_cast<uint8_t>(s), colour);
  grid.turn = node.turn;
  grid.ply = static_cast<uint8_t>(grid.stones[BLACK] + grid.stones[WHITE] - 4);
  return grid;
}

Grid Image(const Grid& position, int k) {
  Grid image;
  KVGridClear(image);
  for (int s = 0; s < 64; ++s)
    if (position.squares[s] != EMPTY) KVGridPut(image, static_cast<uint8_t>(KVSymmetricSquare(s, k)), position.squares[s]);
  image.turn = position.turn;
  image.ply = position.ply;
  return image;
}

TEST(OpeningBook, EveryBookPositionAndItsImagesGetABookMove) {
  Library shipped;
  const std::vector<BookNode> tree = KVBookTree(shipped.lib);
  ASSERT_GT(tree.size(), 34u);  // 34 lines
  // The positions of the book, up to symmetry, with the positions their best sons reach.
  std::map<PositionKey, std::set<PositionKey>> best;
  for (const BookNode& node : tree) {
    if (node.son < 0) continue;
    int most = 0;
    for (int son = node.son; son != -1; son = tree[static_cast<size_t>(son)].brother)
      most = std::max(most, tree[static_cast<size_t>(son)].count);
    for (int son = node.son; son != -1; son = tree[static_cast<size_t>(son)].brother)
      if (tree[static_cast<size_t>(son)].count == most)
        best[CanonicalKey(PositionOf(node))].insert(CanonicalKey(PositionOf(tree[static_cast<size_t>(son)])));
  }
  int asked = 0;
  for (const BookNode& node : tree) {
    const Grid position = PositionOf(node);
    for (int k = 0; k < 8; ++k) {
      const Grid image = Image(position, k);
      const uint8_t move = KVBookMove(tree, image);
      if (node.son < 0 && !best.count(CanonicalKey(image))) {
        EXPECT_EQ(move, NO_SQUARE);  // the end of a line
        continue;
      }
      ASSERT_LT(move, 64);
      Grid after = image;
      ASSERT_EQ(KVPlay(after, after.turn, move), KV_OK);
      EXPECT_TRUE(best[CanonicalKey(image)].count(CanonicalKey(after))) << "node move " << int{node.square} << " k " << k;
      ++asked;
    }
  }
  EXPECT_GT(asked, 100);
  // From the start the book plays F5 (every line begins with it).
  Grid start;
  KVGridStart(start);
  EXPECT_EQ(KVBookMove(tree, start), 37);
  // Out of the book: a position no line reaches.
  Grid away = start;
  KVPlay(away, BLACK, 37);   // F5
  KVPlay(away, WHITE, 45);   // F6
  KVPlay(away, BLACK, 44);   // E6
  KVPlay(away, WHITE, 29);   // F4
  KVPlay(away, BLACK, 30);   // G4: a line
  KVPlay(away, WHITE, 22);   // G3: no line
  EXPECT_EQ(KVBookMove(tree, away), NO_SQUARE);
  EXPECT_EQ(KVBookMove({}, start), NO_SQUARE);
}

TEST(OpeningBook, ADamagedTreeGivesNoBook) {
  const struct {
    const char* what;
    const char* info;
    int item, value;
  } cases[] = {
      {"a son out of range", "son", 0, 30000},
      {"a son that is the root", "son", 1, 0},
      {"a brother that loops", "brother", 2, 2},
      {"an illegal first move", "move", 1, 0},
      {"a move off the board", "move", 1, 200},
  };
  for (const auto& c : cases) {
    Library lib;
    lib.set(c.info, c.item, c.value);
    EXPECT_TRUE(KVBookTree(lib.lib).empty()) << c.what;
  }
  Library renamed;
  renamed.info("brother").Name[0] = 'B';
  EXPECT_TRUE(KVBookTree(renamed.lib).empty()) << "no brother info";
  EXPECT_TRUE(KVBookTree(GameLib{}).empty());
}

}  // namespace
