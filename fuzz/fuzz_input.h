// The fuzz input as text (zero-terminated) and as a read-only stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string InputText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A stream over the input; null for an empty input, which fmemopen refuses.
inline FILE* InputStream(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}
