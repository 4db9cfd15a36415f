// Conversions shared by the engine.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

// The search's float arithmetic must round exactly as specified.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must not use excess precision (build with SSE2)");

// Every "truncated to an integer" conversion of a floating value: toward zero,
// not-a-number gives 0, values out of range saturate at the 32-bit limits.
constexpr int32_t KVTruncInt(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Window bounds: the largest finite float32.
inline constexpr float KV_INFINITY = 3.4028235e38f;
