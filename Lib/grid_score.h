// Counts and scores of a position by kind, for the colour: the rules' counts,
// the final scores, the evaluation and the last think's score. It sits above
// the evaluation, so the rules themselves never call it.
#pragma once
#include "context.h"
#include "grid.h"

enum ScoreKind : int {
  STONES = 0,
  MOBILITY = 1,
  FRONTIER = 2,
  FINAL_STONES = 3,
  STONE_DIFF = 4,
  EVALUATION = 5,
  LAST_SCORE = 6,
};

// The count or score of the kind; 0 for an unknown kind, for a colour other
// than BLACK or WHITE with the counts, and for the last two kinds without a
// context. The evaluation works on the Grid as it is and writes nothing.
float KVGridScore(const Grid& grid, int colour, int kind, const ThinkContext* context);
