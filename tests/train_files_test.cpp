// The trainer's files and openings: records survive an interrupted write, games
// replay, the symmetry key treats the eight images of a position alike, the
// openings are distinct and follow their seed, and every reader of the run's
// files refuses a damaged one with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine_fixtures.h"
#include "notation.h"
#include "train_games.h"
#include "train_model.h"
#include "train_openings.h"
#include "train_settings.h"

namespace {

// Whatever an earlier run left under this name is deleted first, so a test that appends starts
// with no file. Each test passes its own name, since two tests sharing one would wipe each other's
// files. The directory stays behind when the test ends.
std::string TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string("othello-train-") + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(TrainFiles, PartialRecordIsCutOffOnlyByItsWriter) {
  const std::string path = TempDir("records") + "/games-0.bin";
  // Zero-filled records that differ in moveNb alone, so the 7 read back at the end shows that the
  // second record kept its place and its contents.
  GameRecordFile a{}, b{};
  a.moveNb = 3;
  b.moveNb = 7;
  ASSERT_TRUE(AppendRecord(path, &a, sizeof a));
  ASSERT_TRUE(AppendRecord(path, &b, sizeof b));
  {
    // Seven bytes stand for an append that was interrupted: the file is now 2 * 64 + 7 = 135
    // bytes, which holds two whole records and a remainder.
    std::ofstream tail(path, std::ios::app | std::ios::binary);
    tail << "partial";
  }
  EXPECT_EQ(CountRecords(path, 64), 2u);
  EXPECT_EQ(std::filesystem::file_size(path), 2 * 64 + 7u);  // a reader leaves it alone
  // The third argument makes the call act as the writer: it cuts the file back to 128 bytes, so
  // the next append would start on a record boundary.
  EXPECT_EQ(CountRecords(path, 64, true), 2u);
  EXPECT_EQ(std::filesystem::file_size(path), 2 * 64u);
  const auto games = ReadRecords<GameRecordFile>(path);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[1].moveNb, 7);
  EXPECT_EQ(CountRecords(path + ".missing", 64, true), 0u);
}

