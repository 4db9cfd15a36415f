// A player's per-ply evaluation weights, read from a "Brain v1.3" text file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "errors.h"

// The version line the brain file's header holds.
inline constexpr const char* kBrainVersion = "Brain v1.3";

struct Brain {
  int32_t Id;
  char* Name;
  char* Comment;
  int32_t NeuronNb;
  float mobility[60];
  float mobilityGC[60];
  float stone[60];
  float stoneGC[60];
  float frontier[60];
  float frontierGC[60];
  float parity[60];
  float edge8p2[60];
  float corner11[60];
};

inline constexpr int KV_BRAIN_TEXT_SIZE = 8192;  // bytes of a brain file that are read

// The nine kinds in file order of the record, as spelled in brain files.
inline constexpr const char* kBrainKinds[9] = {"mobility",   "mobilityGC", "stone",   "stoneGC", "frontier",
                                               "frontierGC", "parity",     "edge8p2", "corner11"};

// A null name or "none" loads nothing and returns 0. Failures are reported
// (source "Lib/Kvio") and returned; the brain keeps what was read before.
ErrorCode KVLoadBrain(const char* name, const char* path, Brain& brain);
// Reads at most the first 8192 bytes of the stream and parses them.
ErrorCode KVReadBrain(FILE* stream, Brain& brain);
// Parses [*cursor, end); the text must be terminated at `end`.
ErrorCode KVParseBrain(const char** cursor, const char* end, Brain& brain);
ErrorCode KVParseNeuron(const char** cursor, const char* end, Brain& brain);
// The kind's 60 weights, or null for a name that is not one of the nine.
float* KVBrainSlot(Brain& brain, const char* kind);
// Completes the values of the flagged plies over all 60 plies.
void KVSpreadPerPly(float values[60], const uint8_t flags[60]);
// Frees the brain's strings and clears it (for tools and tests; the program never does).
void KVFreeBrain(Brain& brain);
