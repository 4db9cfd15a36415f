// The game session that every front end drives: the position with its history
// since a start position (play, pass, undo, set up), and the engine player with
// its think settings. The history keeps passes as well as moves, so an undo
// takes back exactly one turn; the Grid is then rebuilt by replaying the history
// from the start. The solver is process-wide: a process with several sessions
// runs their thinks one at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brain.h"
#include "context.h"
#include "errors.h"
#include "gamelib.h"
#include "grid.h"
#include "record.h"

// The square of a history entry in which the colour passed.
inline constexpr uint8_t SESSION_PASS = 65;

struct SessionTurn {
  uint8_t square;  // 0..63 or SESSION_PASS
  uint8_t colour;
};

// The think settings as KVThinkSetup takes them.
struct ThinkSettings {
  int32_t method;
  int32_t depth;
  int32_t endgamePly;
  int32_t timeAllowance;
};

struct GameSession {
  Grid start;  // the position the history starts from
  Grid grid;   // the current position
  GameRecord record;
  std::vector<SessionTurn> history;
  ThinkSettings settings;
  ThinkContext context;  // large: keep sessions static or on the heap
  Brain brain;
  GameLib gameLib;
  bool useGameLib;
  bool thought;        // the context holds the statistics of a think
  uint8_t lastMove;    // that think's answer and colour
  int32_t lastColour;
  bool pending;        // that think was of the current position
};

struct SessionMove {
  uint8_t square;  // 0..63 or SESSION_PASS
  float score;     // for the mover
};

// The compiled-in think settings, the start position, an empty history and the
// think context set up with them. The brain and game library stay as loaded.
void SessionInit(GameSession& session);
// Null when the think can run with these settings, else why not.
const char* SessionCheckSettings(const ThinkSettings& settings);
// Resets the think context and sets it up again with the session's settings.
void SessionApplySettings(GameSession& session);
// The start position and an empty history.
void SessionNewGame(GameSession& session);
// Any position as the start, with its squares and side to move (`turn`, BLACK
// or WHITE; END_OF_GAME for a finished board). The rest of the Grid is rebuilt
// from the squares, the ply counts the discs beyond four. When the side to move
// has no move but the other has, that pass is the history's first turn. Null
// when set up, else why not (and nothing changed).
const char* SessionSetUp(GameSession& session, const Grid& position);
// SessionSetUp, then the turns played from it (a set-up from a move list);
// null when all are legal, else the first one's reason, and nothing changed.
const char* SessionSetUpGame(GameSession& session, const Grid& position, std::span<const SessionTurn> turns);
// A move of the colour, or SESSION_PASS when the colour has no move. Null when
// played, else a one-line reason, and nothing changed.
const char* SessionPlay(GameSession& session, int colour, uint8_t square);
// Plays the move of the last think, recorded with its statistics; null when
// played, else why not (no think, or the position changed since).
const char* SessionPlayThought(GameSession& session);
// Takes back the last turn; false when there is none.
bool SessionUndo(GameSession& session);
bool SessionOver(const GameSession& session);
// Whether the colour has a legal move in the current position.
bool SessionHasMove(const GameSession& session, int colour);
// The engine's move for the side to move (SESSION_PASS when the game is over);
// does not play it. The poll callback may stop the think early.
SessionMove SessionThink(GameSession& session, KVPollCallback poll = nullptr, uintptr_t pollData = 0,
                         int pollMs = 0);
// The last think's move, score and statistics, then the outcome forecast once
// the endgame is solved, on a second line.
std::string SessionThinkText(GameSession& session);

// What a front end's options may override of the compiled-in start-up.
struct SessionOptions {
  const char* dataPath;
  const char* brainFile;
  const char* gameLibFile;
  ThinkSettings settings;
  int hashBytes;
};
struct SessionLoad {
  ErrorCode brain;
  ErrorCode gameLib;
  int hashBytes;  // the endgame hash table's size
};
// The compiled-in start-up.
SessionOptions SessionDefaults();
// The library init, the session's brain and game library along the data path,
// SessionInit with the options' settings, the pattern tables, and (once per
// process) the endgame hash table, halved while refused. Start-up goes on
// after a data file fails to load.
SessionLoad SessionStartUp(GameSession& session, const SessionOptions& options);
