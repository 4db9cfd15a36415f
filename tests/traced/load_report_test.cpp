// The loaders' failure reports, text for text with their source and line: this
// program links a copy of the engine library whose trace prints its lines of
// level 1 and below on standard error (the shipped library prints none), so the
// reports the loaders write can be read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "brain.h"
#include "data_fixture.h"
#include "errors.h"
#include "gamelib.h"
#include "libinit.h"
#include "patterns.h"
#include "solver.h"
#include "think.h"

namespace {

namespace fs = std::filesystem;

// The error report of a failed call, as the trace prints it.
std::string Report(const char* source, int line, const char* text) {
  const std::string at = std::string(source) + ":" + std::to_string(line) + ": error: ";
  return at + "\"" + text + "\" in -unknown-()\n" + at + "(S)\n";
}

std::string NotFound(const std::string& name, const std::string& path) {
  return "Error: Unable to find file '" + name + "\" in path \"" + path + "\".\n";
}

#if !defined(_WIN32)
// While it lives no file can be opened (every descriptor below the limit is in
// use), so the loaders' open step fails as a file that exists cannot be read.
struct NoFreeDescriptors {
  NoFreeDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved); }
  rlimit saved{};
};

std::string OpenFailed(const std::string& fullName) {
  return "Error: fopen(" + fullName + ", \"r\") failed with errno " + std::to_string(EMFILE) + ".\n";
}
#endif

const std::string kDatabase = OTHELLO_SOURCE_DIR "/Database";
const std::string kBrainHeader = "/* Brain file\nVersion: Brain v1.3\nName: b\nId: 1\nNeuronNb: 1\n*/\n";

enum Entry { kMissing, kUnopenable, kFile };
struct Case {
  const char* what;
  const char* name;      // the file looked for
  Entry entry;           // what is there under that name
  std::string contents;  // of a file
  std::string expected;  // the trace, with DIR for the directory searched
};

std::string WithDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size()))
    text.replace(at, 3, dir);
  return text;
}

// Writes the case's file into a fresh directory, runs `load` on it with
// standard error captured, and compares the trace.
template <typename Load>
void Check(const Case& c, Load load) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  if (c.entry != kMissing) dir.write(c.name, c.contents);
  testing::internal::CaptureStderr();
  if (c.entry == kUnopenable) {
#if !defined(_WIN32)
    NoFreeDescriptors limit;
    load(dir.str(), c.name);
#endif
  } else {
    load(dir.str(), c.name);
  }
  EXPECT_EQ(WithDir(c.expected, dir.str()), testing::internal::GetCapturedStderr());
}

TEST(LoadReports, Brain) {
  std::vector<Case> cases = {
      {"missing", "b.brn", kMissing, "",
       NotFound("b.brn", "DIR") + Report("Lib/Kvio", 1118, "File not found in path.")},
      {"empty", "b.brn", kFile, "", Report("Lib/Kvio", 1120, "Read Failed.")},
      {"no header end", "b.brn", kFile, "/* Brain file\nVersion: Brain v1.3\n",
       Report("Lib/Kvio", 1120, "Malformed header.")},
      {"another version", "b.brn", kFile, "/* Brain file\nVersion: Brain v1.2\nNeuronNb: 0\n*/\n",
       Report("Lib/Kvio", 1120, "Not a valid brain.")},
      {"no version", "b.brn", kFile, "/* Brain file\nNeuronNb: 0\n*/\n",
       Report("Lib/Kvio", 1120, "Not a valid brain.")},  // the version has a default: no header message
      {"flags cut short", "b.brn", kFile, kBrainHeader + "/mobility/10 01/3.5 x\n",
       Report("Lib/Kvio", 881, "Read Failed.") + Report("Lib/Kvio", 1120, "Read Failed.")},
  };
#if !defined(_WIN32)
  cases.push_back(
      {"not opened", "b.brn", kUnopenable, "", OpenFailed("DIR/b.brn") + Report("Lib/Kvio", 1119, "Open failed.")});
#endif
  for (const Case& c : cases)
    Check(c, [](const std::string& dir, const char* name) {
      static Brain brain;
      EXPECT_NE(KV_OK, KVLoadBrain(name, dir.c_str(), brain));
    });
}

