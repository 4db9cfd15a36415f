// The common score scale of the searches, the solver and the think: 32-bit
// floats seen by the side to move. A finished or solved game scores
// 1,000,000 + 1000 x margin for a win, -1,000,000 + 1000 x margin for a loss
// and 0 for a draw; every other score is below 1,000,000 in size.
#pragma once
#include <cmath>

inline constexpr float KV_SOLVED_BASE = 1000000.0f;
inline constexpr float KV_SOLVED_STEP = 1000.0f;

constexpr float KVSolvedScore(int margin) {
  if (margin > 0) return KV_SOLVED_BASE + KV_SOLVED_STEP * static_cast<float>(margin);
  if (margin < 0) return -KV_SOLVED_BASE + KV_SOLVED_STEP * static_cast<float>(margin);
  return 0.0f;
}

// Whether the score is a finished or solved game's (a solved draw scores 0 and is not told apart).
inline bool KVIsSolvedScore(float score) { return std::fabs(score) >= KV_SOLVED_BASE; }

// The margin of a solved score, 0 for any other; no margin lies beyond 64 discs.
inline int KVSolvedMargin(float score) {
  double margin = 0.0;
  if (score >= KV_SOLVED_BASE) margin = (score - KV_SOLVED_BASE) / KV_SOLVED_STEP;
  if (score <= -KV_SOLVED_BASE) margin = (score + KV_SOLVED_BASE) / KV_SOLVED_STEP;
  return static_cast<int>(std::lround(margin < -64.0 ? -64.0 : margin > 64.0 ? 64.0 : margin));
}
