// Scratch directories for data-file fixtures, and a scoped library search path.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to `name` (created with its parent directories); returns the full name.
  std::string write(const std::string& name, std::string_view bytes) const;
  std::string str() const { return path.string(); }

  std::filesystem::path path;
};

std::string ReadBytes(const std::string& fileName);

// Points the pattern search path (KVLibPath) somewhere else for its lifetime.
struct LibPathScope {
  explicit LibPathScope(const std::string& path);
  ~LibPathScope();
  LibPathScope(const LibPathScope&) = delete;
  LibPathScope& operator=(const LibPathScope&) = delete;

  char* saved;
};
