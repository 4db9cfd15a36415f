/*
 * Copies the last think's statistics out, then turns a decided score into a forecast sentence. The
 * numbers are written first, so the caller gets them even when an open game or a draw yields no
 * text. The sign of the score picks both the wording and the side given the larger disc count.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

#include "errors.h"
#include "numeric.h"
#include "score.h"

char* KVThinkReport(const Grid& grid, const ThinkContext& context, int* depth, int* leaf, int* node, int* elapsed) {
  (void)grid;
  if (depth != nullptr) *depth = context.lastDepth;
  if (leaf != nullptr) *leaf = context.leafNb;
  if (node != nullptr) *node = context.nodeNb;
  if (elapsed != nullptr) *elapsed = context.elapsed;

  const float s = context.score;
  if (!KVIsSolvedScore(s)) return nullptr;
  // The margin as the forecast has always computed it, a thousandth at a time.
  const double margin = (std::fabs(static_cast<double>(s)) - KV_SOLVED_BASE) * 0.001;
  // Splits 64 discs by the margin: a score of 1,010,000 gives 10 + 54 / 2 = 37 against 27. An odd
  // margin loses its half: 5 gives 34.5, cut to 34 against 30.
  const int winner = KVTruncInt(margin + (64.0 - margin) / 2.0);
  const int engine = s > 0 ? winner : 64 - winner;
  const int person = s > 0 ? 64 - winner : winner;
  // In double, so a bogus score saturates instead of overflowing.
  const int difference = KVTruncInt(std::fabs(static_cast<double>(engine) - static_cast<double>(person)));
  const char* suffix = difference > 1 ? "s" : "";

  char text[1024];
  if (s > 0)
    std::snprintf(text, sizeof text,
                  context.wldDone ? "You'll lose... %d/%d (fast search says at least %d stone%s)."
                                  : "You'll lose... %d/%d (exact search says at least %d stone%s).",
                  engine, person, difference, suffix);
  else
    std::snprintf(text, sizeof text,
                  context.wldDone ? "You may win! %d/%d (perhaps by %d stone%s)."
                                  : "You may win! %d/%d (with at most %d stone%s).",
                  engine, person, difference, suffix);
  return KVStrdup(text);
}
