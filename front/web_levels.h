// The web page's engine levels: each one a depth of the middle-game search and
// the ply from which the endgame is solved exactly, from instant to the
// strongest that still answers within a few seconds; then levels of time per
// move, which think through the timed think (the depth and ply then unused).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

struct WebLevel {
  std::string_view name;
  int32_t depth;
  int32_t endgamePly;
  int64_t moveMs;  // 0: by depth
};

inline constexpr std::array kWebLevels = {
    WebLevel{"Instant", 1, 56, 0},      WebLevel{"Easy", 2, 52, 0},        WebLevel{"Medium", 4, 48, 0},
    WebLevel{"Normal", 6, 46, 0},       WebLevel{"Strong", 8, 44, 0},      WebLevel{"Strongest", 10, 42, 0},
    WebLevel{"1 s a move", 16, 46, 1000}, WebLevel{"5 s a move", 16, 46, 5000},
};
// Levels are numbered from 1; the default is the console program's settings.
inline constexpr int kWebDefaultLevel = 4;
