/*
 * Gives a test a directory of its own that goes away with the object, reads and writes files there
 * byte for byte, and replaces the library's search path for the length of a scope.
 */
#include "data_fixture.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include "errors.h"
#include "libinit.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  std::ostringstream name;
  // The process id separates parallel runs, the counter the directories within one.
  name << "othello-data-" << ::getpid() << '-' << counter++ << '-' << seed();
#if defined(_WIN32)
  // Search paths separate their directories with ':', so a drive letter cannot
  // appear in one: the directory goes below the working directory, named
  // without its drive.
  const fs::path base = fs::current_path();
  path = base.root_directory() / base.relative_path() / name.str();
#else
  path = fs::temp_directory_path() / name.str();
#endif
  fs::create_directories(path);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, as a destructor must.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string TempDir::write(const std::string& name, std::string_view bytes) const {
  const fs::path full = path / name;
  // The name may contain subdirectories.
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full.string();
}

std::string ReadBytes(const std::string& fileName) {
  // A missing file reads as empty.
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

LibPathScope::LibPathScope(const std::string& path) : saved(KVLibPath) { KVLibPath = KVStrdup(path.c_str()); }

LibPathScope::~LibPathScope() {
  // Frees the scope's own copy, then puts the old pointer back; nested scopes must end in reverse
  // order.
  KVFree(KVLibPath);
  KVLibPath = saved;
}
