// The library is data from a file: the tree is walked once, checked as it
// goes, and every node's position kept, so a look-up compares bit sets only.
#include "opening_book.h"

#include <cstring>

#include "bits.h"

namespace {

enum Field { MOVE, COUNT, SON, BROTHER };
constexpr const char* kFieldNames[4] = {"move", "count", "son", "brother"};

const GameLibInfo* infoNamed(const GameLib& lib, const char* name) {
  for (int n = 0; n < lib.InfoNb && n < KV_MAX_INFOS; ++n) {
    const GameLibInfo* info = lib.Infos[n];
    if (info != nullptr && info->Name != nullptr && std::strcmp(info->Name, name) == 0 && info->Decode != nullptr &&
        info->Kind != nullptr && std::strcmp(info->Kind, "float32") != 0 && info->ItemSize > 0 && info->Data != nullptr)
      return info;
  }
  return nullptr;
}

int32_t itemOf(const GameLibInfo& info, int index) {
  ValueCell cell{};
  info.Decode(info.Data + static_cast<size_t>(index) * static_cast<size_t>(info.ItemSize), &cell);
  return info.ItemSize == 1 ? cell.u8 : info.ItemSize == 2 ? cell.i16 : cell.i32;
}

// The position under symmetry k, as bit sets: square s holds what T_k(s) holds.
void imageOf(const uint64_t discs[2], int k, uint64_t image[2]) {
  image[0] = image[1] = 0;
  for (int colour = 0; colour < 2; ++colour)
    for (uint64_t bits = discs[colour]; bits != 0; bits &= bits - 1) {
      const int s = std::countr_zero(bits);
      // T_k is a bijection; the square whose image is s is found by a search of
      // the 64 squares only once per disc, which is cheap at book plies.
      for (int t = 0; t < 64; ++t)
        if (KVSymmetricSquare(t, k) == s) {
          image[colour] |= uint64_t{1} << t;
          break;
        }
    }
}

}  // namespace

std::vector<BookNode> KVBookTree(const GameLib& lib) {
  const GameLibInfo* infos[4];
  for (int f = 0; f < 4; ++f)
    if ((infos[f] = infoNamed(lib, kFieldNames[f])) == nullptr) return {};
  const int count = infos[MOVE]->RealSz / infos[MOVE]->ItemSize;
  for (const GameLibInfo* info : infos)
    if (info->RealSz / info->ItemSize < count) return {};
  if (count < 1) return {};
  std::vector<BookNode> tree(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    BookNode& node = tree[static_cast<size_t>(i)];
    const int32_t square = itemOf(*infos[MOVE], i);
    node.square = square >= 0 && square <= NO_SQUARE ? static_cast<uint8_t>(square) : NO_SQUARE + 1;
    node.count = itemOf(*infos[COUNT], i);
    node.son = itemOf(*infos[SON], i);
    node.brother = itemOf(*infos[BROTHER], i);
  }
  // From the root, every son once, each move legal where it is played.
  std::vector<bool> reached(tree.size(), false);
  std::vector<Grid> grids(tree.size());
  KVGridStart(grids[0]);
  reached[0] = true;
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    const Grid& grid = grids[static_cast<size_t>(at)];
    BookNode& node = tree[static_cast<size_t>(at)];
    KVDiscBits(grid, node.discs);
    node.turn = grid.turn;
    for (int son = node.son; son != -1; son = tree[static_cast<size_t>(son)].brother) {
      if (son <= 0 || son >= count || reached[static_cast<size_t>(son)]) return {};
      reached[static_cast<size_t>(son)] = true;
      Grid next = grid;
      if (KVPlay(next, next.turn, tree[static_cast<size_t>(son)].square) != KV_OK) return {};
      grids[static_cast<size_t>(son)] = next;
      stack.push_back(son);
    }
  }
  return tree;
}

uint8_t KVBookMove(const std::vector<BookNode>& tree, const Grid& position) {
  if (tree.empty() || position.turn == END_OF_GAME) return NO_SQUARE;
  uint64_t discs[2];
  KVDiscBits(position, discs);
  const int discCount = KVBitCount(discs[BLACK] | discs[WHITE]);
  for (int k = 0; k < 8; ++k) {
    uint64_t image[2];
    imageOf(discs, k, image);
    for (const BookNode& node : tree) {
      if (node.son < 0 || node.turn != position.turn || KVBitCount(node.discs[BLACK] | node.discs[WHITE]) != discCount ||
          node.discs[BLACK] != image[BLACK] || node.discs[WHITE] != image[WHITE])
        continue;
      const BookNode* best = nullptr;
      for (int son = node.son; son != -1; son = tree[static_cast<size_t>(son)].brother)
        if (best == nullptr || tree[static_cast<size_t>(son)].count > best->count) best = &tree[static_cast<size_t>(son)];
      const uint8_t square = static_cast<uint8_t>(KVSymmetricSquare(best->square, k));
      if (KVIsLegal(position, position.turn, square)) return square;
    }
  }
  return NO_SQUARE;
}
