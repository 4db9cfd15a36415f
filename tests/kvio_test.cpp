// Data-file access: the search order along a path, the open, both header forms
// with their limits, and the header lookups.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "Kvio.h"
#include "data_fixture.h"
#include "streams.h"

namespace fs = std::filesystem;

namespace {

// An unsuccessful search leaves name empty, so a test may compare name alone: no expected name is
// empty.
struct Found {
  ErrorCode code;
  std::string name;
};

// Runs one search and copies the result into a std::string, so the tests never own the buffer that
// KVFindFile hands out. The null check covers each failing search made through this helper.
Found find(const std::string& name, const std::string& path) {
  // A non-null start value makes the check below meaningful: it holds only if a failing call
  // stores null itself.
  char* full = reinterpret_cast<char*>(1);
  const ErrorCode code = KVFindFile(name.c_str(), path.c_str(), &full);
  Found found{code, full != nullptr ? full : ""};
  if (code != KV_OK) {
    EXPECT_EQ(full, nullptr);
  }
  // Comes after the copy into found, and is also reached with null when the search failed.
  KVFree(full);
  return found;
}

// Runs a block with another working directory.
struct WorkingDir {
  // saved is initialised before the body changes directory, so it holds the old directory for the
  // destructor.
  explicit WorkingDir(const fs::path& dir) : saved(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDir() { fs::current_path(saved); }
  fs::path saved;
};

TEST(FindFile, TriesTheSegmentsInOrder) {
  TempDir dir;
  dir.write("Database/default.brn", "b");
  fs::create_directories(dir.path / "work");
  // Declared after dir, so it is destroyed first and the process has left the scratch directory
  // before TempDir is destroyed.
  WorkingDir here(dir.path / "work");
  EXPECT_EQ(find("default.brn", "./:../Database").name, "../Database/default.brn");
  // The same path now has a match in both segments, and the earlier one must win.
  dir.write("work/default.brn", "w");
  EXPECT_EQ(find("default.brn", "./:../Database").name, "./default.brn");
  // A segment that already ends in a slash gets no second one; the next check shows the slash
  // being added when it is missing.
  EXPECT_EQ(find("default.brn", "../Database/:./").name, "../Database/default.brn");
  EXPECT_EQ(find("default.brn", "../Database").name, "../Database/default.brn");
  EXPECT_EQ(find("nothing.brn", "./:../Database").code, KV_ERR_NOT_FOUND);
}

TEST(FindFile, EmptySegmentsSearchTheRootAndATrailingColonIsIgnored) {
  TempDir dir;
  dir.write("f.brn", "x");
  // A file of the scratch area, named from the root (of the current drive, on Windows).
  const std::string entry = (dir.path.relative_path() / "f.brn").generic_string();
  ASSERT_TRUE(fs::is_regular_file("/" + entry));
  // This directory is not created, so a match in the checks below can come only from the empty
  // segment.
  const std::string none = (dir.path / "none").string();
  EXPECT_EQ(find(entry, ":" + none).name, "/" + entry);
  EXPECT_EQ(find(entry, none + "::" + none).name, "/" + entry);
  // If the trailing colon counted as an empty segment, the file would be found from the root as in
  // the two checks above.
  EXPECT_EQ(find(entry, none + ":").code, KV_ERR_NOT_FOUND);
  // An empty path holds no segment at all, unlike a leading or doubled colon; a null path gives
  // the same error.
  EXPECT_EQ(find(entry, "").code, KV_ERR_NOT_FOUND);
  char* full = nullptr;
  EXPECT_EQ(KVFindFile(entry.c_str(), nullptr, &full), KV_ERR_NOT_FOUND);
}

TEST(FindFile, CandidatesBeyondTheBufferAreSkipped) {
  TempDir dir;
  dir.write("next/f.brn", "x");
  // Nested directories give a candidate of exactly 1023 and of 1024 characters.
  for (const size_t want : {size_t{1023}, size_t{1024}}) {
    // The loop adds 200-character pieces while there is room, then a last component of y takes up
    // the rest. With want 1023 and a 30-character start, deep grows to 830, the slash makes 831,
    // 186 y bring it to 1017, and the 6 characters of the tail give 1023. The y component stays at
    // 199 characters or fewer, within the usual limit for one file name.
    const size_t tail = std::strlen("/f.brn");
    std::string deep = (dir.path / "d").string() + std::to_string(want);
    while (deep.size() + tail + 200 < want) deep += "/" + std::string(199, 'x');
    deep += '/';
    deep.append(want - tail - deep.size(), 'y');
    const std::string candidate = deep + "/f.brn";
    ASSERT_EQ(candidate.size(), want);
    fs::create_directories(deep);
    dir.write(fs::relative(candidate, dir.path).string(), "x");
    // Shows that the file is really there, so a skipped candidate is due to its length and not to
    // a failed set-up.
    ASSERT_TRUE(fs::exists(candidate));
    const Found found = find("f.brn", deep + ":" + (dir.path / "next").string());
#if defined(_WIN32)
    // Past the system's own path limit (260 characters) the status query finds nothing.
    const bool reachable = false;
#else
    const bool reachable = want == 1023;
#endif
    // A candidate that is too long does not end the search: the file in the next segment is
    // returned instead.
    EXPECT_EQ(found.name, reachable ? candidate : (dir.path / "next/f.brn").string());
  }
}

// Only a regular file is found: a directory, a FIFO (whose open would wait for
// a writer) or a device of the name is passed over for the next candidate.
TEST(FindFile, OnlyRegularFilesAreFound) {
  TempDir dir;
  const std::string next = dir.write("next/default.brn", "x");
  std::vector<std::string> kinds = {"directory"};
  fs::create_directories(dir.path / "directory" / "default.brn");
#if !defined(_WIN32)
  fs::create_directories(dir.path / "fifo");
  ASSERT_EQ(::mkfifo((dir.path / "fifo" / "default.brn").c_str(), 0600), 0);
  kinds.push_back("fifo");
  if (fs::exists("/dev/null")) {
    fs::create_directories(dir.path / "device");
    // The link resolves to a device, so the type of the target decides, as it does for the link to
    // a regular file below.
    fs::create_symlink("/dev/null", dir.path / "device" / "default.brn");
    kinds.push_back("device");
  }
  // A link to a regular file is that file.
  fs::create_directories(dir.path / "link");
  fs::create_symlink(next, dir.path / "link" / "default.brn");
  EXPECT_EQ(find("default.brn", (dir.path / "link").string()).code, KV_OK);
#endif
  // Each kind is tried alone, where nothing may be found, and then ahead of a good segment, where
  // the search must go on.
  for (const std::string& kind : kinds) {
    const std::string only = (dir.path / kind).string();
    EXPECT_EQ(find("default.brn", only).code, KV_ERR_NOT_FOUND) << kind;
    EXPECT_EQ(find("default.brn", only + ":" + (dir.path / "next").string()).name, next) << kind;
  }
}

TEST(OpenFile, DirectoriesAreNotOpened) {
  TempDir dir;
  fs::create_directories(dir.path / "default.brn");
  FILE* stream = reinterpret_cast<FILE*>(1);
  // On POSIX systems fopen can succeed on a directory in read mode, so the error has to come from
  // more than a failed open.
  EXPECT_EQ(KVOpenFile((dir.path / "default.brn").string().c_str(), &stream), KV_ERR_OPEN);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(KVOpenFile((dir.path / "missing").string().c_str(), &stream), KV_ERR_OPEN);
  // A text-mode read would drop the CR and, on Windows, stop at the 0x1A.
  const std::string raw("a\r\nb\x1a\r\n", 7);
  const std::string file = dir.write("f", raw);
  ASSERT_EQ(KVOpenFile(file.c_str(), &stream), KV_OK);
  char bytes[16] = {};
  // The 16-byte buffer is larger than the 7 bytes written, so extra bytes would show in the count
  // as well as missing ones.
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), raw.size());  // raw bytes, no line-end translation
  EXPECT_EQ(std::string(bytes, raw.size()), raw);
  std::fclose(stream);
}

