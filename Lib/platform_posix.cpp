/*
 * Answers the platform calls on systems other than Windows from stat, the steady clock and
 * std::time; where _WIN32 is defined the unit compiles to nothing. The tick counter and the
 * sockets start-up first consult a replaceable function pointer, and null there means the built-in
 * behaviour.
 */
#if !defined(_WIN32)
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "platform.h"

namespace {
KVTickSource gTickSource = nullptr;
KVSocketsSource gSocketsSource = nullptr;
}  // namespace

long KVSocketsStartup() { return gSocketsSource != nullptr ? gSocketsSource() : 0; }

uint32_t KVTickMs() {
  if (gTickSource != nullptr) return gTickSource();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, which makes the counter wrap.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool KVPathExists(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0;
}

bool KVIsDirectory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool KVIsRegularFile(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int64_t KVTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void KVSetTickSource(KVTickSource source) { gTickSource = source; }

void KVSetSocketsSource(KVSocketsSource source) { gSocketsSource = source; }
#endif
