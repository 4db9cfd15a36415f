// The writers against the loaders: whatever a writer produces, the matching
// loader reads back exactly, and what a loader would refuse is refused earlier.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Kvio.h"
#include "brain.h"
#include "datawrite.h"
#include "fieldtypes.h"
#include "gamelib.h"
#include "patterns.h"
#include "streams.h"

namespace {

// Checks the text writers by feeding their output to the loaders. A structure is filled in memory,
// turned into bytes and parsed again, a brain straight from the string and a library through a
// stream, and the fields are compared. The refusal tests pass one bad value at a time and expect
// an error code. Structures built here borrow literals and local vectors and are not freed; only
// what a loader returned goes to its KVFree function, and each stream is closed by the test that
// opened it. Fixed random seeds make a failure repeatable.
FILE* streamOf(const std::string& bytes) { return OpenBytes(bytes); }

// Turns a kind number, 0 to 8, into the array of 60 per-ply values through the kind's name, so the
// tests can loop over all kinds. The pointer leads into the given brain and lives no longer than
// it.
float* slot(Brain& brain, int kind) { return KVBrainSlot(brain, kBrainKinds[kind]); }

Brain randomBrain(std::mt19937& random) {
  Brain brain{};
  std::uniform_int_distribution<uint32_t> bits;
  for (int kind = 0; kind < 9; ++kind)
    for (int t = 0; t < 60; ++t) {
      float v;
      // Random bits may form an infinity or a NaN, which the writer refuses, so the draw is
      // repeated until the value is finite. The short values lie between -50 and 49.999: a draw
      // ending in 12345 gives 12.345 - 50 = -37.655.
      do v = std::bit_cast<float>(bits(random));
      while (!std::isfinite(v));
      // A third of the values of any exponent, the rest short, so the text fits 8192 bytes.
      slot(brain, kind)[t] = t % 3 == 0 ? v : static_cast<float>(bits(random) % 100000) / 1000.0f - 50;
    }
  return brain;
}

// The error code comes back through the reference, so that the caller can assert on it. After
// KV_OK the caller has to release the returned brain with KVFreeBrain.
Brain parse(const std::string& text, ErrorCode& code) {
  Brain brain{};
  const char* cursor = text.c_str();
  code = KVParseBrain(&cursor, text.c_str() + text.size(), brain);
  return brain;
}

TEST(BrainText, EveryPlyRoundTripsBitForBit) {
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    Brain brain = randomBrain(random);
    brain.Name = const_cast<char*>("round trip");
    brain.Comment = const_cast<char*>("random weights, all plies");
    // Runs from -3 to 16, so negative, zero and positive numbers are written and read.
    brain.Id = round - 3;
    std::string text;
    // Without a usage table the values of all 60 plies are written.
    ASSERT_EQ(KVBrainText(brain, nullptr, text), KV_OK);
    ASSERT_LE(text.size(), 8192u);
    ErrorCode code;
    Brain back = parse(text, code);
    ASSERT_EQ(code, KV_OK);
    EXPECT_STREQ(back.Name, "round trip");
    EXPECT_STREQ(back.Comment, brain.Comment);
    EXPECT_EQ(back.Id, brain.Id);
    EXPECT_EQ(back.NeuronNb, 9);
    // Bits are compared rather than values, so a zero has to keep its sign as well.
    for (int kind = 0; kind < 9; ++kind)
      for (int t = 0; t < 60; ++t)
        ASSERT_EQ(std::bit_cast<uint32_t>(slot(back, kind)[t]), std::bit_cast<uint32_t>(slot(brain, kind)[t]))
            << kBrainKinds[kind] << ' ' << t << ' ' << slot(brain, kind)[t];
    KVFreeBrain(back);
  }
}

TEST(BrainText, KnotsAreSpreadByTheLoader) {
  std::mt19937 random(9);
  Brain brain = randomBrain(random);
  uint8_t usage[9][60] = {};
  // Kind k has its knots at k, k + 7 + k and so on: kind 0 at 0, 7, 14 up to 56, kind 8 at 8, 23,
  // 38 and 53. Most kinds therefore start after ply 0, which leaves plies before the first knot to
  // be filled in.
  for (int kind = 0; kind < 9; ++kind)
    for (int t = kind; t < 60; t += 7 + kind) usage[kind][t] = 1;
  // Gives kind 8 a knot on the very last ply.
  usage[8][59] = 1;
  std::string text;
  ASSERT_EQ(KVBrainText(brain, usage, text), KV_OK);
  ErrorCode code;
  Brain back = parse(text, code);
  ASSERT_EQ(code, KV_OK);
  EXPECT_STREQ(back.Name, "no name");
  for (int kind = 0; kind < 9; ++kind) {
    float expected[60];
    // The spreading works in place, so it runs on a copy and the original weights stay as they
    // were written.
    std::memcpy(expected, slot(brain, kind), sizeof expected);
    KVSpreadPerPly(expected, usage[kind]);
    for (int t = 0; t < 60; ++t) ASSERT_EQ(slot(back, kind)[t], expected[t]) << kBrainKinds[kind] << ' ' << t;
  }
  KVFreeBrain(back);
}