// rest is what remained unread in the stream, which shows exactly where KVReadHeader stopped.
struct StreamHeader {
  ErrorCode code;
  std::string header;
  std::string rest;
};

StreamHeader readHeader(const std::string& text) {
  FILE* stream = OpenBytes(text);
  std::vector<char> header(KV_HEADER_SIZE, '#');  // exactly the buffer, so ASan sees any overrun
  // Braced initialisers are evaluated from left to right, so the read fills the buffer before it
  // is converted to a string. That conversion also happens after a failed read, so the buffer must
  // hold a terminator even then.
  StreamHeader result{KVReadHeader(stream, header.data()), header.data(), ""};
  // c is an int so that a byte of 0xFF is not mistaken for EOF.
  for (int c; (c = std::fgetc(stream)) != EOF;) result.rest += static_cast<char>(c);
  std::fclose(stream);
  return result;
}

TEST(ReadHeader, EndsAtTheLineWhoseFirstStarIsFollowedBySlash) {
  StreamHeader h = readHeader("/* pattern\nVersion: x\nx */\nBODY");
  EXPECT_EQ(h.code, KV_OK);
  EXPECT_EQ(h.header, "/* pattern\nVersion: x\nx */\n");
  EXPECT_EQ(h.rest, "BODY");
  h = readHeader("first\na*b */\na**/\nc*/\n\x01\x02");
  EXPECT_EQ(h.code, KV_OK);
  EXPECT_EQ(h.header, "first\na*b */\na**/\nc*/\n");
  EXPECT_EQ(h.rest, "\x01\x02");
  EXPECT_EQ(readHeader("first\nno marker\n").code, KV_ERR_READ);
  EXPECT_EQ(readHeader("").code, KV_ERR_READ);
  EXPECT_EQ(readHeader("first\n*/").code, KV_OK);  // marker on the last line of the file
}

