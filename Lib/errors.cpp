// Reports, trace and allocation helpers. The fatal report formats straight into
// the stream so it still works when memory is exhausted.
#include "errors.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Maps error codes to texts, prints diagnostics, ends the process on fatal conditions and wraps
// the C allocator. The allocation wrappers send a failed or refused request to KVFatal, which
// writes its message and then calls the hook or exits, so their callers need no null test. Three
// file-level pointers steer this: the fatal stream, the fatal hook and the allocation hook. They
// are plain globals without locking, so set them before other threads call in. The text table is
// indexed by code, so its order must match the enum.
constexpr std::array<const char*, 38> kErrorTexts = {
    "No error.",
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
    "Internal error :(",
};

FILE* gFatalStream = nullptr;
KVFatalHook gFatalHook = nullptr;
KVAllocFailHook gAllocFailHook = nullptr;

bool allocRefused(size_t size) { return gAllocFailHook != nullptr && gAllocFailHook(size); }

}  // namespace

const char* KVErrorText(ErrorCode code) {
  const auto index = static_cast<uint32_t>(code);
  // The unsigned cast lets one comparison reject both ends: code -1 becomes 4294967295 and falls
  // through to the fallback text just as 38 does.
  if (index < kErrorTexts.size()) return kErrorTexts[index];
  KVWakeDebugger();
  return "No such error... something must be wrecked :(";
}

void KVTrace(int level, const char* format, ...) {
#if defined(KV_TRACE_ON)
  if (level > KV_TRACE_LEVEL) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
#else
  (void)level;
  (void)format;
#endif
}

int KVWakeDebugger() {
  // The level is the largest 32-bit int, so even a tracing build prints this line only when
  // KV_TRACE_LEVEL is that high.
  KVTrace(2147483647, "Tried to awake debugger.\n");
  return 1;
}

void KVSetFatalStream(FILE* stream) { gFatalStream = stream; }

void KVSetFatalHook(KVFatalHook hook) { gFatalHook = hook; }

void KVFatal(int status, const char* format, ...) {
  FILE* out = gFatalStream != nullptr ? gFatalStream : stderr;
  std::fputs("Fatal error:\n  ", out);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  // Flushed before the hook runs, because a hook that throws or longjmps skips the flush that exit
  // would do.
  std::fflush(out);
  KVWakeDebugger();
  if (gFatalHook != nullptr) gFatalHook(status);
  std::exit(status);
}

// KVErrorText runs even when tracing is compiled out, so an out-of-range code wakes the debugger
// twice: once in the lookup and once here.
void KVErrorReport(const char* source, int line, ErrorCode code) {
  KVTrace(1, "%s:%d: error: \"%s\" in %s()\n%s:%d: error: (%s)\n", source, line, KVErrorText(code), "-unknown-", source,
          line, "S");
  KVWakeDebugger();
}

void* KVMalloc(size_t size) {
  // malloc(0) may legally return null; one byte keeps "never null" honest.
  const size_t want = size == 0 ? 1 : size;
  void* memory = allocRefused(want) ? nullptr : std::malloc(want);
  if (memory == nullptr)
    KVFatal(1, "Not enough memory to allocate %lld bytes. Unrecoverable error. Exiting...\n",
            static_cast<long long>(size));
  return memory;
}

void* KVCalloc(size_t count, size_t size) {
  const unsigned long long bytes = static_cast<unsigned long long>(count) * size;
  // The product wraps on overflow, and dividing it back exposes that: count 2^62 with size 8 wraps
  // to 0, and 0 / 8 is not 2^62. Testing size first avoids a division by zero.
  const bool overflow = size != 0 && bytes / size != count;
  void* memory = nullptr;
  if (!overflow && !allocRefused(static_cast<size_t>(bytes)))
    memory = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (memory == nullptr)
    KVFatal(1, "Not enough memory to allocate %lld bytes. Unrecoverable error.\n", static_cast<long long>(bytes));
  return memory;
}

void KVFree(void* memory) { std::free(memory); }

char* KVStrdup(const char* text) {
  const size_t length = std::strlen(text);
  // The extra byte holds the terminator, which the memcpy carries over. The text must not be null,
  // and the caller releases the copy with KVFree.
  auto* copy = static_cast<char*>(KVMalloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void KVSetAllocFailHook(KVAllocFailHook hook) { gAllocFailHook = hook; }
