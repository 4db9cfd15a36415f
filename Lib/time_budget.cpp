#include "time_budget.h"

#include <algorithm>

namespace {

// What a think at the ply is worth, against the other moves of the side: the
// opening is short of choices that matter, the middle game decides most games,
// and from about 20 empties on the solver plays, its first solves the dearest.
// The time the plies from 48 on are given but do not need (a solve has
// finished by then) is left for the first solves: weights that gave the
// middle game twice the time and those plies next to nothing scored 47.5 %
// against these over 40 one-minute games.
double plyWeight(int ply) {
  if (ply < 12) return 0.7;
  if (ply < 20) return 1.0;
  if (ply < 40) return 1.4;
  if (ply < 48) return 0.8;
  return 0.25;
}

}  // namespace

ThinkBudget KVClockBudget(const Grid& grid, const ThinkClock& clock, bool weighted) {
  // Kept back for the controller's and the pipes' delays.
  const int64_t reserve = std::min<int64_t>(1000, clock.leftMs / 10);
  const int64_t usable = clock.leftMs - reserve;
  if (usable <= 0) return {1, 1, 1};
  int64_t target = 0;
  if (clock.movesToGo > 0) {
    target = usable / clock.movesToGo;
  } else if (weighted) {
    double total = 0;
    for (int ply = grid.ply; ply < 60; ply += 2) total += plyWeight(ply);
    target = total > 0 ? static_cast<int64_t>(static_cast<double>(usable) * plyWeight(grid.ply) / total) : usable;
  } else {
    // The moves of the side to move still to come, the endgame's counted as few.
    const int empties = 60 - grid.ply;
    target = usable / std::max(1, empties > 14 ? (empties - 14 + 1) / 2 + 3 : (empties + 1) / 2);
  }
  target = std::max<int64_t>(target, 1);
  const int64_t limit = std::max<int64_t>(std::min(target * 3, usable / 2), target);
  // A solve may take a quarter of what is left: once it finishes, the moves
  // after it cost little, but one stopped at its limit spent that for nothing.
  return {target, limit, std::max<int64_t>(usable / 4, 1)};
}
