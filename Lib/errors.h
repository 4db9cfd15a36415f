// Error codes, the error report, the fatal report, the diagnostic trace and
// the allocation helpers shared by the whole engine library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

using ErrorCode = int32_t;

enum : ErrorCode {
  KV_OK = 0,
  KV_ERR_UNDETERMINED = 1,
  KV_ERR_UNIMPLEMENTED = 2,
  KV_ERR_RANGE = 3,
  KV_ERR_PARAMETER = 4,
  KV_ERR_NOT_PLAYABLE = 5,
  KV_ERR_OUT_OF_BOARD = 6,
  KV_ERR_WRONG_PLAYER = 7,
  KV_ERR_BAD_BRAIN = 8,
  KV_ERR_BAD_GAMELIB = 9,
  KV_ERR_BAD_PATTERN = 10,
  KV_ERR_BAD_SQUARE_TEXT = 11,
  KV_ERR_BAD_VERSION = 12,
  KV_ERR_BAD_HEADER = 13,
  KV_ERR_NOT_FOUND = 14,
  KV_ERR_OPEN = 15,
  KV_ERR_READ = 16,
  KV_ERR_PARSE = 33,
  KV_ERR_INTERNAL = 37,
};

// The fixed message of a code; any value outside 0..37 wakes the debugger hook
// and gets the fallback text.
const char* KVErrorText(ErrorCode code);

// Level-numbered diagnostic output. The shipped program prints nothing; a build
// with KV_TRACE_ON prints the lines of level <= KV_TRACE_LEVEL to standard error.
// Callers build every argument either way.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void KVTrace(int level, const char* format, ...);

int KVWakeDebugger();

// The fatal report on the fatal stream, then exit(status). Allocates nothing.
// The standard attribute goes first: clang accepts no attribute list after a GNU one.
[[noreturn]]
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void KVFatal(int status, const char* format, ...);

// The stream the fatal report writes to; standard error unless a test redirects it.
void KVSetFatalStream(FILE* stream);

// Test hook: while set, the fatal report hands its status to the hook in place of
// exit, so a fuzzer can go on after a fatal end (the hook throws or longjmps; if
// it returns, the process exits as usual).
using KVFatalHook = void (*)(int status);
void KVSetFatalHook(KVFatalHook hook);

// Error report written by a caller right after a called operation returned S != 0.
void KVErrorReport(const char* source, int line, ErrorCode code);

// Allocation never returns null: exhaustion ends the process through KVFatal.
void* KVMalloc(size_t size);
void* KVCalloc(size_t count, size_t size);
void KVFree(void* memory);
char* KVStrdup(const char* text);

// Test hook: while set, the hook decides whether an allocation of `size` bytes fails
// (it returns true to refuse it), so exhaustion paths can be exercised.
using KVAllocFailHook = bool (*)(size_t size);
void KVSetAllocFailHook(KVAllocFailHook hook);
