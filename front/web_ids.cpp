/*
 * Draws 16 bytes from the system's random source and spells them as 32 hexadecimal digits, or
 * gives an empty string when they cannot all be had.
 */
#include "web_ids.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <sys/random.h>

namespace {

// Fills `bytes` from getrandom, or from /dev/urandom where the kernel lacks it.
bool RandomBytes(std::array<uint8_t, 16>& bytes) {
  size_t filled = 0;
  // getrandom may give fewer bytes than asked or be interrupted, so the loop goes on from what is
  // filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0)
      filled += static_cast<size_t>(got);
    else if (got < 0 && errno != EINTR)
      break;
  }
  if (filled == bytes.size()) return true;
  FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) return false;
  const bool read = std::fread(bytes.data(), 1, bytes.size(), source) == bytes.size();
  std::fclose(source);
  return read;
}

}  // namespace

std::string WebRandomId() {
  std::array<uint8_t, 16> bytes{};
  if (!RandomBytes(bytes)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const uint8_t byte : bytes) {
    // The high half comes first: 0x2f becomes "2f".
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}
