// The web page's engine levels: each one a depth of the middle-game search and
// the ply from which the endgame is solved exactly, from instant to the
// strongest that still answers within a few seconds.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

struct WebLevel {
  std::string_view name;
  int32_t depth;
  int32_t endgamePly;
};

inline constexpr std::array kWebLevels = {
    WebLevel{"Instant", 1, 56}, WebLevel{"Easy", 2, 52},   WebLevel{"Medium", 4, 48},
    WebLevel{"Normal", 6, 46},  WebLevel{"Strong", 8, 44}, WebLevel{"Strongest", 10, 42},
};
// Levels are numbered from 1; the default is the console program's settings.
inline constexpr int kWebDefaultLevel = 4;
