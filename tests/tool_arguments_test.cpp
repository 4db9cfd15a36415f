// The tools' command lines, run as programs: --help on standard output with
// exit 0, and every refused argument one line on standard error, exit 2 and
// nothing written in the working directory. Also the number readers they
// share, on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli.h"
#include "data_fixture.h"

namespace {

// Built programs are taken from the build directory, with .exe added on Windows. The match script
// isn't built, so its path leads into the source tree; as Windows doesn't start a script by its
// first line, kBad holds match's cases only for other systems.
std::string ProgramPath(const std::string& name) {
  if (name == "match") return std::string(OTHELLO_SOURCE_DIR) + "/tools/match";  // Python, run by its first line
#if defined(_WIN32)
  return std::string(OTHELLO_BINARY_DIR) + "/" + name + ".exe";
#else
  return std::string(OTHELLO_BINARY_DIR) + "/" + name;
#endif
}

// Runs the program with the arguments in an empty directory of its own; *written
// gets the names it left there.
ChildRun RunIn(const std::string& program, const std::vector<std::string>& args, std::string* written) {
  // The directory belongs to this one run, so whatever is found in it after the child ends was put
  // there by that child. The names must be collected before the function returns and dir goes out
  // of scope.
  TempDir dir;
  // argv[0] is the program's own path and the caller's arguments follow unchanged, with no shell
  // line to quote: an empty string stays an argument of its own.
  std::vector<std::string> argv = {ProgramPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildRun run = RunChild(argv, dir.str(), "");
  // Cleared first, so names from an earlier run can't remain in the caller's string. Each entry
  // then adds its name and a space, which makes the empty string mean that nothing was written.
  // The listing isn't recursive: a new subdirectory counts by its own name.
  written->clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    *written += entry.path().filename().string() + " ";
  return run;
}

// One command line that must be refused. A row that leaves out says gets a null pointer there and
// is held only to the general form of a refusal: status, stream, prefix and a single line.
struct BadArguments {
  const char* program;
  std::vector<std::string> args;
  const char* says = nullptr;  // in the refusal, where the case is about its words
};

// The large numbers are chosen for what is left of them in 32 bits: 4294967298 is 2^32 + 2,
// 4294967304 is 2^32 + 8 and 4294967342 is 2^32 + 46. A reader that narrowed before checking the
// range would see a harmless 2, 8 or 46. In the same way 18446744073709551616 is 2^64, one more
// than a 64-bit seed can hold. Rows with an empty list run the program with no argument at all.
const BadArguments kBad[] = {
    {"othello-bench", {"--repeat", "2x"}},
    {"othello-bench", {"--repeat", "0"}},
    {"othello-bench", {"--repeat", "1001"}},
    {"othello-bench", {"--repeat", "4294967298"}},
    {"othello-bench", {"--repeat"}},
    {"othello-bench", {"--data-dir"}},
    {"othello-bench", {"--frobnicate"}},
    {"othello-bench", {"extra"}},
    {"othello-bench", {"--timed", "0"}},
    {"othello-bench", {"--timed", "1s"}},
    {"othello-bench", {"--depth", "0"}, "The following arguments were not expected: --depth 0"},
    {"othello-solve", {"--hash-mb", "0"}},
    {"othello-solve", {"--hash-mb", "2048"}},
    {"othello-solve", {"--hash-mb", "8x"}},
    {"othello-solve", {"--hash-mb", "-4"}},
    {"othello-solve", {"--hash-mb", "4294967304"}},
    {"othello-solve", {"--hash-mb"}},
    {"othello-solve", {"--wld=3"}},
    {"othello-solve", {"--kernel", "nosuch"}},
    {"othello-solve", {"--kernel"}},
    {"othello-solve", {"--frobnicate"}},
    {"othello-solve", {"-x"}},
    {"othello-solve", {"no-such-file.obf"}, "cannot open no-such-file.obf"},
    {"othello-solve", {"--patterns", "no-such-dir"}, "kvpat.ESCorner11.raw not loaded along no-such-dir"},
    {"othello-data", {}},
    {"othello-data", {"frobnicate"}},
    {"othello-data", {"check"}},
    {"othello-data", {"make-default"}},
    {"othello-data", {"make-default", "a", "b"}},
    {"othello-data", {"seeds", "--frobnicate", "d"}},
    {"othello-data", {"--frobnicate"}},
    {"othello-data", {"check", "--force", "x"}},
    {"othello-train", {}},
    {"othello-train", {"--bogus"}, "The following argument was not expected: --bogus"},
    {"othello-train", {"write", "--force=2"}},
    {"othello-train", {"selfplya"}},
    {"othello-train", {"selfplya", "--games", "4"}},
    {"othello-train", {"--games", "4"}},
    {"othello-train", {"fit", "--games", "4294967298"}},
    {"othello-train", {"fit", "--games", "-1"}},
    {"othello-train", {"fit", "--games", "0x10"}},
    {"othello-train", {"fit", "--games", "2.5"}},
    {"othello-train", {"fit", "--games", ""}},
    {"othello-train", {"fit", "--random", "2"}},
    {"othello-train", {"fit", "--random", "nan"}},
    {"othello-train", {"fit", "--random", "inf"}},
    {"othello-train", {"fit", "--random", "-0.1"}},
    {"othello-train", {"fit", "--minutes", "-1"}},
    {"othello-train", {"fit", "--seed", "-1"}},
    {"othello-train", {"fit", "--seed", "18446744073709551616"}},
    {"othello-train", {"fit", "--workers", "0"}},
    {"othello-train", {"fit", "--hash-mb", "1e3"}},
    {"othello-train", {"fit", "--balance", "0"}},
    {"othello-train", {"fit", "--perfect", "20", "--label-empties", "10"}},
    {"othello-train", {"fit", "--order-min-empties", "30", "--order-max-empties", "20"}},
    {"othello-train", {"probcut", "--cut-depth", "2"}},
    {"othello-train", {"probcut", "--cut-depth", "41"}},
    {"othello-train", {"probcut", "--cut-min-depth", "9", "--cut-depth", "8"}},
    {"othello-train", {"probcut", "--cut-stage-width", "0"}},
    {"othello-train", {"probcut", "--cut-threshold", "11"}},
    {"othello-train", {"probcut", "--cut-positions", "0"}},
    {"othello-train", {"fit", "--frobnicate", "1"}},
    {"othello-train", {"fit", "--depth"}},
    {"othello-train", {"fit", "extra"}},
    {"othello-gtp", {"--frobnicate"}},
    {"othello-gtp", {"--depth"}},
    {"othello-gtp", {"--depth", "x"}},
    {"othello-gtp", {"--depth", "0"}},
    {"othello-gtp", {"--depth", "17"}},
    {"othello-gtp", {"--method", "3"}},
    {"othello-gtp", {"--method", "-1"}},
    {"othello-gtp", {"--endgame", "61"}},
    {"othello-gtp", {"--endgame", "4294967342"}},
    {"othello-gtp", {"--verbose=2"}},
    {"othello-gtp", {"--chdir", "no-such-directory"}},
    {"othello-gtp", {"extra"}},
    {"othello-gtp", {"--move-time", "0"}},
    {"othello-gtp", {"--move-time", "3600001"}},
    {"othello-gtp", {"--without", "tables"}},
    {"othello-nboard", {"--without", "solve,frobnicate"}},
#if defined(OTHELLO_WEB)
    {"othello-web", {"--port", "65536"}},
    {"othello-web", {"--port", "-1"}},
    {"othello-web", {"--port", "80x"}},
    {"othello-web", {"--port"}},
    {"othello-web", {"--host"}},
    {"othello-web", {"--depth", "17"}},
    {"othello-web", {"--method", "3"}},
    {"othello-web", {"--endgame", "61"}},
    {"othello-web", {"--chdir", "no-such-directory"}},
    {"othello-web", {"--frobnicate"}},
    {"othello-web", {"extra"}},
#endif
#if !defined(_WIN32)
    {"match", {"--games", "2x"}},
    {"match", {"--games", "-1"}},
    {"match", {"--jobs", "0"}},
    {"match", {"--timeout", "nan"}},
    {"match", {"--timeout", "-3"}},
    {"match", {"--keep", "0"}},
    {"match", {"--make-openings", "0"}},
    {"match", {"--make-openings", "61"}},
    {"match", {"--make-openings", "99"}},
    {"match", {"--keep", "3"}, "--keep goes with --balance"},
    {"match", {"--make-openings", "2", "--keep", "3"}, "--keep goes with --balance"},
    {"match", {"--balance", "engine", "--keep", "3"}, "--balance goes with --make-openings"},
    {"match", {"--frobnicate"}},
    {"match", {"one-engine"}},
#endif
};

// Names the failing case in a message. The quotes keep an empty argument visible, as in
// othello-train 'fit' '--games' ''.
std::string Shown(const BadArguments& c) {
  std::string text = c.program;
  for (const std::string& arg : c.args) text += " '" + arg + "'";
  return text;
}

TEST(ToolArguments, HelpGoesToStandardOutput) {
  if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  std::vector<const char*> programs = {"othello-bench", "othello-solve", "othello-data", "othello-train",
                                       "othello-gtp"};
#if defined(OTHELLO_WEB)
  // Tested only where OTHELLO_WEB is defined, the same condition that guards this program's rows
  // in kBad.
  programs.push_back("othello-web");
#endif
  for (const char* program : programs) {
    std::string written;
    const ChildRun run = RunIn(program, {"--help"}, &written);
    // An ASSERT leaves the whole test, so after a program that can't be started the later ones
    // aren't tried. The EXPECT lines below let the loop go on.
    ASSERT_TRUE(run.started) << program;
    EXPECT_TRUE(run.exited && run.status == 0) << program << ": " << run.status << run.err;
    // The usage text may stand anywhere in the output, so a description printed before it does no
    // harm, but it must name the program that was run.
    EXPECT_NE(run.out.find(std::string("Usage: ") + program), std::string::npos) << program << ": " << run.out;
    EXPECT_EQ(run.err, "") << program;
    EXPECT_EQ(written, "") << program;
  }
}

// Runs each row of kBad in a new directory and checks the whole contract at once. A failed EXPECT
// doesn't stop the loop, so one run of the test reports all the rows that break it.
TEST(ToolArguments, RefusedInOneLineBeforeAnythingIsWritten) {
  if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  for (const BadArguments& c : kBad) {
    std::string written;
    const ChildRun run = RunIn(c.program, c.args, &written);
    ASSERT_TRUE(run.started) << Shown(c);
    EXPECT_TRUE(run.exited && run.status == 2) << Shown(c) << ": status " << run.status;
    EXPECT_EQ(run.out, "") << Shown(c);
    // rfind with position 0 can match only at the start of the text, so this asks whether the
    // message begins with the program's name, a colon and a space.
    EXPECT_EQ(run.err.rfind(std::string(c.program) + ": ", 0), 0u) << Shown(c) << ": " << run.err;
    // One line (CR LF on Windows).
    std::string err = run.err;
    // Removes just the CR of a final CR LF: "x\r\n" has size 3, so the character at index 1 goes
    // and "x\n" is left. A CR elsewhere in the message stays.
    if (err.size() >= 2 && err.compare(err.size() - 2, 2, "\r\n") == 0) err.erase(err.size() - 2, 1);
    // The first line feed must also be the last character, which rules out both a second line and
    // a missing line end. The test for empty is needed because size() - 1 would wrap round to npos
    // there, the very value find returns when it finds nothing.
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << Shown(c) << ": " << run.err;
    if (c.says != nullptr) {
      EXPECT_NE(err.find(c.says), std::string::npos) << Shown(c) << ": " << run.err;
    }
    EXPECT_EQ(written, "") << Shown(c);
  }
}

// make-default writes over a data set only with --force, and then only over
// files that are as the folder's MANIFEST lists them: each refusal is one line
// and leaves every file as it was.
TEST(ToolArguments, MakeDefaultReplacesASetOnlyWhenAsked) {
  if (!ChildProcessesAvailable()) GTEST_SKIP() << "no child processes here";
  const TempDir dir;
  // Puts the program and subcommand in front and the folder last, so {"--force"} runs as
  // othello-data make-default --force set. Unlike RunIn, every call works in the same directory,
  // because each step depends on the folder the earlier ones left.
  auto makeDefault = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {ProgramPath("othello-data"), "make-default"});
    args.push_back("set");
    return RunChild(args, dir.str(), "");
  };
  // Joins the names and full contents of the files in set into one string. Comparing two such
  // strings shows a file added, removed, renamed or altered by a single byte.
  auto files = [&] {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "set"))
      all += entry.path().filename().string() + "\n" + ReadBytes(entry.path().string());
    return all;
  };
  // Checks the form of a refusal as the test above does, and that it gives the expected reason. An
  // empty message already fails at the prefix, so the line-end check needs no test of its own for
  // that.
  auto refused = [](const ChildRun& run, const char* why) {
    std::string err = run.err;
    std::erase(err, '\r');  // Windows' line ends
    EXPECT_TRUE(run.exited && run.status == 2) << run.status << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(err.rfind("othello-data: make-default: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(why), std::string::npos) << err;
  };
  // The first call must succeed, since files() would throw on a folder that doesn't exist and the
  // later steps need a set to refuse or replace.
  ASSERT_EQ(makeDefault({}).status, 0);
  const std::string made = files();
  refused(makeDefault({}), "holds a data set already");
  EXPECT_EQ(files(), made);
  ASSERT_EQ(makeDefault({"--force"}).status, 0);
  EXPECT_EQ(files(), made);  // the same set again
  // One added line is enough to make default.brn differ from what the MANIFEST lists, so that even
  // --force must now be refused.
  dir.write("set/default.brn", ReadBytes(dir.str() + "/set/default.brn") + "my change\n");
  // Taken after the edit, so the last comparison proves that the edited file itself survives the
  // refusal and not merely that some valid set is there.
  const std::string changed = files();
  refused(makeDefault({"--force"}), "default.brn is not as its folder's MANIFEST lists it");
  EXPECT_EQ(files(), changed);
}

// The number readers against the fields they fill: plain decimal, the whole
// field's range and no further, finite reals.
TEST(ToolArguments, NumbersAreReadAsPlainDecimal) {
  // Each row sets one option; the other two fields keep the 0 they start with. The rows sit close
  // to the limits: 010 is ten and not octal eight, 101 and -101 are one step outside -100 to 100,
  // and 1e400 is more than a double can hold. For refused rows the three values aren't compared.
  const struct {
    std::string args;
    bool accepted;
    int whole;
    uint64_t count;
    double real;
  } cases[] = {
      {"--whole 010", true, 10, 0, 0},
      {"--whole -7", true, -7, 0, 0},
      {"--whole 0x10", false, 0, 0, 0},
      {"--whole 1e2", false, 0, 0, 0},
      {"--whole 2x", false, 0, 0, 0},
      {"--whole 101", false, 0, 0, 0},
      {"--whole -101", false, 0, 0, 0},
      {"--whole 4294967298", false, 0, 0, 0},
      {"--count 18446744073709551615", true, 0, UINT64_MAX, 0},
      {"--count 18446744073709551616", false, 0, 0, 0},
      {"--count -1", false, 0, 0, 0},
      {"--real 0.25", true, 0, 0, 0.25},
      {"--real 1e-3", true, 0, 0, 0.001},
      {"--real 1.5", false, 0, 0, 0},
      {"--real nan", false, 0, 0, 0},
      {"--real -inf", false, 0, 0, 0},
      {"--real 0x1p-2", false, 0, 0, 0},
      {"--real 1e400", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A new App and new variables for each row, so a value read from one case can't pass for the
    // result of the next.
    cli::App app("", "test");
    int whole = 0;
    uint64_t count = 0;
    double real = 0;
    app.add_option("--whole", whole)->transform(cli::Whole(-100, 100));
    // The bounds span all of uint64_t: 18446744073709551615 is the last value accepted, and one
    // more must be refused rather than wrap to 0.
    app.add_option("--count", count)->transform(cli::Whole(uint64_t{0}, UINT64_MAX));
    app.add_option("--real", real)->transform(cli::Real(-1, 1));
    const bool accepted = app.accepts(c.args);
    EXPECT_EQ(accepted, c.accepted) << c.args;
    // If the answer was wrong, the line above has reported it already. The values are compared
    // only when the arguments were accepted and should have been.
    if (!accepted || !c.accepted) continue;
    EXPECT_EQ(whole, c.whole) << c.args;
    EXPECT_EQ(count, c.count) << c.args;
    EXPECT_EQ(real, c.real) << c.args;
  }
}

}  // namespace
