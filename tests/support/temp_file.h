// A temporary file open for reading and writing, gone once closed. Windows'
// std::tmpfile names its files from a count of its own, the same in processes
// started together, so that tests run side by side open each other's files
// and fail; there the name also holds the process id.
#pragma once
#include <cstdio>

#ifdef _WIN32
#include <process.h>

#include <atomic>
#include <filesystem>
#include <string>
#endif

inline std::FILE* TempFile() {
#ifdef _WIN32
  static std::atomic<int> serial{0};
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("othello-test-" + std::to_string(_getpid()) + "-" + std::to_string(serial++));
  return std::fopen(path.string().c_str(), "w+bD");  // D: deleted when closed
#else
  return std::tmpfile();
#endif
}