TEST(TrainFiles, SymmetriesAreTheEightImagesOfTheBoard) {
  // Whole boards are collected as vectors, so two values of k that gave the same mapping would
  // merge and leave fewer than eight entries.
  std::set<std::vector<int>> images;
  for (int k = 0; k < 8; ++k) {
    std::vector<int> image;
    std::set<int> hit;
    for (int s = 0; s < 64; ++s) {
      image.push_back(KVSymmetricSquare(s, k));
      hit.insert(KVSymmetricSquare(s, k));
      // Neighbours stay neighbours.
      if (s % 8 < 7) {
        // Squares count along the rows, so dividing by 8 gives the row and the remainder gives the
        // column. The sum below is 1 for squares 10 and 11, but 1 + 7 = 8 for squares 7 and 8,
        // which is why the last column is skipped.
        const int a = KVSymmetricSquare(s, k), b = KVSymmetricSquare(s + 1, k);
        EXPECT_EQ(std::abs(a / 8 - b / 8) + std::abs(a % 8 - b % 8), 1);
      }
    }
    // With 64 inputs, 64 different results mean that no square is hit twice or left out.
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
  // Squares are row * 8 + column from A1 = 0, so 19 is D3, 26 is C4 and 44 is E6, Black's other
  // three first moves.
  for (uint8_t other : {19, 26, 44}) {
    KVGridStart(b);
    KVPlay(b, BLACK, other);
    EXPECT_EQ(CanonicalKey(a), CanonicalKey(b));
  }
  // A different position, or the other side to move, gets another key.
  KVGridStart(b);
  EXPECT_NE(CanonicalKey(a), CanonicalKey(b));
  Grid c = a;
  // The discs stay as they were and only the side to move changes from White to Black, so a key
  // built from the discs alone would fail here.
  c.turn = BLACK;
  EXPECT_NE(CanonicalKey(a), CanonicalKey(c));
}

TEST(TrainFiles, OpeningsAreDistinctSeededAndReadBack) {
  const auto first = RandomOpenings(200, 6, 42);
  ASSERT_EQ(first.size(), 200u);
  // Vectors compare element by element, so the same seed must give the same openings in the same
  // order.
  EXPECT_EQ(RandomOpenings(200, 6, 42), first);
  EXPECT_NE(RandomOpenings(200, 6, 43), first);
  std::set<PositionKey> keys;
  for (const auto& moves : first) {
    ASSERT_EQ(moves.size(), 6u);
    Grid g;
    KVGridStart(g);
    // KVPlay returns 0 for a move it accepts. The side comes from the grid, because turns need not
    // alternate when a player has to pass.
    for (uint8_t m : moves) ASSERT_EQ(KVPlay(g, g.turn, m), 0);
    // Openings count as distinct by the position they reach, up to symmetry: two move orders that
    // lead to the same board would share a key and leave fewer than 200.
    keys.insert(CanonicalKey(g));
  }
  EXPECT_EQ(keys.size(), 200u);
  // One ply has a single position up to symmetry.
  EXPECT_EQ(RandomOpenings(10, 1, 1).size(), 1u);
  const std::string path = TempDir("openings") + "/openings.txt";
  ASSERT_TRUE(WriteOpenings(path, first));
  std::vector<std::vector<uint8_t>> back;
  // The readers return an empty string on success and the reason for refusal otherwise.
  EXPECT_EQ(ReadOpenings(path, back), "");
  EXPECT_EQ(back, first);
}

// A whole game of random moves, as self-play records it.
GameRecordFile RandomGame(uint64_t seed) {
  // The seed alone decides the game, so RandomGame(7) is the same game wherever these tests call
  // it.
  std::mt19937_64 rng(seed);
  GameRecordFile game{};
  // Must come before the moves are written: the record check refuses a game whose bytes after the
  // last move hold anything but the no-square value.
  std::memset(game.moves, NO_SQUARE, sizeof game.moves);
  Grid grid;
  KVGridStart(grid);
  int n = 0;
  // A pass is not recorded; the grid's turn tells whose move comes next. The start position has 60
  // empty squares, so n cannot exceed 60.
  while (grid.turn != END_OF_GAME) {
    const auto legal = LegalMoves(grid);
    game.moves[n++] = legal[rng() % legal.size()];
    KVPlay(grid, grid.turn, game.moves[n - 1]);
  }
  game.moveNb = static_cast<uint8_t>(n);
  // One past the index of the last move, so no move of this game counts as the solver's.
  game.perfectFrom = static_cast<uint8_t>(n);
  game.openingPlies = 4;
  game.result = static_cast<int8_t>(KVFinalMargin(grid, BLACK));
  return game;
}

LabelRecordFile LabelsOf(const GameRecordFile& game) {
  LabelRecordFile label{};
  // A game of n moves has n + 1 positions, the start and the one after each move, so targets 0 to
  // n are filled and the rest marked as unlabelled. A 60-move game fills all 61.
  for (int k = 0; k <= 60; ++k) label.target[k] = k <= game.moveNb ? game.result : kNoLabel;
  label.exactFrom = game.moveNb;
  return label;
}

// The record's memory is taken as it stands, which lets the parsers be tested on strings without
// writing a file.
std::string Bytes(const void* record, size_t size) { return std::string(static_cast<const char*>(record), size); }

TEST(TrainFiles, DamagedGameAndLabelRecordsAreRefusedWithTheirReason) {
  const GameRecordFile good = RandomGame(7);
  const LabelRecordFile labels = LabelsOf(good);
  ASSERT_EQ(CheckGameRecord(good), "");
  ASSERT_EQ(CheckLabelRecord(labels, good), "");
  const int n = good.moveNb;
  // Each case changes just enough to reach its own check. The game cut short lowers perfectFrom
  // with moveNb, or the solver move would lie beyond the end. Copying the first move to index 20
  // replays an occupied square, reported as move 21 because reasons count from 1.
  const struct {
    const char* what;
    void (*damage)(GameRecordFile&);
    const char* reason;
  } games[] = {
      {"move count above 60", [](GameRecordFile& g) { g.moveNb = 200; }, "move count 200 is above 60"},
      {"solver move above 60", [](GameRecordFile& g) { g.perfectFrom = 63; }, "first solver move 63 is beyond"},
      {"opening longer than the game", [](GameRecordFile& g) { g.openingPlies = 61; }, "opening plies 61 exceed"},
      {"illegal move byte", [](GameRecordFile& g) { g.moves[20] = g.moves[0]; }, "move 21 (byte"},
      {"move off the board", [](GameRecordFile& g) { g.moves[0] = 99; }, "move 1 (byte 99) is not legal"},
      {"game cut short",
       [](GameRecordFile& g) { g.moveNb = static_cast<uint8_t>(g.moveNb - 3), g.perfectFrom = g.moveNb; },
       "is not over after"},
      {"byte after the last move", [](GameRecordFile& g) { g.moves[59] = 12; }, "after the last move is not 64"},
      {"wrong result", [](GameRecordFile& g) { g.result = static_cast<int8_t>(g.result + 2); },
       "is not the final disc difference"},
  };
  for (const auto& c : games) {
    GameRecordFile g = good;
    c.damage(g);
    // In a 60-move game index 59 holds the last move itself, so no byte follows it to damage.
    if (std::string(c.what) == "byte after the last move" && n == 60) continue;
    EXPECT_NE(CheckGameRecord(g).find(c.reason), std::string::npos) << c.what << ": " << CheckGameRecord(g);
    // A file of three records names the damaged one.
    const std::string file = Bytes(&good, 64) + Bytes(&g, 64) + Bytes(&good, 64) + "part";
    std::vector<GameRecordFile> read;
    EXPECT_NE(ParseGames(file, "games-0.bin", read).find("games-0.bin: record 2: "), std::string::npos) << c.what;
    // One bad record refuses the whole file: even the good first record is not handed over.
    EXPECT_TRUE(read.empty());
  }
  // The wrong final target differs from the result by 2 but must stay within -64..64. A result of
  // 64 therefore becomes 62, since 66 would meet the range check instead.
  const struct {
    const char* what;
    int position, target;
    const char* reason;
  } targets[] = {
      {"target above 64", 5, 100, "target 100 of position 5 is outside -64..64"},
      {"target below -64", 0, -65, "outside -64..64"},
      {"target past the end", n + 1, 0, "is past the end of the game"},
      {"final target not the result", n, good.result == 64 ? 62 : good.result + 2, "is not the game's result"},
  };
  for (const auto& c : targets) {
    // After a 60-move game position n + 1 is 61, outside the target array, so that case is
    // dropped.
    if (c.position > 60) continue;
    LabelRecordFile l = labels;
    l.target[c.position] = static_cast<int8_t>(c.target);
    EXPECT_NE(CheckLabelRecord(l, good).find(c.reason), std::string::npos)
        << c.what << ": " << CheckLabelRecord(l, good);
  }
  std::vector<LabelRecordFile> read;
  // Labels are checked against the games they belong to, one record for each game, so two label
  // records for this single game are refused below.
  const std::vector<GameRecordFile> one = {good};
  EXPECT_EQ(ParseLabels(Bytes(&labels, 64), "labels-0.bin", one, read), "");
  EXPECT_EQ(read.size(), 1u);
  const std::string two = Bytes(&labels, 64) + Bytes(&labels, 64);
  EXPECT_NE(ParseLabels(two, "labels-0.bin", one, read).find("2 records for 1 games"), std::string::npos);
}

// The moves of a whole game as an opening line.
std::string WholeGameText() {
  const GameRecordFile game = RandomGame(7);
  std::string text;
  for (int k = 0; k < game.moveNb; ++k) {
    char square[4];
    text += KVSquareText(game.moves[k], square);
  }
  return text + "\n";
}

TEST(TrainFiles, DamagedOpeningsAreRefusedWithTheLine) {
  std::vector<std::vector<uint8_t>> openings;
  // Lower case and a carriage return before the line end are accepted, and an empty line is an
  // opening without moves, not a line to skip.
  EXPECT_EQ(ParseOpenings("F5D6C3\n\nf5f6\r\n", openings), "");
  EXPECT_EQ(openings.size(), 3u);
  EXPECT_TRUE(openings[1].empty());
  // A square takes two characters, so "F5 D" fails at " D", while "F5D" has an odd length and is
  // refused as a whole. The list still holds three openings when the first bad text is parsed, so
  // finding it empty shows that a refusal clears it.
  for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
           {"F5D6\nA1B2C3\n", "line 2: move 1 (A1) is not legal"},
           {"F5F5\n", "line 1: move 2 (F5) is not legal"},
           {"F5D\n", "line 1: not a list of squares"},
           {std::string("F5\x80\x01\n", 5), "line 1: \"\\x80\\x01\" is not a square"},
           {"F5 D\n", "line 1: \" D\" is not a square"},
           {"", "no openings"},
           {WholeGameText(), "the game is over after this opening"}}) {
    EXPECT_NE(ParseOpenings(text, openings).find(reason), std::string::npos)
        << reason << ": " << ParseOpenings(text, openings);
    EXPECT_TRUE(openings.empty());
  }
}

