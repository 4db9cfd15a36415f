// Progress of a long stage on standard error: done / total, rate and time left,
// one line at most every few seconds so the output reads well in a log too.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

struct Progress {
  std::string what;  // "self-play", "labels" ...
  std::string unit;  // "games"
  size_t total = 0;
  size_t resumedFrom = 0;  // done before this run: not counted in the rate
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastPrint = start;
  double interval = 5.0;  // seconds between lines

  // Prints when the interval has passed (or always with `force`).
  void Update(size_t done, bool force = false);
};

std::string FormatDuration(double seconds);
