// The static evaluation at every leaf of the searches, from Black's side.
#pragma once
#include "context.h"

// A finished game scores its final margin on the solved scale; any other
// position combines the brain's weights for its ply with the pattern tables
// for its ply. The pattern indices are computed aside: the Grid is only read.
double KVEvaluate(const Grid& grid, const ThinkContext& context);
// The same for a position a search only evaluates; equal to KVEvaluate of the
// Grid that KVDoMove would have made.
double KVEvaluateLeaf(const Leaf& leaf, const ThinkContext& context);
