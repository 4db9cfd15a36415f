#include "clock.h"

#include <algorithm>
#include <chrono>

namespace {

// Each depth costs a few times the one before.
constexpr int64_t kGrowth = 4;

}  // namespace

SessionMove SessionThinkTimed(GameSession& session, const ThinkClock& clock, int maxDepth, ClockReport report,
                              uintptr_t reportData, const std::atomic<bool>* stop) {
  if (SessionOver(session)) return {PASS, 0.0f, 0.0, false};
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Limits limits = SessionLimits(session);
  limits.stop = stop;
  auto tell = [&](const Result& depth) {
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (report != nullptr) report(depth.depth, SessionMoveOf(depth), elapsedMs, reportData);
    return elapsedMs;
  };
  if (session.clockSearch == SearchKind::Timed) {
    limits.kind = SearchKind::Timed;
    limits.depth = std::clamp(maxDepth, 1, kTimedMaxDepth);
    limits.clock = clock;
    limits.timed = session.timedUse;
    return SessionKeepThink(session, session.engine->Deepen(session.grid, limits, [&](const Result& depth) {
      tell(depth);
      return true;
    }));
  }
  // The fixed search, with the plain share of the clock.
  const ThinkBudget budget = KVClockBudget(session.grid, clock, false);
  limits.depth = std::clamp(maxDepth, 1, KV_MAX_DEPTH);
  limits.deadline = start + std::chrono::milliseconds(budget.limitMs);
  // The searched depths before a solve aim at a quarter of the target.
  const int64_t target = SolverAnswers(session.grid, limits) ? budget.targetMs / 4 : budget.targetMs;
  auto onDepth = [&](const Result& depth) {
    // The next depth starts when it is expected to end within the target.
    return tell(depth) + static_cast<int64_t>(depth.ms) * kGrowth <= target;
  };
  return SessionKeepThink(session, session.engine->Deepen(session.grid, limits, onDepth, &session.record));
}

SessionMove SessionThinkUnclocked(GameSession& session, ClockReport report, uintptr_t reportData,
                                  const std::atomic<bool>* stop) {
  if (session.moveMs <= 0) {
    Limits limits = SessionLimits(session);
    limits.stop = stop;
    return SessionThink(session, limits);
  }
  // One move to go: the whole time less its reserve is the move's.
  return SessionThinkTimed(session, {session.moveMs, 1}, kTimedMaxDepth, report, reportData, stop);
}
