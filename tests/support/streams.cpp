#include "streams.h"

#include <atomic>
#include <filesystem>
#include <random>

FILE* OpenBytes(const std::string& bytes) {
#if defined(_WIN32)
  // The C runtime's tmpfile() makes its file at the root of the drive, where a
  // user may not write; a uniquely named file in the temporary directory,
  // opened with D (deleted on close), needs no such right.
  static std::atomic<unsigned> counter{0};
  const std::string name = "othello-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++) +
                           ".tmp";
  FILE* stream = std::fopen((std::filesystem::temp_directory_path() / name).string().c_str(), "w+bD");
#else
  FILE* stream = std::tmpfile();
#endif
  if (stream == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::rewind(stream);
  return stream;
}
