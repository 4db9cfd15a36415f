// Synthetic engine data for the tests: a brain with varied weights and pattern
// tables of varied bytes, wired straight into a ThinkContext so no file is read,
// and reproducible random positions.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "brain.h"
#include "context.h"
#include "patterns.h"
#include "record.h"

struct SyntheticData {
  Brain brain{};
  std::vector<int8_t> edge[3];  // three stages of the game
  std::vector<int8_t> corner[3];
};

// Weights and table bytes drawn from `seed`; every GC offset keeps its
// denominator away from 0.
void FillSynthetic(SyntheticData& data, uint32_t seed);
// KVThinkReset and KVThinkSetup, then the tables of every ply (stage by ply).
void WireContext(ThinkContext& context, SyntheticData& data, int method, int depth, int endgamePly = 46);

// Random play from the start to `ply` (retrying games that end sooner); the moves go to `record`.
Grid RandomPosition(std::mt19937& rng, int ply, GameRecord* record = nullptr);

// Legal squares of the side to move, in index order.
std::vector<uint8_t> LegalMoves(const Grid& grid);
