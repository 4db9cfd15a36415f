// The trainer's files and openings: records survive an interrupted write, games
// replay, the symmetry key treats the eight images of a position alike, and the
// openings are distinct and follow their seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "train_games.h"
#include "train_openings.h"

namespace {

std::string TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string("othello-train-") + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(TrainFiles, PartialRecordIsCutOffOnlyByItsWriter) {
  const std::string path = TempDir("records") + "/games-0.bin";
  GameRecordFile a{}, b{};
  a.moveNb = 3;
  b.moveNb = 7;
  ASSERT_TRUE(AppendRecord(path, &a, sizeof a));
  ASSERT_TRUE(AppendRecord(path, &b, sizeof b));
  {
    std::ofstream tail(path, std::ios::app | std::ios::binary);
    tail << "partial";
  }
  EXPECT_EQ(CountRecords(path, 64), 2u);
  EXPECT_EQ(std::filesystem::file_size(path), 2 * 64 + 7u);  // a reader leaves it alone
  EXPECT_EQ(CountRecords(path, 64, true), 2u);
  EXPECT_EQ(std::filesystem::file_size(path), 2 * 64u);
  const auto games = ReadRecords<GameRecordFile>(path);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[1].moveNb, 7);
  EXPECT_EQ(CountRecords(path + ".missing", 64, true), 0u);
}

TEST(TrainFiles, FinalMarginGivesTheEmptiesToTheWinner) {
  Grid g;
  KVGridClear(g);
  for (int s = 0; s < 10; ++s) g.squares[s] = BLACK;
  for (int s = 10; s < 14; ++s) g.squares[s] = WHITE;
  g.stones[BLACK] = 10;
  g.stones[WHITE] = 4;
  EXPECT_EQ(FinalMargin(g), 10 - 4 + 50);
  std::swap(g.stones[BLACK], g.stones[WHITE]);
  EXPECT_EQ(FinalMargin(g), -56);
  g.stones[BLACK] = g.stones[WHITE] = 5;
  EXPECT_EQ(FinalMargin(g), 0);
}

TEST(TrainFiles, SymmetriesAreTheEightImagesOfTheBoard) {
  std::set<std::vector<int>> images;
  for (int k = 0; k < 8; ++k) {
    std::vector<int> image;
    std::set<int> hit;
    for (int s = 0; s < 64; ++s) {
      image.push_back(SymmetricSquare(s, k));
      hit.insert(SymmetricSquare(s, k));
      // Neighbours stay neighbours.
      if (s % 8 < 7) {
        const int a = SymmetricSquare(s, k), b = SymmetricSquare(s + 1, k);
        EXPECT_EQ(std::abs(a / 8 - b / 8) + std::abs(a % 8 - b % 8), 1);
      }
    }
    EXPECT_EQ(hit.size(), 64u);
    images.insert(image);
  }
  EXPECT_EQ(images.size(), 8u);
}

TEST(TrainFiles, KeyIsTheSameForEveryImageOfAPosition) {
  // After F5 and after its images D3, C4 and E6 the positions are equivalent.
  Grid a, b;
  KVGridStart(a);
  KVPlay(a, BLACK, 37);  // F5
  for (uint8_t other : {19, 26, 44}) {
    KVGridStart(b);
    KVPlay(b, BLACK, other);
    EXPECT_EQ(CanonicalKey(a), CanonicalKey(b));
  }
  // A different position, or the other side to move, gets another key.
  KVGridStart(b);
  EXPECT_NE(CanonicalKey(a), CanonicalKey(b));
  Grid c = a;
  c.turn = BLACK;
  EXPECT_NE(CanonicalKey(a), CanonicalKey(c));
}

TEST(TrainFiles, OpeningsAreDistinctSeededAndReadBack) {
  const auto first = RandomOpenings(200, 6, 42);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(RandomOpenings(200, 6, 42), first);
  EXPECT_NE(RandomOpenings(200, 6, 43), first);
  std::set<PositionKey> keys;
  for (const auto& moves : first) {
    ASSERT_EQ(moves.size(), 6u);
    Grid g;
    KVGridStart(g);
    for (uint8_t m : moves) ASSERT_EQ(KVPlay(g, g.turn, m), 0);
    keys.insert(CanonicalKey(g));
  }
  EXPECT_EQ(keys.size(), 200u);
  // One ply has a single position up to symmetry.
  EXPECT_EQ(RandomOpenings(10, 1, 1).size(), 1u);
  const std::string path = TempDir("openings") + "/openings.txt";
  ASSERT_TRUE(WriteOpenings(path, first));
  std::vector<std::vector<uint8_t>> back;
  EXPECT_EQ(ReadOpenings(path, back), "");
  EXPECT_EQ(back, first);
}

}  // namespace