TEST(TrainFiles, DamagedConfigIsRefusedWithTheLine) {
  const std::string dir = TempDir("config");
  TrainSettings missing;
  missing.dir = dir + "/none";
  // Asking for a run that does not exist must fail without creating its directory, as the next
  // check confirms.
  EXPECT_NE(ReconcileConfig(missing, {}, false).find("no run in"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
  TrainSettings s;
  s.dir = dir;
  s.games = 12;
  ASSERT_EQ(ReconcileConfig(s, {"games"}), "");
  std::ifstream in(dir + "/config.txt");
  // The empty second iterator marks the end of the stream, so the text is the whole file with its
  // line ends.
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  TrainSettings back;
  ASSERT_EQ(ApplyRunConfig(text, back, {}), "");
  EXPECT_EQ(back.games, 12);
  // Changes the first occurrence in a fresh copy of the text. The setting must be there as
  // written: if find fails, replace throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    return t.replace(t.find(from), from.size(), to);
  };
  // 4294967298 is 2^32 + 2, which would pass as 2 if it were narrowed to 32 bits before the range
  // check. The value nan reads as a number but compares false with both bounds, and the range rule
  // must still refuse it.
  for (const auto& [damaged, reason] : std::vector<std::pair<std::string, std::string>>{
           {replaced("games = 12", "games = abc"), "line 2: bad value for games: abc"},
           {replaced("games = 12", "games = 12x"), "bad value for games"},
           {replaced("games = 12", "games = 4294967298"), "line 2: bad value for games: 4294967298"},
           {replaced("games = 12", "games = 200000000"),
            "line 2: bad value for games: \"200000000\" is not a whole number in 0..100000000"},
           {replaced("games = 12", "games =  12"), "bad value for games"},
           {replaced("seed = 1", "seed = -1"), "line 4: bad value for seed: -1"},
           {replaced("balance = 0.5", "balance = 0x1p-1"), "bad value for balance"},
           {replaced("games = 12", "games = -5"), "games >= 0"},
           {replaced("workers = 2", "workers = 0"), "workers must be 1..256"},
           {replaced("held-out = 10", "held-out = 0"), "held-out must be at least 2"},
           {replaced("balance = 0.5", "balance = nan"), "balance must be in (0, 1]"},
           {text + "colour = 3\n", "unknown setting \"colour\""},
           {text + "dir = elsewhere\n", "unknown setting \"dir\""},
           {text + "games = 12\n", "games is set twice"},
           {text + "garbage\n", "not \"name = value\""}}) {
    TrainSettings t;
    EXPECT_NE(ApplyRunConfig(damaged, t, {}).find(reason), std::string::npos)
        << reason << ": " << ApplyRunConfig(damaged, t, {});
  }
}

TEST(TrainFiles, DamagedModelIsRefusedWithItsReason) {
  TrainedModel model;
  // The stages must join without a gap: the first ends at ply 29 and the second starts at 30. The
  // values set after that lie deep in the second stage and in a later table, so a reader that lost
  // its place would not return them.
  model.stages.resize(2);
  model.stages[0].lastPly = 29;
  model.stages[1].firstPly = 30;
  model.stages[1].stone = 1.5f;
  model.stages[1].corner[77] = -9;
  model.order.tables[3][5] = 4;
  const std::string path = TempDir("model") + "/model.bin";
  ASSERT_TRUE(SaveModel(path, model));
  TrainedModel back;
  // Starts non-empty so that the check after loading proves a successful load clears it.
  std::string why = "unset";
  ASSERT_TRUE(LoadModel(path, back, &why));
  EXPECT_EQ(why, "");
  EXPECT_EQ(back.stages[1].stone, 1.5f);
  EXPECT_EQ(back.stages[1].corner[77], -9);
  EXPECT_EQ(back.order.tables[3][5], 4);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Overwrites bytes in a copy of the saved file, leaving its length unchanged. The offset plus
  // the size must stay within the file, as memcpy checks nothing.
  auto at = [&](size_t offset, const void* value, size_t size) {
    std::string b = bytes;
    std::memcpy(b.data() + offset, value, size);
    return b;
  };
  const float nan = std::nanf(""), inf = INFINITY;
  // Written as the first stage's last ply, 28 leaves ply 29 uncovered, because the second stage
  // still starts at 30.
  const int32_t gap = 28, none = 0;
  const double zero = 0;
  // Offsets follow the file's layout: eight bytes of signature, the stage count at 8, the first
  // stage's plies at 12 and 16, then its weights from 20, four bytes each. The ordering scale is
  // found from the end, as the eight bytes before the ordering tables.
  for (const auto& [damaged, reason] : std::vector<std::pair<std::string, std::string>>{
           {at(20, &nan, 4), "stage 0: weight 0 is not a finite number"},
           {at(24, &inf, 4), "stage 0: weight 1 is not a finite number"},
           {at(16, &gap, 4), "stage 1: plies 30-59 do not follow ply 28"},
           {at(8, &none, 4), "stage count 0 is not 1..60"},
           {at(bytes.size() - 265599 - 8, &zero, 8), "the ordering scale is not a positive number"},
           {bytes + "x", "1 bytes after the end of the model"},
           {bytes.substr(0, bytes.size() - 1), "cut short in the ordering tables"},
           {"OTMODEL2" + bytes.substr(8), "not a model file"}}) {
    EXPECT_NE(ParseModel(damaged, back).find(reason), std::string::npos) << reason << ": " << ParseModel(damaged, back);
  }
}

}  // namespace
