// SHA-256 of a byte string, for the data set's MANIFEST.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<uint8_t, 32> KVSha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string KVSha256Hex(std::string_view bytes);
