// Random openings for self-play: a few random plies from the start, kept only
// when no earlier opening reached the same position or one of its images under
// the eight symmetries of the board.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grid.h"

// A key that is the same for a position and its seven images (side to move included).
struct PositionKey {
  uint64_t low, high;
  auto operator<=>(const PositionKey&) const = default;
};
PositionKey CanonicalKey(const Grid& grid);

// `count` openings of `plies` random moves each, distinct up to symmetry, from
// the seed; fewer when the positions of that length run out.
std::vector<std::vector<uint8_t>> RandomOpenings(int count, int plies, uint64_t seed);

// One opening per line in move notation ("F5D6C3"); false on failure.
bool WriteOpenings(const std::string& path, const std::vector<std::vector<uint8_t>>& openings);
// Every line must be legal moves from the start that leave the game going (an
// empty line is the start position); the error names the line and the reason.
std::string ParseOpenings(const std::string& text, std::vector<std::vector<uint8_t>>& openings);
// The same from a file, the error prefixed with its name.
std::string ReadOpenings(const std::string& path, std::vector<std::vector<uint8_t>>& openings);
