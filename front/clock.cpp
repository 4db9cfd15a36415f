/*
 * Runs a think under a time limit for a game session and records the result there. The session
 * holds the timed player through a shared pointer, so the one made for the first think serves
 * later ones too. Progress goes through a relay that turns the engine's timed report into the
 * front end's depth report.
 */
#include "clock.h"

#include <algorithm>

namespace {

// The transposition table of a front end's timed think.
constexpr size_t kTableBytes = size_t{32} << 20;

struct Relay {
  DepthReport report;
  uintptr_t data;
};

// `data` points to a local of SessionThinkTimed, so it is valid only while that call runs.
void RelayDepth(const TimedMove& move, uintptr_t data) {
  const Relay& relay = *reinterpret_cast<const Relay*>(data);
  relay.report(move.depth, {move.move, move.score}, move.ms, relay.data);
}

}  // namespace

TimedPlayer& SessionTimedPlayer(GameSession& session) {
  if (session.timed == nullptr) {
    session.timed = std::make_shared<TimedPlayer>();
    KVTimedPlayerInit(*session.timed, kTableBytes);
    session.timed->cut = session.cut;
    if (session.useGameLib) session.timed->book = KVBookTree(session.gameLib);
  }
  // Copied on every call; the cut and the book are taken only when the player is made.
  session.timed->use = session.timedUse;
  return *session.timed;
}

SessionMove SessionThinkTimed(GameSession& session, const ThinkClock& clock, int maxDepth, DepthReport report,
                              uintptr_t reportData) {
  if (SessionOver(session)) return {SESSION_PASS, 0.0f};
  Relay relay{report, reportData};
  const TimedMove move = KVClockThink(SessionTimedPlayer(session), session.grid, session.context, clock,
                                      std::clamp(maxDepth, 1, kTimedMaxDepth), report != nullptr ? RelayDepth : nullptr,
                                      reinterpret_cast<uintptr_t>(&relay));
  // At 64 or above there is no square to record: the session's last think stays as it was.
  if (move.move < 64) {
    session.lastMove = move.move;
    session.lastColour = session.grid.turn;
    session.thought = session.pending = true;
  }
  return {move.move < 64 ? move.move : SESSION_PASS, move.score};
}

SessionMove SessionThinkUnclocked(GameSession& session, DepthReport report, uintptr_t reportData) {
  if (session.moveMs <= 0) return SessionThink(session);
  // One move to go: the whole time less its reserve is the move's.
  return SessionThinkTimed(session, {session.moveMs, 1}, kTimedMaxDepth, report, reportData);
}
