#include "clock.h"

#include <algorithm>

#include "Kvchrono.h"
#include "grid.h"

namespace {

// Each depth costs a few times the one before.
constexpr int64_t kGrowth = 4;
// The solver's square lists end at 39 empty squares.
constexpr int kMaxSolverEmpties = 39;

struct Deadline {
  Chrono chrono;
  int64_t limitMs;
};

int PastDeadline(const Grid&, ThinkContext&, uintptr_t data) {
  const Deadline& deadline = *reinterpret_cast<const Deadline*>(data);
  return KVChronoElapsed(deadline.chrono) > deadline.limitMs ? 1 : 0;
}

// Depths 1, 2, ... up to `maxDepth` while the next is expected to end within the
// target; `found` is false when not even depth 1 finished.
SessionMove Deepen(GameSession& session, Deadline& deadline, int64_t targetMs, int maxDepth, DepthReport report,
                   uintptr_t reportData, bool& found) {
  ThinkContext& context = session.context;
  SessionMove best{SESSION_PASS, 0.0f};
  found = false;
  int64_t last = 0;
  for (int depth = 1; depth <= maxDepth; ++depth) {
    const int64_t before = KVChronoElapsed(deadline.chrono);
    if (found && before + last * kGrowth > targetMs) break;
    context.depth = depth;
    context.stop = 0;  // a forced move runs no search that would clear it
    const SessionMove move = SessionThink(session, PastDeadline, reinterpret_cast<uintptr_t>(&deadline), 10);
    if (context.stop) break;  // the clock stopped this depth: it counts for nothing
    best = move;
    found = true;
    const int64_t after = KVChronoElapsed(deadline.chrono);
    last = after - before;
    if (report != nullptr) report(depth, move, after, reportData);
    // A forced move or a solved position does not get better with depth.
    if (session.grid.mobility[session.grid.turn] <= 1 || context.exactDone) break;
  }
  return best;
}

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

SessionMove SessionThinkTimed(GameSession& session, const ThinkBudget& budget, int maxDepth, DepthReport report,
                              uintptr_t reportData) {
  if (SessionOver(session)) return {SESSION_PASS, 0.0f};
  ThinkContext& context = session.context;
  // Only our deadline stops the think: the context's own budget is switched off.
  const int32_t saved[5] = {context.depth, context.exactPly, context.wldPly, context.timeTotal, context.timeLeft};
  context.timeTotal = 0;
  context.timeLeft = 0;
  Deadline deadline{};
  KVChronoStart(deadline.chrono, 1);
  deadline.limitMs = budget.limitMs;
  maxDepth = std::clamp(maxDepth, 1, kClockMaxDepth);

  SessionMove move{SESSION_PASS, 0.0f};
  bool found = false;
  const Grid& grid = session.grid;
  if (grid.ply >= context.exactPly && 60 - grid.ply <= kMaxSolverEmpties) {
    // A quick search first, with the solver held back, for a solve the clock stops.
    context.exactPly = context.wldPly = 61;
    const SessionMove quick = Deepen(session, deadline, budget.targetMs / 4, std::min(maxDepth, 8), report, reportData,
                                     found);
    context.exactPly = saved[1];
    context.wldPly = saved[2];
    context.depth = saved[0];
    context.stop = 0;
    move = SessionThink(session, PastDeadline, reinterpret_cast<uintptr_t>(&deadline), 10);
    if (context.stop && found) {
      move = quick;
    } else if (report != nullptr) {
      report(60 - grid.ply, move, KVChronoElapsed(deadline.chrono), reportData);
    }
  } else {
    move = Deepen(session, deadline, budget.targetMs, maxDepth, report, reportData, found);
    if (!found) {
      // Not even depth 1 within the limit (it cannot be stopped, so never seen).
      context.depth = 1;
      move = SessionThink(session);
    }
  }
  if (move.square != SESSION_PASS) {
    session.lastMove = move.square;
    session.lastColour = session.grid.turn;
    session.thought = session.pending = true;
  }
  context.depth = saved[0];
  context.timeTotal = saved[3];
  context.timeLeft = saved[4];
  return move;
}
