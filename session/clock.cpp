#include "clock.h"

#include <algorithm>
#include <chrono>

namespace {

// Each depth costs a few times the one before.
constexpr int64_t kGrowth = 4;

}  // namespace

ThinkBudget ClockBudget(const Grid& grid, const ThinkClock& clock) {
  // Kept back for the controller's and the pipes' delays.
  const int64_t reserve = std::min<int64_t>(1000, clock.leftMs / 10);
  const int64_t usable = clock.leftMs - reserve;
  if (usable <= 0) return {1, 1};
  int64_t moves = clock.movesToGo;
  if (moves <= 0) {
    // The moves of the side to move still to come, the endgame's counted as few:
    // its solve is quick.
    const int empties = 60 - grid.ply;
    moves = empties > 14 ? (empties - 14 + 1) / 2 + 3 : (empties + 1) / 2;
  }
  moves = std::max<int64_t>(moves, 1);
  const int64_t target = std::max<int64_t>(usable / moves, 1);
  return {target, std::max<int64_t>(std::min(target * 3, usable / 2), target)};
}

SessionMove SessionThinkTimed(GameSession& session, const ThinkBudget& budget, int maxDepth, ClockReport report,
                              uintptr_t reportData, const std::atomic<bool>* stop) {
  if (SessionOver(session)) return {PASS, 0.0f, 0.0, false};
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Limits limits = SessionLimits(session);
  limits.depth = std::clamp(maxDepth, 1, KV_MAX_DEPTH);
  limits.deadline = start + std::chrono::milliseconds(budget.limitMs);
  limits.stop = stop;
  // The searched depths before a solve aim at a quarter of the target.
  const int64_t target = SolverAnswers(session.grid, limits) ? budget.targetMs / 4 : budget.targetMs;
  auto onDepth = [&](const Result& depth) {
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (report != nullptr) {
      const bool solved = depth.kind == ResultKind::SolvedExact || depth.kind == ResultKind::SolvedWinLossDraw;
      report(depth.depth, {depth.move, depth.score, depth.value, solved}, elapsedMs, reportData);
    }
    // The next depth starts when it is expected to end within the target.
    return elapsedMs + static_cast<int64_t>(depth.ms) * kGrowth <= target;
  };
  return SessionKeepThink(session, session.engine->Deepen(session.grid, limits, onDepth, &session.record));
}
