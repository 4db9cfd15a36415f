// The game library loader: defaults, the order of the blocks in the body, the
// field types of the info blocks, and the refusals of sizes the file cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "data_fixture.h"
#include "gamelib.h"
#include "streams.h"

namespace {

// The version line spelt out on purpose, not kGameLibVersion: stored files carry these bytes.
std::string libHeader(const std::string& keys) { return "/* game library\nVersion: Game Lib v1.6\n" + keys + "*/\n"; }

// Builds the header keys of info block n, each prefixed with its number: info(1, "son", "int16",
// 4, 0) yields "1-Name: son", "1-Kind: int16", "1-Location: 0", "1-AuxSz: 0" and "1-RealSz: 4". A
// null name or kind leaves its line out altogether, which is how a test presents a missing key
// rather than an empty value.
std::string info(int n, const char* name, const char* kind, int realSz, int auxSz, int location = 0) {
  const std::string p = std::to_string(n) + "-";
  std::string text;
  if (name != nullptr) text += p + "Name: " + name + "\n";
  if (kind != nullptr) text += p + "Kind: " + kind + "\n";
  return text + p + "Location: " + std::to_string(location) + "\n" + p + "AuxSz: " + std::to_string(auxSz) + "\n" + p +
         "RealSz: " + std::to_string(realSz) + "\n";
}

// The code is kept beside the library because the tests also inspect and free the library after a
// refused read.
struct Read {
  ErrorCode code;
  GameLib lib;
};

// Loads a library from bytes in memory. The stream is closed before returning, so whatever the
// tests look at afterwards must already be in the library's own blocks. The caller owns those
// blocks and passes r.lib to KVFreeGameLib, whatever the code says.
Read readLib(const std::string& bytes) {
  FILE* stream = OpenBytes(bytes);
  Read r{0, GameLib{}};
  r.code = KVReadGameLib(stream, r.lib);
  std::fclose(stream);
  return r;
}

bool lineIsReset(const GameLib& lib) {
  for (uint8_t b : lib.Line)
    if (b != 255) return false;
  return true;
}

// The explicit length keeps zero bytes in the comparison. Nothing is checked against the block's
// real size, so callers must not ask for more bytes than the header gave it.
std::string bytesOf(const uint8_t* data, int size) {
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

TEST(LoadGameLib, NoneSearchAndOpen) {
  GameLib lib{};
  // A marker value: "none" and a null name must both succeed and leave it standing.
  lib.Id = 42;
  EXPECT_EQ(KVLoadGameLib("none", "./", lib), KV_OK);
  EXPECT_EQ(KVLoadGameLib(nullptr, "./", lib), KV_OK);
  EXPECT_EQ(lib.Id, 42);
  TempDir dir;
  std::filesystem::create_directories(dir.path / "d" / "opening.lib");
  dir.write("f/opening.lib", libHeader("Id: 5\nUsedNb: 2\n") + "ab");
  // The directory "x" is never created, so this search path has no candidate at all.
  EXPECT_EQ(KVLoadGameLib("opening.lib", (dir.path / "x").string().c_str(), lib), KV_ERR_NOT_FOUND);
  // A directory of the name is not the file: the next candidate is tried.
  EXPECT_EQ(KVLoadGameLib("opening.lib", (dir.path / "d").string().c_str(), lib), KV_ERR_NOT_FOUND);
  // A colon separates the directories of the search path. "d" comes first and holds only a
  // directory of that name, so Id 5 below shows that the search went on to "f".
  const std::string path = (dir.path / "d").string() + ":" + (dir.path / "f").string();
  ASSERT_EQ(KVLoadGameLib("opening.lib", path.c_str(), lib), KV_OK);
  EXPECT_EQ(lib.Id, 5);
  KVFreeGameLib(lib);
  // The file is found but holds two bytes where three are announced, so the result is a read error
  // and not "not found".
  dir.write("f/opening.lib", libHeader("UsedNb: 3\n") + "ab");
  EXPECT_EQ(KVLoadGameLib("opening.lib", (dir.path / "f").string().c_str(), lib), KV_ERR_READ);
  KVFreeGameLib(lib);
}

TEST(ReadGameLib, HeaderFieldsAndDefaults) {
  Read r = readLib(libHeader("Name: openings\nId: 9\nCompact: 1\nGrowing: 2\nGameNb: 3\nMoveNb: 4\nUsedNb: 1\n") + "M");
  ASSERT_EQ(r.code, KV_OK);
  EXPECT_STREQ(r.lib.Name, "openings");
  EXPECT_STREQ(r.lib.Comment, "no comment");
  EXPECT_EQ(r.lib.Id, 9);
  EXPECT_EQ(r.lib.Compact, 1);
  EXPECT_EQ(r.lib.Growing, 2);
  EXPECT_EQ(r.lib.GameNb, 3);
  EXPECT_EQ(r.lib.MoveNb, 4);
  EXPECT_EQ(r.lib.UsedNb, 1);
  EXPECT_EQ(r.lib.BlockSize, 1);
  EXPECT_EQ(r.lib.InfoNb, 0);
  EXPECT_EQ(bytesOf(r.lib.Block, 1), "M");
  EXPECT_TRUE(lineIsReset(r.lib));
  KVFreeGameLib(r.lib);
  // The first library has to be freed before r is overwritten, or the pointers to its blocks would
  // be lost.
  r = readLib(libHeader("UsedNb: 1\n") + "M");
  EXPECT_STREQ(r.lib.Name, "no name");
  KVFreeGameLib(r.lib);
}

TEST(ReadGameLib, BlocksFollowEachOtherInOrder) {
  // Block 0 with auxiliary data, block 1 without, block 2 with: the bytes must land
  // in main, data0, aux0, data1, data2, aux2, and the rest is not read.
  const std::string keys = "UsedNb: 3\nInfoNb: 3\n" + info(0, "move", "byte", 2, 4, 7) + info(1, "son", "int16", 4, 0) +
                           info(2, "count", "int32", 4, 1);
  // Each block has its own letter, so a swapped or shifted read shows up in the comparisons. The
  // sizes take 3 + 2 + 4 + 4 + 4 + 1 = 18 bytes, which leaves "rest" behind in the stream.
  Read r = readLib(libHeader(keys) + "MMM" + "dd" + "aaaa" + "eeee" + "ffff" + "g" + "rest");
  ASSERT_EQ(r.code, KV_OK);
  ASSERT_EQ(r.lib.InfoNb, 3);
  EXPECT_EQ(bytesOf(r.lib.Block, 3), "MMM");
  const GameLibInfo& a = *r.lib.Infos[0];
  EXPECT_STREQ(a.Name, "move");
  EXPECT_STREQ(a.Kind, "byte");
  EXPECT_EQ(a.Location, 7);
  EXPECT_EQ(bytesOf(a.Data, 2), "dd");
  EXPECT_EQ(bytesOf(a.Aux, 4), "aaaa");
  EXPECT_EQ(bytesOf(r.lib.Infos[1]->Data, 4), "eeee");
  EXPECT_EQ(r.lib.Infos[1]->Aux, nullptr);
  EXPECT_EQ(bytesOf(r.lib.Infos[2]->Data, 4), "ffff");
  EXPECT_EQ(bytesOf(r.lib.Infos[2]->Aux, 1), "g");
  // The slot just past the last info block stays null.
  EXPECT_EQ(r.lib.Infos[3], nullptr);
  EXPECT_TRUE(lineIsReset(r.lib));
  KVFreeGameLib(r.lib);
}

TEST(ReadGameLib, KindsGetTheirFieldTypes) {
  const std::string keys = "UsedNb: 1\nInfoNb: 4\n" + info(0, "son", "int16", 2, 0) + info(1, "x", "short", 2, 0) +
                           info(2, "y", "Int16", 2, 0) + info(3, nullptr, nullptr, 2, 0);
  Read r = readLib(libHeader(keys) + "M" + std::string("\x34\x12", 2) + "ss" + "tt" + "uu");
  ASSERT_EQ(r.code, KV_OK);
  const GameLibInfo& son = *r.lib.Infos[0];
  ASSERT_NE(son.Decode, nullptr);
  EXPECT_NE(son.Encode, nullptr);
  EXPECT_EQ(son.ItemSize, 2);
  ValueCell cell{};
  son.Decode(son.Data, &cell);
  // The stored bytes 34 12 (hex) are read low byte first: 0x12 * 256 + 0x34 = 4608 + 52 = 4660.
  EXPECT_EQ(cell.i16, 4660);
  for (int n = 1; n < 4; ++n) {
    const GameLibInfo& other = *r.lib.Infos[n];
    EXPECT_EQ(other.Decode, nullptr);
    EXPECT_EQ(other.Encode, nullptr);
    EXPECT_EQ(other.ItemSize, 0);
    EXPECT_NE(other.Data, nullptr);  // the data is read all the same
  }
  EXPECT_EQ(r.lib.Infos[3]->Name, nullptr);
  EXPECT_EQ(r.lib.Infos[3]->Kind, nullptr);
  EXPECT_EQ(bytesOf(r.lib.Infos[3]->Data, 2), "uu");
  KVFreeGameLib(r.lib);
}

size_t gLargest = 0;
// Notes the largest size requested and returns false, so that the allocation itself goes ahead.
bool recordLargest(size_t size) {
  if (size > gLargest) gLargest = size;
  return false;
}

TEST(ReadGameLib, Refusals) {
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  const std::string body(64, 'b');
  // The sizes sit just past what the 64-byte body can supply: a main block of 65; after a main
  // block of 1, data of 64 with 63 bytes left; after data of 1 as well, aux of 63 with 62 left.
  // Sizes that are zero or too long end as read errors, while negative sizes and more than 128
  // infos make the library itself bad.
  const Case cases[] = {
      {"version", "/*\nVersion: Game Lib v1.5\nUsedNb: 1\n*/\nM", KV_ERR_BAD_GAMELIB},
      {"no marker", "/*\nVersion: Game Lib v1.6\n", KV_ERR_READ},
      {"main block too long", libHeader("UsedNb: 65\n") + body, KV_ERR_READ},
      {"main block 0", libHeader("UsedNb: 0\n") + body, KV_ERR_READ},
      {"no main block size", libHeader("") + body, KV_ERR_READ},
      {"data 0", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 0, 0)) + body, KV_ERR_READ},
      {"data too long", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 64, 0)) + body, KV_ERR_READ},
      {"aux too long", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 1, 63)) + body, KV_ERR_READ},
      {"2 GB", libHeader("UsedNb: 2000000000\n") + body, KV_ERR_READ},
      {"2 GB data", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 2000000000, 0)) + body, KV_ERR_READ},
      {"InfoNb 129", libHeader("UsedNb: 1\nInfoNb: 129\n") + body, KV_ERR_BAD_GAMELIB},
      {"InfoNb huge", libHeader("UsedNb: 1\nInfoNb: 1e12\n") + body, KV_ERR_BAD_GAMELIB},
      {"UsedNb negative", libHeader("UsedNb: -1\n") + body, KV_ERR_BAD_GAMELIB},
      {"RealSz negative", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", -4, 0)) + body, KV_ERR_BAD_GAMELIB},
      {"AuxSz negative", libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 1, -1)) + body, KV_ERR_BAD_GAMELIB},
      // 128 infos fit the record; the missing sizes then fail the first data read.
      {"InfoNb 128", libHeader("UsedNb: 1\nInfoNb: 128\n") + body, KV_ERR_READ},
  };
  for (const Case& c : cases) {
    gLargest = 0;
    KVSetAllocFailHook(recordLargest);
    Read r = readLib(c.bytes);
    KVSetAllocFailHook(nullptr);
    EXPECT_EQ(r.code, c.code) << c.what;
    // The announced 2000000000 bytes must be refused before memory is requested for them; the
    // error code alone would not show that.
    EXPECT_LT(gLargest, 100000u) << c.what;
    EXPECT_TRUE(lineIsReset(r.lib)) << c.what;
    // A refused read may already have allocated some blocks, so the library is freed in every
    // case.
    KVFreeGameLib(r.lib);
  }
  // AuxSz 0 is skipped, never read.
  Read r = readLib(libHeader("UsedNb: 1\nInfoNb: 1\n" + info(0, "a", "byte", 1, 0)) + "Md");
  EXPECT_EQ(r.code, KV_OK);
  KVFreeGameLib(r.lib);
}

TEST(ResetLine, AllBytes) {
  // The line starts as zeros, so each 255 must come from the call.
  uint8_t line[61] = {};
  KVResetLine(line);
  for (uint8_t b : line) EXPECT_EQ(b, 255);
  // Null must be accepted; the test passes by getting past this call.
  KVResetLine(nullptr);
}

}  // namespace
