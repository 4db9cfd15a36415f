#if defined(_WIN32)
// The platform layer on Windows: the real Windows Sockets start-up, the
// system's tick counter and a file-attribute query.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
// windows.h after winsock2.h, the order the Windows headers need.
#include <windows.h>

#include <ctime>

#include "platform.h"

namespace {
KVTickSource gTickSource = nullptr;
KVSocketsSource gSocketsSource = nullptr;
}  // namespace

long KVSocketsStartup() {
  if (gSocketsSource != nullptr) return gSocketsSource();
  WSADATA data;
  const int result = WSAStartup(0x0101, &data);
  if (result == 0) return 0;
  // WSAStartup hands its error back directly; the last-error code is what gets
  // printed, falling back on that result should the last error not be set.
  const int last = WSAGetLastError();
  return last != 0 ? last : result;
}

uint32_t KVTickMs() {
  if (gTickSource != nullptr) return gTickSource();
  return static_cast<uint32_t>(GetTickCount());
}

bool KVPathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool KVIsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool KVIsRegularFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int64_t KVTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void KVSetTickSource(KVTickSource source) { gTickSource = source; }

void KVSetSocketsSource(KVSocketsSource source) { gSocketsSource = source; }
#endif
