/*
 * Turns a count of finished items into a progress line on standard error, with the time left
 * estimated from the speed of this run alone.
 */
#include "train_progress.h"

#include <cstdio>

std::string FormatDuration(double seconds) {
  // The negated test also catches NaN. Update passes -1 while it has no rate, which prints as "?".
  if (!(seconds >= 0) || seconds > 1e8) return "?";
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, (s / 60) % 60);
  else if (s >= 60)
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lds", s);
  return text;
}

void Progress::Update(size_t done, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && std::chrono::duration<double>(now - lastPrint).count() < interval) return;
  lastPrint = now;
  const double elapsed = std::chrono::duration<double>(now - start).count();
  // Example: 100 done, 40 of them resumed, in 30 s give 2 per second; with a total of 200 that
  // leaves 50 s.
  const double rate = elapsed > 0 && done > resumedFrom ? static_cast<double>(done - resumedFrom) / elapsed : 0;
  const double left = rate > 0 && total > done ? static_cast<double>(total - done) / rate : (total <= done ? 0 : -1);
  std::fprintf(stderr, "%s: %zu/%zu %s (%.1f%%), %.2f %s/s, %s elapsed, %s left\n", what.c_str(), done, total,
               unit.c_str(), total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0, rate,
               unit.c_str(), FormatDuration(elapsed).c_str(), FormatDuration(left).c_str());
}
