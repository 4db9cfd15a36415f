// Error texts, the fatal report's exact bytes and status, the allocation helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "errors.h"
#include "streams.h"

// The position in the table is the error code, so a new code needs its text here and a higher
// bound in both loops.
TEST(Support, ErrorTexts) {
  const char* expected[38] = {"No error.",
                              "Something undetermined failed.",
                              "Some unimplemented code has been triggered.",
                              "Value out of range.",
                              "Incorrect parameter.",
                              "Square is not playable.",
                              "Square out of board.",
                              "Wrong player.",
                              "Not a valid brain.",
                              "Not a valid game lib.",
                              "Not a valid pattern lib.",
                              "Not a valid string for a grid position.",
                              "Bad version number for a generic lib file.",
                              "Malformed header.",
                              "File not found in path.",
                              "Open failed.",
                              "Read Failed.",
                              "Write failed.",
                              "Socket failed.",
                              "Connect failed.",
                              "Connect has been refused. (retry later?)",
                              "Bind failed.",
                              "Bind failed because address is already in use.",
                              "Can't open a new port. ",
                              "Fd has been closed.",
                              "Last call was interrupted.",
                              "Some async call failed. Must retry!",
                              "No more space on fd.",
                              "Read has been shortened (not enough data).",
                              "Read failed (not enough space in user buffer).",
                              "End of file.",
                              "Can't resolv adress.",
                              "Fork failed.",
                              "Something went wrong during last parse.",
                              "Some tokens have been left unparsed.",
                              "Searched keyword has not been found.",
                              "Keyword is ambiguous.",
                              "Internal error :("};
  for (int code = 0; code < 38; ++code) EXPECT_STREQ(expected[code], KVErrorText(code)) << code;
  // The first code past the table, a large one and negative ones must all reach the fallback text
  // instead of indexing the table.
  for (int code : {38, 1000, -1, INT32_MIN})
    EXPECT_STREQ("No such error... something must be wrecked :(", KVErrorText(code)) << code;
}

// Both streams are captured because the calls must be silent on each, at the lowest and the
// highest trace level tried. Fetching the captured text also ends the capture.
TEST(Support, TraceAndErrorReportPrintNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  KVTrace(0, "level %d %s\n", 0, "x");
  KVTrace(2147483647, "hook\n");
  KVErrorReport("Lib/Kvio", 1118, KV_ERR_NOT_FOUND);
  EXPECT_EQ(1, KVWakeDebugger());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// The statement runs in a child process whose standard error is matched. The anchors make the
// match exact: nothing may be added after the caller's own text, not even a newline.
TEST(SupportDeathTest, FatalReportBytesAndStatus) {
  EXPECT_EXIT(KVFatal(1, "bad move %s... internal error?\n,", "D3"), testing::ExitedWithCode(1),
              "^Fatal error:\n  bad move D3\\.\\.\\. internal error\\?\n,$");
}

TEST(SupportDeathTest, FatalFlushesBufferedStandardOutput) {
  // The child's standard output goes to a file, which the parent then reads.
  const std::string path = testing::TempDir() + "fatal_stdout.txt";
  // The text has no newline and goes to a file, so it sits in the buffer until something flushes
  // it. Status 3 marks a failed reopening and fails the test, since 1 is expected. The child has
  // ended before the parent opens the file.
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::exit(3);
        std::printf("board text");
        KVFatal(1, "x");
      },
      testing::ExitedWithCode(1), "");
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, in);
  char text[32] = {};
  ASSERT_NE(nullptr, std::fgets(text, sizeof text, in));
  std::fclose(in);
  EXPECT_STREQ("board text", text);
}

namespace {
// Returning true makes the allocation count as failed, whatever its size.
bool refuseAll(size_t) { return true; }

struct FatalEnd {
  int status;
};
// Throwing unwinds out of KVFatal, which lets the test regain control in the same process and read
// the status it was given.
[[noreturn]] void throwFatal(int status) { throw FatalEnd{status}; }

// Gives control back to KVFatal, which must then end the process itself.
void returnAtOnce(int) {}
}  // namespace

// The fuzz targets go on after a fatal end through the hook; the report is
// written first, and a hook that returns still ends the process.
TEST(SupportDeathTest, FatalHookGetsTheStatusAfterTheReport) {
  FILE* report = OpenBytes("");
  ASSERT_NE(nullptr, report);
  KVSetFatalStream(report);
  KVSetFatalHook(throwFatal);
  // Stays -1 if the hook is never called.
  int status = -1;
  try {
    KVFatal(7, "end of %s\n", "input");
  } catch (const FatalEnd& end) {
    status = end.status;
  }
  // Hook and stream are global, so both are restored before the checks, and the stream is detached
  // before it is closed.
  KVSetFatalHook(nullptr);
  KVSetFatalStream(nullptr);
  EXPECT_EQ(7, status);
  // Switching from writing to reading on one stream needs a reposition in between; this also goes
  // back to the first byte.
  std::rewind(report);
  char text[64] = {};
  // 13 bytes for "Fatal error:" and its newline, then 15 for the indented message and its newline.
  // Reading one less than the buffer keeps a terminating zero.
  EXPECT_EQ(28u, std::fread(text, 1, sizeof text - 1, report));
  std::fclose(report);
  EXPECT_STREQ("Fatal error:\n  end of input\n", text);

  // With no stream set, the report goes to standard error again, where the child's output is
  // matched.
  EXPECT_EXIT(
      {
        KVSetFatalHook(returnAtOnce);
        KVFatal(3, "x");
      },
      testing::ExitedWithCode(3), "^Fatal error:\n  x$");
}

// The hooks are set inside the child, so allocations in the test program itself are not refused.
// KVCalloc reports the product, 20 * 30 = 600, and its message ends differently from KVMalloc's.
TEST(SupportDeathTest, AllocationFailuresAreFatalWithTheByteCount) {
  EXPECT_EXIT(
      {
        KVSetAllocFailHook(refuseAll);
        KVCalloc(20, 30);
      },
      testing::ExitedWithCode(1),
      "^Fatal error:\n  Not enough memory to allocate 600 bytes\\. Unrecoverable error\\.\n$");
  EXPECT_EXIT(
      {
        KVSetAllocFailHook(refuseAll);
        KVMalloc(4096);
      },
      testing::ExitedWithCode(1),
      "^Fatal error:\n  Not enough memory to allocate 4096 bytes\\. Unrecoverable error\\. Exiting\\.\\.\\.\n$");
}

TEST(Support, AllocationHelpers) {
  void* none = KVMalloc(0);  // one byte, never a null result
  EXPECT_NE(nullptr, none);
  KVFree(none);
  // Freeing null must be accepted.
  KVFree(nullptr);
  // 16 elements of 4 bytes: all 64 bytes are checked, not just the first 16.
  auto* zeroed = static_cast<unsigned char*>(KVCalloc(16, 4));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, zeroed[i]);
  KVFree(zeroed);
  char* copy = KVStrdup("abc");
  EXPECT_STREQ("abc", copy);
  KVFree(copy);
}