TEST(BrainText, Refusals) {
  Brain brain{};
  std::string text = "untouched";
  brain.Name = const_cast<char*>("a*/b");
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_PARAMETER);
  brain.Name = const_cast<char*>("two\nlines");
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_PARAMETER);
  brain.Name = const_cast<char*>(" lead");
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_PARAMETER);
  // Each bad value is taken back before the next is tried, so every refusal has a single cause. A
  // null name is allowed.
  brain.Name = nullptr;
  brain.stone[3] = INFINITY;
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_PARAMETER);
  brain.stone[3] = 0;
  const std::string comment(5000, 'c');
  brain.Comment = const_cast<char*>(comment.c_str());
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_RANGE);
  brain.Comment = nullptr;
  // Tiny negative values need long texts: the first is -1e-30 / 3, about -3.3333334e-31, which
  // takes 14 characters.
  for (int kind = 0; kind < 9; ++kind)
    for (int t = 0; t < 60; ++t) slot(brain, kind)[t] = -1e-30f / static_cast<float>(3 + t + kind);
  EXPECT_EQ(KVBrainText(brain, nullptr, text), KV_ERR_RANGE);  // 540 values of 14 characters exceed 8192 bytes
  // Checked once after all the refusals: none of them may have touched the output string.
  EXPECT_EQ(text, "untouched");
}

TEST(FloatText, ShortestFormsThatReadBack) {
  EXPECT_EQ(KVFloatText(1.5f), "1.5");
  EXPECT_EQ(KVFloatText(-0.25f), "-0.25");
  EXPECT_EQ(KVFloatText(0.1f), "0.1");
  EXPECT_EQ(KVFloatText(100.0f), "100");
  std::mt19937 random(3);
  for (int k = 0; k < 100000; ++k) {
    // The generator's result type may be wider than 32 bits, and bit_cast needs equal sizes, hence
    // the cast first.
    const float v = std::bit_cast<float>(static_cast<uint32_t>(random()));
    if (!std::isfinite(v)) continue;
    const std::string text = KVFloatText(v);
    double back = 0;
    const char* stop = nullptr;
    ASSERT_TRUE(KVReadDecimal(text.data(), text.data() + text.size(), &back, &stop));
    // The text is read as a double and has to be narrowed before comparing: 0.1 as a double is not
    // equal to 0.1f, but becomes it when rounded to float.
    ASSERT_EQ(static_cast<float>(back), v) << text;
  }
}

TEST(PatternText, RoundTrip) {
  std::mt19937 random(2);
  // First plies of the four tables. Tables 1 and 2 both start at 12, so table 1 covers no ply and
  // ply 12 belongs to table 2.
  const int32_t pogs[] = {0, 12, 12, 40};
  std::vector<int8_t> body(4 * 243);
  for (int8_t& b : body) b = static_cast<int8_t>(random());
  std::string bytes;
  ASSERT_EQ(KVPatternText("test", 5, 4, pogs, body.data(), bytes), KV_OK);
  FILE* stream = streamOf(bytes);
  PatternLib* lib = nullptr;
  ASSERT_EQ(KVReadPatternLib(stream, "memory", &lib), KV_OK);
  std::fclose(stream);
  EXPECT_EQ(lib->Size, 5);
  EXPECT_EQ(lib->PogNb, 4);
  EXPECT_STREQ(lib->Path, "memory");
  EXPECT_EQ(std::vector<int8_t>(lib->Body, lib->Body + body.size()), body);
  for (int t = 0; t < 60; ++t) {
    const int pog = t < 12 ? 0 : (t < 40 ? 2 : 3);
    EXPECT_EQ(lib->PlyPog[t], pog);
    // The per-ply pointers lead into Body itself: ply 40 uses table 3, which starts at 3 * 243 =
    // 729.
    EXPECT_EQ(lib->PlyTable[t], lib->Body + 243 * pog);
  }
  KVFreePatternLib(lib);
}

TEST(PatternText, Refusals) {
  // Three values are enough for one table of Size 1 only. Size 16 would need 3^16 = 43046721, so
  // the refusals have to come before the body is read.
  const int8_t body[3] = {};
  // The first table has to start at ply 0, and 61 lies beyond the 60 plies.
  const int32_t late[] = {1};
  const int32_t big[] = {0, 61};
  const int32_t zero[] = {0};
  std::string bytes;
  EXPECT_EQ(KVPatternText(nullptr, 1, 1, late, body, bytes), KV_ERR_BAD_PATTERN);
  EXPECT_EQ(KVPatternText(nullptr, 1, 2, big, body, bytes), KV_ERR_BAD_PATTERN);
  EXPECT_EQ(KVPatternText(nullptr, 16, 1, zero, body, bytes), KV_ERR_BAD_PATTERN);
  EXPECT_EQ(KVPatternText(nullptr, 1, 0, zero, body, bytes), KV_ERR_BAD_PATTERN);
  EXPECT_EQ(KVPatternText("a*/", 1, 1, zero, body, bytes), KV_ERR_PARAMETER);
  EXPECT_TRUE(bytes.empty());
}