TEST(ReadHeader, AHeaderThatDoesNotFitFails) {
  // 4094 characters of text without the marker cannot be completed.
  EXPECT_EQ(readHeader(std::string(5000, 'a')).code, KV_ERR_READ);
  std::string lines;
  while (lines.size() < 6000) lines += "Key: value\n";
  // Here each line is short, so it is the total length that exceeds the buffer.
  EXPECT_EQ(readHeader(lines + "*/\n").code, KV_ERR_READ);
  // The largest header that fits: 4094 characters through the marker's line feed.
  const std::string fits = std::string(4090, 'a') + "\n*/\n";
  ASSERT_EQ(fits.size(), 4094u);
  StreamHeader h = readHeader(fits + "B");
  EXPECT_EQ(h.code, KV_OK);
  EXPECT_EQ(h.rest, "B");
  // One more: the marker's line is cut by the buffer, so the body would start inside it.
  EXPECT_EQ(readHeader(std::string(4091, 'a') + "\n*/\nB").code, KV_ERR_READ);
}

// consumed is how far the cursor moved from the start of the text.
struct MemoryHeader {
  ErrorCode code;
  std::string header;
  size_t consumed;
};

MemoryHeader splitHeader(const std::string& text) {
  std::vector<char> header(KV_HEADER_SIZE, '#');
  const char* cursor = text.c_str();
  const ErrorCode code = KVSplitHeader(&cursor, header.data());
  // The buffer is read only on success, since after an error it may still be the unterminated '#'
  // fill.
  return {code, code == KV_OK ? std::string(header.data()) : "", static_cast<size_t>(cursor - text.c_str())};
}

TEST(SplitHeader, TestsEveryStar) {
  MemoryHeader h = splitHeader("first\na*b */\nrest");
  EXPECT_EQ(h.code, KV_OK);
  EXPECT_EQ(h.header, "first\na*b */\n");
  EXPECT_EQ(h.consumed, h.header.size());
  // The header runs through the line feed after the marker, so the text between them belongs to
  // it.
  h = splitHeader("a*/ tail\nrest");
  EXPECT_EQ(h.header, "a*/ tail\n");
  EXPECT_EQ(splitHeader("").code, KV_ERR_READ);
  // Text without a marker is a bad header, while text that stops right after a star, or after the
  // marker but before its line feed, is a read error.
  EXPECT_EQ(splitHeader("no star\n").code, KV_ERR_BAD_HEADER);
  EXPECT_EQ(splitHeader("a*b*c\n").code, KV_ERR_BAD_HEADER);
  EXPECT_EQ(splitHeader("ends with *").code, KV_ERR_READ);
  EXPECT_EQ(splitHeader("x */ no line feed").code, KV_ERR_READ);
  EXPECT_EQ(splitHeader("a*b").code, KV_ERR_BAD_HEADER);
}

TEST(SplitHeader, TheRegionMustFitTheBuffer) {
  // 4092 + 2 + 1 = 4095 characters, one more than the stream form takes. At 4096 the call fails
  // and leaves the cursor where it was.
  const std::string fits = std::string(4092, 'c') + "*/\n";
  ASSERT_EQ(fits.size(), 4095u);
  EXPECT_EQ(splitHeader(fits + "rest").code, KV_OK);
  const MemoryHeader big = splitHeader("c" + fits + "rest");
  EXPECT_EQ(big.code, KV_ERR_READ);
  EXPECT_EQ(big.consumed, 0u);
}

std::string value(const char* header, const char* key, const char* deflt) {
  char* text = KVHeaderValue(header, key, deflt);
  std::string result = text != nullptr ? text : "<none>";
  KVFree(text);
  return result;
}

