// Selective pruning for the timed search (multi-ProbCut): per stage of the game
// and per depth, the regression of a deep search's value on a shallow one's,
// v_deep ~ slope * v_shallow + intercept with residual spread sigma, fitted by
// the trainer on self-play positions. A node of that depth whose shallow value
// makes a value beyond the window likely (more than `threshold` sigmas) is cut
// off after the shallow search alone. Stored as a "ProbCut v1.0" text file:
// the data-file header (Version, Name, Comment, StageWidth, MinDepth, MaxDepth,
// Threshold), then one line "stage depth shallow slope intercept sigma" for
// each stage and depth in that order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "errors.h"

inline constexpr const char* kProbCutVersion = "ProbCut v1.0";
// The deepest depth a file may give a regression for.
inline constexpr int kProbCutMaxDepth = 40;

struct CutPair {
  int32_t shallow;  // depth of the shallow search, below the deep one
  float slope;      // above 0
  float intercept;
  float sigma;  // at least 0
};

struct ProbCutTable {
  int32_t stageWidth;  // plies per stage: stage = ply / stageWidth
  int32_t minDepth;    // depths minDepth..maxDepth are tested
  int32_t maxDepth;
  float threshold;
  std::vector<CutPair> pairs;  // stage by stage, depth minDepth first
};

// The pair for a node at `ply` searched to `depth`; false when none applies.
// Depths beyond the deepest given take the deepest pair of their parity, its
// shallow search deepened as much.
bool KVCutPairAt(const ProbCutTable& table, int ply, int depth, CutPair& pair);

// The file `name` along the search path (null or "none": nothing loaded, 0).
// On any failure the table is left empty. Codes: 14, 15 (search, open), 16 (no
// header), 12 (another version), 33 (a header value or body line that does not
// parse, a missing or extra line), 3 (a value out of range).
ErrorCode KVLoadProbCut(const char* name, const char* path, ProbCutTable& table);
ErrorCode KVReadProbCut(FILE* stream, ProbCutTable& table);
// Parses the whole text of a file, [text, text + size).
ErrorCode KVParseProbCut(const char* text, size_t size, ProbCutTable& table);