struct OwnedInfo {
  std::string name, kind;
  std::vector<uint8_t> data, aux;
};

TEST(GameLibText, RoundTripWithEncodedItems) {
  // A float32 and an int16 block encoded with the field types' own handlers.
  std::vector<uint8_t> floats(4 * 5), shorts(2 * 3), block = {1, 2, 3, 64};
  const float values[5] = {1.0f, -2.5f, 0.0f, 1e-3f, 65504.0f};
  for (int k = 0; k < 5; ++k) {
    ValueCell cell{};
    cell.f32 = values[k];
    // Entry 3 of the field types is the float32 and entry 1 the int16, matching the type names
    // given to the two blocks below.
    kFieldTypes[3].Encode(floats.data() + 4 * k, &cell);
  }
  for (int k = 0; k < 3; ++k) {
    ValueCell cell{};
    cell.i16 = static_cast<int16_t>(-1000 * k);
    kFieldTypes[1].Encode(shorts.data() + 2 * k, &cell);
  }
  std::vector<uint8_t> aux = {'n', 'a', 'm', 'e', '\n'};
  // The values follow the order of the fields: 20 is RealSz, five floats of 4 bytes, and 5 is the
  // length of aux. The item size of 4 and the decoder checked after loading are not given here;
  // the loader supplies them.
  GameLibInfo a{const_cast<char*>("float32"),
                const_cast<char*>("count"),
                11,
                nullptr,
                nullptr,
                0,
                20,
                floats.data(),
                5,
                aux.data()};
  GameLibInfo b{
      const_cast<char*>("int16"), const_cast<char*>("son"), 12, nullptr, nullptr, 0, 6, shorts.data(), 0, nullptr};
  GameLib lib{};
  lib.Name = const_cast<char*>("lib");
  lib.Id = 4;
  lib.GameNb = 1;
  lib.MoveNb = 3;
  lib.UsedNb = lib.BlockSize = 4;
  lib.Compact = 1;
  lib.Block = block.data();
  lib.InfoNb = 2;
  lib.Infos[0] = &a;
  lib.Infos[1] = &b;
  std::string bytes;
  ASSERT_EQ(KVGameLibText(lib, bytes), KV_OK);
  FILE* stream = streamOf(bytes);
  GameLib back{};
  ASSERT_EQ(KVReadGameLib(stream, back), KV_OK);
  std::fclose(stream);
  EXPECT_STREQ(back.Name, "lib");
  EXPECT_STREQ(back.Comment, "no comment");
  EXPECT_EQ(back.Id, 4);
  EXPECT_EQ(back.GameNb, 1);
  EXPECT_EQ(back.MoveNb, 3);
  EXPECT_EQ(back.Compact, 1);
  EXPECT_EQ(back.Growing, 0);
  EXPECT_EQ(std::vector<uint8_t>(back.Block, back.Block + 4), block);
  ASSERT_EQ(back.InfoNb, 2);
  EXPECT_STREQ(back.Infos[0]->Name, "count");
  EXPECT_EQ(back.Infos[0]->Location, 11);
  EXPECT_EQ(back.Infos[0]->ItemSize, 4);
  EXPECT_EQ(std::vector<uint8_t>(back.Infos[0]->Aux, back.Infos[0]->Aux + 5), aux);
  for (int k = 0; k < 5; ++k) {
    ValueCell cell{};
    back.Infos[0]->Decode(back.Infos[0]->Data + 4 * k, &cell);
    EXPECT_EQ(cell.f32, values[k]);
  }
  for (int k = 0; k < 3; ++k) {
    ValueCell cell{};
    back.Infos[1]->Decode(back.Infos[1]->Data + 2 * k, &cell);
    EXPECT_EQ(cell.i16, -1000 * k);
  }
  // A block without auxiliary data is loaded with a null pointer.
  EXPECT_EQ(back.Infos[1]->Aux, nullptr);
  KVFreeGameLib(back);

  // What the loader would refuse is not written.
  b.RealSz = 0;
  EXPECT_EQ(KVGameLibText(lib, bytes), KV_ERR_BAD_GAMELIB);
  // Each field is put right again before the next one is broken, so every refusal has one cause.
  b.RealSz = 6;
  b.AuxSz = -1;
  EXPECT_EQ(KVGameLibText(lib, bytes), KV_ERR_BAD_GAMELIB);
  b.AuxSz = 0;
  lib.InfoNb = 129;
  EXPECT_EQ(KVGameLibText(lib, bytes), KV_ERR_BAD_GAMELIB);
  lib.InfoNb = 2;
  lib.UsedNb = 0;
  EXPECT_EQ(KVGameLibText(lib, bytes), KV_ERR_BAD_GAMELIB);
  lib.UsedNb = 4;
  // A bad character in a name gives KV_ERR_PARAMETER, whereas the bad sizes and counts above give
  // KV_ERR_BAD_GAMELIB.
  b.Name = const_cast<char*>("x*y");
  EXPECT_EQ(KVGameLibText(lib, bytes), KV_ERR_PARAMETER);
}

}  // namespace
