// The brain loader: search and open through the loader by name, the version
// gate, the neuron entries with their flags and values, and the spreading of
// given plies over the whole game.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Kvio.h"
#include "brain.h"
#include "data_fixture.h"

namespace {

std::string flags(std::initializer_list<int> plies) {
  std::string text(60, '0');
  for (int p : plies) text[static_cast<size_t>(p)] = '1';
  return text;
}

std::string header(int neurons, const std::string& extra = "") {
  return "/* brain\nVersion: Brain v1.3\nName: test\nId: 3\nComment: made by hand\nNeuronNb: " +
         std::to_string(neurons) + "\n" + extra + "*/\n";
}

struct Parsed {
  ErrorCode code;
  Brain brain;
};

Parsed parse(const std::string& text) {
  Parsed p{0, Brain{}};
  const char* cursor = text.c_str();
  p.code = KVParseBrain(&cursor, text.c_str() + text.size(), p.brain);
  return p;
}

// The spreading rule, written out independently.
float between(float a, float b, int pa, int pb, int t) {
  return static_cast<float>(static_cast<double>(a) + ((static_cast<double>(b) - a) * (t - pa)) / (pb - pa));
}

TEST(LoadBrain, NoneAndNullLoadNothing) {
  Brain brain{};
  EXPECT_EQ(KVLoadBrain("none", "./", brain), KV_OK);
  EXPECT_EQ(KVLoadBrain(nullptr, "./", brain), KV_OK);
  const Brain zero{};
  EXPECT_EQ(std::memcmp(&brain, &zero, sizeof brain), 0);
}

TEST(LoadBrain, FindsOpensAndReports) {
  TempDir dir;
  dir.write("b/default.brn", header(1) + "/stone/" + flags({5}) + "/2.5\n");
  std::filesystem::create_directories(dir.path / "d" / "default.brn");
  Brain brain{};
  EXPECT_EQ(KVLoadBrain("default.brn", (dir.path / "a").string().c_str(), brain), KV_ERR_NOT_FOUND);
  // A directory of the name is not the file: the next candidate is tried.
  EXPECT_EQ(KVLoadBrain("default.brn", (dir.path / "d").string().c_str(), brain), KV_ERR_NOT_FOUND);
  const std::string path = (dir.path / "a").string() + ":" + (dir.path / "d").string() + ":" +
                           (dir.path / "b").string();
  ASSERT_EQ(KVLoadBrain("default.brn", path.c_str(), brain), KV_OK);
  EXPECT_STREQ(brain.Name, "test");
  EXPECT_EQ(brain.Id, 3);
  EXPECT_STREQ(brain.Comment, "made by hand");
  EXPECT_EQ(brain.NeuronNb, 1);
  EXPECT_EQ(brain.stone[5], 2.5f);
  KVFreeBrain(brain);
  dir.write("b/default.brn", header(2) + "/stone/" + flags({5}) + "/2.5\n");
  EXPECT_EQ(KVLoadBrain("default.brn", path.c_str(), brain), KV_ERR_READ);
  EXPECT_EQ(brain.stone[5], 2.5f);  // the entries before the failure stay
  KVFreeBrain(brain);
}

TEST(ParseBrain, VersionIsCheckedBeforeAnyOtherKey) {
  for (const char* version : {"Version: Brain v1.2\n", "Version: Brain v1.3 \n", "", "Version: brain v1.3\n"}) {
    Parsed p = parse(std::string("/*\n") + version + "Name: x\nNeuronNb: 0\n*/\n");
    EXPECT_EQ(p.code, KV_ERR_BAD_BRAIN) << version;
    EXPECT_EQ(p.brain.Name, nullptr);
  }
  EXPECT_EQ(parse("no header at all").code, KV_ERR_BAD_HEADER);
  EXPECT_EQ(parse("/*\nVersion: Brain v1.3\n*/").code, KV_ERR_READ);
  EXPECT_EQ(parse("/*\nVersion: Brain v1.3\nComment: " + std::string(5000, 'c') + "\n*/\n").code, KV_ERR_READ);
}

TEST(ParseBrain, DefaultsAndNeuronCounts) {
  for (const char* count : {"", "NeuronNb: 0\n", "NeuronNb: -1\n"}) {
    Parsed p = parse(std::string("/*\nVersion: Brain v1.3\n") + count + "*/\n/stone/" + flags({1}) + "/1\n");
    EXPECT_EQ(p.code, KV_OK);
    EXPECT_STREQ(p.brain.Name, "no name");
    EXPECT_STREQ(p.brain.Comment, "");
    EXPECT_EQ(p.brain.Id, 0);
    EXPECT_EQ(p.brain.stone[1], 0.0f);
    KVFreeBrain(p.brain);
  }
}

TEST(ParseBrain, SpreadsTheGivenPlies) {
  Parsed p = parse(header(3) + "/mobility/" + flags({10, 30}) + "/2 4\n/parity/" + flags({0}) + "/3.5\n/edge8p2/" +
                   flags({59}) + "/-7\n");
  ASSERT_EQ(p.code, KV_OK);
  for (int t = 0; t < 10; ++t) EXPECT_EQ(p.brain.mobility[t], 0.0f);
  EXPECT_EQ(p.brain.mobility[10], 2.0f);
  EXPECT_EQ(p.brain.mobility[20], 3.0f);
  EXPECT_EQ(p.brain.mobility[30], 4.0f);
  EXPECT_EQ(p.brain.mobility[31], static_cast<float>(4.0 + (-4.0 * 1) / 29));
  EXPECT_EQ(p.brain.mobility[59], 0.0f);
  for (int t = 11; t < 30; ++t) EXPECT_EQ(p.brain.mobility[t], between(2, 4, 10, 30, t)) << t;
  for (int t = 0; t < 60; ++t) {
    EXPECT_EQ(p.brain.parity[t], static_cast<float>(3.5 + (-3.5 * t) / 59)) << t;
    EXPECT_EQ(p.brain.edge8p2[t], t == 59 ? -7.0f : 0.0f) << t;
    EXPECT_EQ(p.brain.stone[t], 0.0f);
  }
  KVFreeBrain(p.brain);
}

TEST(SpreadPerPly, NoFlagGivesZeros) {
  float values[60];
  for (float& v : values) v = 9.0f;
  const uint8_t none[60] = {};
  KVSpreadPerPly(values, none);
  for (float v : values) EXPECT_EQ(v, 0.0f);
}

TEST(ParseNeuron, FlagsAndValuesAsWritten) {
  // Grouped flags with blanks, tabs and backspaces; a values field that starts
  // with a line end; runs of separators; a last value without a line feed.
  std::string grouped;
  const std::string f = flags({0, 2, 12, 40, 59});
  for (size_t k = 0; k < 60; k += 10) grouped += f.substr(k, 10) + (k == 20 ? "\t" : k == 30 ? "\b " : " ");
  Parsed p = parse(header(3) + "/stone/" + grouped + "/\n1  2\n\n3 4  \n 5\n/frontier/" + flags({1, 2}) +
                   "/8\t9 10\n/corner11/" + flags({0, 1}) + "/1.5 -2.5e1");
  ASSERT_EQ(p.code, KV_OK);
  EXPECT_EQ(p.brain.stone[0], 1.0f);
  EXPECT_EQ(p.brain.stone[2], 2.0f);
  EXPECT_EQ(p.brain.stone[12], 3.0f);
  EXPECT_EQ(p.brain.stone[40], 4.0f);
  EXPECT_EQ(p.brain.stone[59], 5.0f);
  // A tab is not a separator: the value after it is skipped, as in every reader of the format.
  EXPECT_EQ(p.brain.frontier[1], 8.0f);
  EXPECT_EQ(p.brain.frontier[2], 10.0f);
  EXPECT_EQ(p.brain.corner11[0], 1.5f);
  EXPECT_EQ(p.brain.corner11[1], -25.0f);
  KVFreeBrain(p.brain);
}

TEST(ParseNeuron, UnknownKindsAreSkipped) {
  Parsed p = parse(header(4) + "/Mobility/" + flags({3}) + "/9\n/" + std::string(2000, 'k') + "/" + flags({3}) +
                   "/9\n/mobility /" + flags({3}) + "/9\n/mobility/" + flags({3}) + "/6\n");
  ASSERT_EQ(p.code, KV_OK);
  EXPECT_EQ(p.brain.mobility[3], 6.0f);
  KVFreeBrain(p.brain);
  // A kind listed twice keeps its last entry; extra values are skipped.
  p = parse(header(2) + "/stone/" + flags({3}) + "/9 8 7\n/stone/" + flags({4}) + "/5\n");
  ASSERT_EQ(p.code, KV_OK);
  EXPECT_EQ(p.brain.stone[3], 0.0f);
  EXPECT_EQ(p.brain.stone[4], 5.0f);
  KVFreeBrain(p.brain);
}

TEST(ParseNeuron, MalformedEntriesFail) {
  const std::string none = flags({});
  const std::string bad[] = {
      "",                                           // no entry at all
      "/stone",                                     // no second '/'
      "/stone/",                                    // flags field empty
      "/stone/" + none,                             // no '/' after the flags
      "/stone/" + none + "/",                       // values field empty
      "/stone/" + std::string(59, '0') + "2/\n",    // a flag that is not 0 or 1
      "/stone/" + std::string(59, '0') + "/\n",     // 59 flags
      "/stone/" + flags({1, 2}) + "/1\n",           // too few values
      "/stone/" + flags({1}) + "/x\n",              // not a number
      std::string("/stone/\0", 8) + none + "/1\n",  // text ends at a zero byte
  };
  for (const std::string& entry : bad) {
    Parsed p = parse(header(1) + entry);
    EXPECT_EQ(p.code, KV_ERR_READ) << entry;
    KVFreeBrain(p.brain);
  }
  Parsed p = parse(header(1) + "/stone/" + none + "/\n");
  EXPECT_EQ(p.code, KV_OK);  // no flag: the values field needs only one character
  KVFreeBrain(p.brain);
  p = parse(header(2) + "/stone/" + flags({1}) + "/0x10\n/parity/" + flags({2}) + "/inf\n");
  EXPECT_EQ(p.code, KV_ERR_READ);  // decimal syntax only: "0x10" reads 0, "inf" is no number
  EXPECT_EQ(p.brain.stone[1], 0.0f);
  KVFreeBrain(p.brain);
}

TEST(ReadBrain, OnlyTheFirst8192BytesAreRead) {
  // The second entry straddles byte 8192, the third lies beyond it.
  std::string text = header(2) + "/stone/" + flags({1}) + "/1 ";
  const std::string second = "\n/parity/" + flags({0}) + "/4\n";
  text += std::string(8192 - text.size() - second.size() + 3, 'x');
  text += second;
  ASSERT_GT(text.size(), 8192u);
  TempDir dir;
  dir.write("cut.brn", text);
  Brain brain{};
  EXPECT_EQ(KVLoadBrain("cut.brn", dir.str().c_str(), brain), KV_ERR_READ);
  EXPECT_EQ(brain.stone[1], 1.0f);
  EXPECT_EQ(brain.parity[0], 0.0f);
  KVFreeBrain(brain);
  // Within the first 8192 bytes the same file reads.
  text = header(2) + "/stone/" + flags({1}) + "/1\n" + second;
  dir.write("cut.brn", text + std::string(10000, '\0'));
  ASSERT_EQ(KVLoadBrain("cut.brn", dir.str().c_str(), brain), KV_OK);
  EXPECT_EQ(brain.parity[0], 4.0f);
  KVFreeBrain(brain);
}

TEST(BrainSlot, ExactNames) {
  Brain brain{};
  EXPECT_EQ(KVBrainSlot(brain, "mobility"), brain.mobility);
  EXPECT_EQ(KVBrainSlot(brain, "frontierGC"), brain.frontierGC);
  EXPECT_EQ(KVBrainSlot(brain, "corner11"), brain.corner11);
  EXPECT_EQ(KVBrainSlot(brain, "Corner11"), nullptr);
  EXPECT_EQ(KVBrainSlot(brain, "corner1"), nullptr);
  EXPECT_EQ(KVBrainSlot(brain, nullptr), nullptr);
}

}  // namespace