TEST(LoadReports, GameLibrary) {
  std::vector<Case> cases = {
      {"missing", "o.lib", kMissing, "",
       NotFound("o.lib", "DIR") + Report("Lib/Kvio", 1329, "File not found in path.")},
      {"empty", "o.lib", kFile, "", Report("Lib/Kvio", 1331, "Read Failed.")},
      {"another version", "o.lib", kFile, "/* Game library\nVersion: Game Lib v1.5\n*/\n",
       Report("Lib/Kvio", 1331, "Not a valid game lib.")},
  };
#if !defined(_WIN32)
  cases.push_back(
      {"not opened", "o.lib", kUnopenable, "", OpenFailed("DIR/o.lib") + Report("Lib/Kvio", 1330, "Open failed.")});
#endif
  for (const Case& c : cases)
    Check(c, [](const std::string& dir, const char* name) {
      static GameLib lib;
      EXPECT_NE(KV_OK, KVLoadGameLib(name, dir.c_str(), lib));
    });
}

// The solver's nine ordering libraries, each reported with its own line.
TEST(LoadReports, OrderingLibraries) {
  KVLibInit();
  TempDir dir;
  // ESCorner11 is there but has the size of an edge; the rest are missing (a
  // directory of the name, as ESDiag5 here, is passed over).
  fs::copy_file(kDatabase + "/kvpat.ESEdge8p2.raw", dir.path / "kvpat.ESCorner11.raw");
  fs::create_directories(dir.path / "kvpat.ESDiag5.raw");
  LibPathScope path(dir.str());
  std::string expected = Report("Lib/kveorder", 42, "Not a valid pattern lib.");
  const struct {
    const char* name;
    int line;
  } missing[] = {{"ESEdge8p2", 45}, {"ESPre1edge8", 48}, {"ESPre2edge8", 51}, {"ESPre3edge8", 54},
                 {"ESDiag8", 57},   {"ESDiag7", 60},     {"ESDiag6", 63},     {"ESDiag5", 66}};
  for (const auto& m : missing)
    expected += NotFound(std::string("kvpat.") + m.name + ".raw", dir.str()) +
                Report("Lib/kveorder", m.line, "File not found in path.");
  static ThinkContext context;
  testing::internal::CaptureStderr();
  EXPECT_NE(0, KVEndInit(context, 1 << 16));
  EXPECT_EQ(expected, testing::internal::GetCapturedStderr());
#if !defined(_WIN32)
  // A library found but not opened is reported as not found, after the open's message.
  TempDir other;
  fs::copy_file(kDatabase + "/kvpat.ESCorner11.raw", other.path / "kvpat.ESCorner11.raw");
  LibPathScope otherPath(other.str());
  testing::internal::CaptureStderr();
  {
    NoFreeDescriptors limit;
    KVEndInit(context, 1 << 16);
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, reports.find(OpenFailed(other.str() + "/kvpat.ESCorner11.raw") +
                             Report("Lib/kveorder", 42, "File not found in path.") +
                             NotFound("kvpat.ESEdge8p2.raw", other.str())))
      << reports;
#endif
}

// The evaluation's two libraries: a missing edge library is reported and the
// corner library is not tried; a corner library of the wrong size is reported.
TEST(LoadReports, EvaluationPatterns) {
  KVLibInit();
  static Brain brain;
  Grid start;
  KVGridStart(start);
  {
    TempDir dir;
    LibPathScope path(dir.str());
    static ThinkContext context;
    KVThinkReset(context);
    KVThinkSetup(context, 0, 0, 6, 46, &brain, nullptr, 0);
    testing::internal::CaptureStderr();
    KVLoadEvalPatterns(context, start);
    EXPECT_EQ(NotFound("kvpat.edge8p2.raw", dir.str()) + Report("Lib/Kvpattern", 1, "File not found in path."),
              testing::internal::GetCapturedStderr());
  }
  {
    TempDir dir;
    fs::copy_file(kDatabase + "/kvpat.edge8p2.raw", dir.path / "kvpat.edge8p2.raw");
    fs::copy_file(kDatabase + "/kvpat.edge8p2.raw", dir.path / "kvpat.corner11.raw");
    LibPathScope path(dir.str());
    static ThinkContext context;
    KVThinkReset(context);
    KVThinkSetup(context, 0, 0, 6, 46, &brain, nullptr, 0);
    testing::internal::CaptureStderr();
    KVLoadEvalPatterns(context, start);
    EXPECT_EQ(Report("Lib/Kvpattern", 2, "Not a valid pattern lib."), testing::internal::GetCapturedStderr());
  }
}

}  // namespace
