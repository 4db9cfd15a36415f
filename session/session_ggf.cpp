#include "session_ggf.h"

#include <vector>

const char* SessionFromGgf(GameSession& session, const GgfGame& record, size_t moves) {
  const Grid oldStart = session.start;
  const std::vector<SessionTurn> oldHistory = session.history;
  Grid position = record.start;
  if (position.turn != END_OF_GAME) position.turn = record.toMove;
  if (const char* why = SessionSetUp(session, position)) return why;
  // The set-up already holds the pass of a side to move that has no move.
  const size_t first = !session.history.empty() && !record.moves.empty() && record.moves[0].square == PASS;
  for (size_t i = first; i < record.moves.size() && i < moves; ++i) {
    const GgfMove& move = record.moves[i];
    if (const char* why = SessionPlay(session, move.colour, move.square)) {
      // A read record replays under the same rules, so this is not reached;
      // the old game comes back all the same.
      SessionSetUp(session, oldStart);
      for (const SessionTurn& turn : oldHistory) SessionPlay(session, turn.colour, turn.square);
      return why;
    }
  }
  return nullptr;
}

GgfGame SessionToGgf(const GameSession& session) {
  GgfGame record;
  GgfClear(record);
  record.start = session.start;
  // The start's side to move: the first turn's colour (a pass when it had no move).
  record.toMove = !session.history.empty()      ? session.history.front().colour
                  : session.start.turn == WHITE ? WHITE
                                                : BLACK;
  for (const SessionTurn& turn : session.history)
    record.moves.push_back({turn.square, turn.colour, std::nullopt, std::nullopt});
  if (SessionOver(session)) record.result = GgfResultText(session.grid);
  return record;
}
