// Time management for play under a clock: how much of the time left one move
// may use. A reserve is kept back for the controller's and the pipes' delays;
// the rest is shared over the side's moves still to come, each weighted by
// how much a think at its ply is worth (the middle game most, the plies the
// endgame solver plays least), or over the period's moves in byo-yomi. A move
// aims at its target and is stopped at its limit; the endgame solve may take
// its own allowance, since a solved position makes the moves after it cheap.
#pragma once
#include <cstdint>

#include "grid.h"

struct ThinkClock {
  int64_t leftMs;     // main time left, or the byo-yomi period's time once in byo-yomi
  int32_t movesToGo;  // moves the left time must last; 0 = the rest of the game
};

struct ThinkBudget {
  int64_t targetMs;  // what the think aims at
  int64_t limitMs;   // the most it may take
  int64_t solveMs;   // the most an endgame solve may take
};

// With `weighted` false every move to come counts the same (the plain share).
ThinkBudget KVClockBudget(const Grid& grid, const ThinkClock& clock, bool weighted = true);
