// The static evaluation at every leaf of the searches, from Black's side.
#pragma once
#include "context.h"

// A finished game scores from the loser's disc count alone; any other position
// combines the brain's weights for its ply with the pattern tables for its ply.
// Writes the Grid's pattern indices.
double KVEvaluate(Grid& grid, const ThinkContext& context);
// The same for a position a search only evaluates; equal to KVEvaluate of the
// Grid that KVDoMove would have made.
double KVEvaluateLeaf(const Leaf& leaf, const ThinkContext& context);
