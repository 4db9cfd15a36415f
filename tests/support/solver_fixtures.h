// Helpers for the endgame solver tests: random late positions, an independent
// brute-force solver on the Grid's squares, and the forum test positions.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grid.h"

// A position reached by random legal moves from the start with `empties` empty
// squares and a side to move; the generator decides the game.
Grid RandomLatePosition(std::mt19937& rng, int empties);

// The exact final margin for the side to move, empties counted for the winner,
// by a plain alpha-beta over the squares (no solver code involved).
int OracleScore(const Grid& grid);

// The solver board's 46 line and region values of a position, by walking each
// line and region over the squares (digits 0 White, 1 empty, 2 Black).
std::array<int32_t, 46> SolverValuesByWalk(const Grid& grid);

// Path of a file of the forum endgame positions kept with the tests. Inline: the
// test programs define OTHELLO_SOURCE_DIR.
#ifdef OTHELLO_SOURCE_DIR
inline std::string FfoPath(const char* name) { return std::string(OTHELLO_SOURCE_DIR) + "/tests/data/" + name; }
#endif
