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
};

// The move of a think, its score for the mover and that score in discs.
struct SessionMove {
  uint8_t square;  // 0..63 or PASS
  float score;
  double value;
  bool solved;  // the score is the solver's, or the game's end
};

// The compiled-in think settings, the start position, an empty history and an
// engine player set up with them, thinking with copies of the brain and game
// library (none: a brain of zeros, no library).
void SessionInit(GameSession& session, const Brain* brain = nullptr, const GameLib* gameLib = nullptr);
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
  int hashBytes;  // the endgame hash table's size
};
// The compiled-in start-up.
SessionOptions SessionDefaults();
// The library init, the brain and game library along the data path,
// SessionInit with them and the options' settings, the pattern tables, and
// (once per process) the endgame hash table, halved while refused. Start-up
// goes on after a data file fails to load.
SessionLoad SessionStartUp(GameSession& session, const SessionOptions& options);
