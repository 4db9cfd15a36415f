// The game session that every program drives: the position with its history
// since a start position (play, pass, undo, set up) and the game record, and
// the engine player with its think settings. The history keeps passes as well
// as moves, so an undo takes back exactly one turn; the Grid is then rebuilt
// by replaying the history from the start. The engine player thinks through
// the engine's door on the process-wide solver state, so a process with
// several sessions runs their thinks one at a time; the console program plays
// its own players and keeps none here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "errors.h"
#include "grid.h"
#include "record.h"

struct SessionTurn {
  uint8_t square;  // 0..63 or PASS
  uint8_t colour;
};

struct GameSession {
  Grid start;  // the position the history starts from
  Grid grid;   // the current position
  GameRecord record;
  std::vector<SessionTurn> history;
  ThinkSettings settings;
  std::unique_ptr<Engine> engine;  // the engine player (SessionInit)
  bool thought = false;            // the engine holds the statistics of a think
  Result last;                     // that think
  int32_t lastColour = BLACK;
  bool pending = false;  // that think was of the current position
  // The think under a clock (session/clock.h): which search it runs, the
  // elements of a timed one, and the time of a think without a controller's
  // clock (0: the settings' depth).
  SearchKind clockSearch = SearchKind::Timed;
  TimedElements timedUse;
  int64_t moveMs = 0;
};

// The move of a think, its score for the mover and that score in discs.
struct SessionMove {
  uint8_t square;  // 0..63 or PASS
  float score;
  double value;
  bool solved;         // the score is the solver's, or the game's end
  bool bound = false;  // solved by the win/loss/draw solve: the winner known, the value a bound
};

// The compiled-in think settings, the start position, an empty history and an
// engine player set up with them, thinking with copies of the brain and game
// library (none: a brain of zeros, no library).
// The engine's timed think prunes with a copy of `cut` (none: it does not)
// and makes its table of `timedTableBytes` at its first think.
void SessionInit(GameSession& session, const Brain* brain = nullptr, const GameLib* gameLib = nullptr,
                 const ProbCutTable* cut = nullptr, size_t timedTableBytes = KV_TIMED_TABLE_BYTES);
// Null when the think can run with these settings, else why not.
const char* SessionCheckSettings(const ThinkSettings& settings);
// Sets the engine player up again with the session's settings.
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
// A move of the colour, or PASS when the colour has no move. Null when played,
// else a one-line reason, and nothing changed. An engine's move is recorded
// with the statistics of its last think, a person's without.
const char* SessionPlay(GameSession& session, int colour, uint8_t square, const Engine* thinker = nullptr);
// Plays the move of the last think, recorded with its statistics; null when
// played, else why not (no think, or the position changed since).
const char* SessionPlayThought(GameSession& session);
// Takes back the last turn; false when there is none.
bool SessionUndo(GameSession& session);
bool SessionOver(const GameSession& session);
// Whether the colour has a legal move in the current position.
bool SessionHasMove(const GameSession& session, int colour);
// The session's limits: its settings' depth and endgame ply.
Limits SessionLimits(const GameSession& session);
// The engine's move for the side to move within the limits (PASS when the
// game is over); does not play it.
SessionMove SessionThink(GameSession& session, const Limits& limits);
SessionMove SessionThink(GameSession& session);
// A think's move as the session reports it.
SessionMove SessionMoveOf(const Result& result);
// Keeps a think the caller ran on the session's engine as its last think.
SessionMove SessionKeepThink(GameSession& session, const Result& result);
// The last think's move, score and statistics, then the outcome forecast once
// the endgame is solved, on a second line.
std::string SessionThinkText(const GameSession& session);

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
  ErrorCode cut;
  int hashBytes;  // the endgame hash table's size
};
// The compiled-in start-up.
SessionOptions SessionDefaults();
// The library init, the brain, game library and timed search's pruning along
// the data path, SessionInit with them and the options' settings, the pattern
// tables, and (once per process) the endgame hash table, halved while refused.
// Start-up goes on after a data file fails to load.
SessionLoad SessionStartUp(GameSession& session, const SessionOptions& options);