TEST(HeaderValue, Lookups) {
  const char* header =
      "Version: first line is never searched\n"
      "   Name: spaced\n"
      "\tId: 7\n"
      "Name: second\n"
      "\n"
      "Comment:x\n"
      "Empty:\n"
      "Cr: value\r\n"
      "Last:  end";
  EXPECT_EQ(value(header, "Version:", nullptr), "<none>");
  EXPECT_EQ(value(header, "Version:", "undefined"), "undefined");
  EXPECT_EQ(value(header, "Name:", nullptr), "spaced");  // space indent found, first match wins
  EXPECT_EQ(value(header, "Id:", "tab"), "tab");         // a tab is not skipped
  EXPECT_EQ(value(header, "Comment:", nullptr), "x");
  // The key is matched as a plain prefix and the value starts right behind it, so leaving out the
  // colon puts it in the value.
  EXPECT_EQ(value(header, "Comment", nullptr), ":x");
  EXPECT_EQ(value(header, "Empty:", "d"), "");
  // Only the line feed ends a value; a carriage return before it stays.
  EXPECT_EQ(value(header, "Cr:", nullptr), "value\r");
  EXPECT_EQ(value(header, "Last:", nullptr), "end");
  // Without a line feed there is no second line, and so nothing to search.
  EXPECT_EQ(value("no line feed Name: x", "Name:", nullptr), "<none>");
  EXPECT_EQ(value("first\nName: x\n", "Name:", "d"), "x");
  EXPECT_EQ(value("first\nNamex: y\nName:x\n", "Name:", "d"), "x");
}

TEST(HeaderInt, DecimalSyntaxOnlyAndClamped) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Text with no leading number gives the default -5, which no readable case yields. Fractions are
  // cut toward zero, so -2.9 gives -2; an exponent without digits is ignored, so 1e gives 1; 0x10
  // stops at the x and gives 0. Values out of range are clamped, as 3000000000 is to INT32_MAX.
  const Case cases[] = {
      {"12abc", 12},
      {"abc", -5},
      {"2.9", 2},
      {"-2.9", -2},
      {"1e3", 1000},
      {"+7", 7},
      {"\t5", 5},
      {".5", 0},
      {"5.", 5},
      {"1e", 1},
      {"-", -5},
      {"", -5},
      {"0x10", 0},
      {"inf", -5},
      {"nan", -5},
      {"-inf", -5},
      {"1e10", INT32_MAX},
      {"-1e10", INT32_MIN},
      {"1e999", INT32_MAX},
      {"1e-999", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"3000000000", INT32_MAX},
      {"12 34", 12},
      {"1.5e1", 15},
      {"e5", -5},
  };
  for (const Case& c : cases) {
    // The key goes on the second line because lookups skip the first.
    const std::string header = std::string("first\nKey: ") + c.text + "\n";
    EXPECT_EQ(KVHeaderInt(header.c_str(), "Key:", -5), c.expected) << c.text;
  }
  EXPECT_EQ(KVHeaderInt("first\nOther: 3\n", "Key:", -5), -5);
}

TEST(HeaderVersion, ExactComparison) {
  EXPECT_EQ(KVHeaderVersion("/*\nVersion: Brain v1.3\n*/\n", "Brain v1.3"), 1);
  EXPECT_EQ(KVHeaderVersion("/*\n  Version:   Brain v1.3\n*/\n", "Brain v1.3"), 1);
  // Blanks before the value are skipped, but a trailing space or carriage return is part of it and
  // breaks the match.
  EXPECT_EQ(KVHeaderVersion("/*\nVersion: Brain v1.3 \n*/\n", "Brain v1.3"), 0);
  EXPECT_EQ(KVHeaderVersion("/*\nVersion: Brain v1.3\r\n*/\n", "Brain v1.3"), 0);
  EXPECT_EQ(KVHeaderVersion("/*\nVersion: brain v1.3\n*/\n", "Brain v1.3"), 0);
  EXPECT_EQ(KVHeaderVersion("Version: Brain v1.3\n*/\n", "Brain v1.3"), 0);
  EXPECT_EQ(KVHeaderVersion("/*\n*/\n", "Brain v1.3"), 0);
  // A missing version line is compared as the text undefined, so it matches that name and no real
  // version.
  EXPECT_EQ(KVHeaderVersion("/*\n*/\n", "undefined"), 1);
}

TEST(ReadDecimal, StopsAfterTheNumber) {
  const std::string text = " -1.25e2xyz";
  double v = 0;
  const char* stop = nullptr;
  ASSERT_TRUE(KVReadDecimal(text.data(), text.data() + text.size(), &v, &stop));
  EXPECT_EQ(v, -125.0);
  // The blank, the sign, 1.25 and e2 take up offsets 0 to 7, so stop points at the x.
  EXPECT_EQ(stop - text.data(), 8);
  // The end bound is respected even inside a number.
  ASSERT_TRUE(KVReadDecimal(text.data(), text.data() + 4, &v, &stop));
  EXPECT_EQ(v, -1.0);
  // With the bound at 2 only the blank and the minus are visible, and a sign without digits is no
  // number.
  EXPECT_FALSE(KVReadDecimal(text.data(), text.data() + 2, &v, &stop));
}

}  // namespace
