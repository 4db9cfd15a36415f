// The few operating-system services the engine needs. platform_posix.cpp and
// platform_win.cpp each provide them for their platform; nothing else in the
// library includes a system header.
#pragma once
#include <cstdint>

// Windows Sockets start-up (version word 0x0101). Returns 0 on success, else the
// system's last-error code. On POSIX systems it succeeds and does nothing.
long KVSocketsStartup();

// Milliseconds of a monotonic clock, as a 32-bit counter that wraps; take
// differences in 32-bit wrap-around arithmetic.
uint32_t KVTickMs();

// Whether an entry of that name exists (a status query, not an open).
// Directories count as existing.
bool KVPathExists(const char* path);
bool KVIsDirectory(const char* path);
// Whether it is a regular file (following links): not a directory, FIFO or device.
bool KVIsRegularFile(const char* path);

// Wall-clock time in whole seconds.
int64_t KVTimeSeconds();

// Test hook: replace the sockets start-up (null restores the real one), so its
// failure can be made on every platform.
using KVSocketsSource = long (*)();
void KVSetSocketsSource(KVSocketsSource source);

// Test hook: replace the tick counter (null restores the real one).
using KVTickSource = uint32_t (*)();
void KVSetTickSource(KVTickSource source);
