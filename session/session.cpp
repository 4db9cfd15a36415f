/*
 * Keeps one game together with the engine that plays in it: the start, the current grid, the turns
 * made and the record the engine reads. StartOf judges a position to set up and Refusal a single
 * move, each before anything changes, and both answer null or a reason in static text. A finished
 * think is stored by SessionKeepThink as pending, and SessionPlayThought can play it until a turn,
 * an undo, new settings or another game clears that mark. Undo replays the history from the start,
 * so these two have to lead to the current grid. Thinking needs SessionInit or SessionStartUp
 * first, which make the engine.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "display.h"
#include "errors.h"
#include "notation.h"
#include "report.h"
#include "startup.h"

namespace {

// Reasons by colour, so a refusal can be a plain string.
constexpr const char* kHasMove[2] = {"illegal move: Black has a legal move", "illegal move: White has a legal move"};
constexpr const char* kToMove[2] = {"illegal move: Black is to move", "illegal move: White is to move"};

// A pass clears the pending think as well, although it leaves the grid as it is.
void Push(GameSession& session, uint8_t square, int colour) {
  session.history.push_back({square, static_cast<uint8_t>(colour)});
  session.pending = false;
}

// The start position's pieces as the Grid's own routines make them, so the
// masks, counts and adjacency agree with the squares.
Grid Rebuilt(const Grid& position) {
  Grid grid;
  KVGridClear(grid);
  for (uint8_t s = 0; s < 64; ++s)
    if (position.squares[s] != EMPTY) KVGridPut(grid, s, position.squares[s]);
  // StartOf calls this only after it found the four centre squares filled, so the count is at
  // least 4 and cannot wrap: 10 discs give ply 6. The turn is left for StartOf to set.
  grid.ply = static_cast<uint8_t>(grid.stones[BLACK] + grid.stones[WHITE] - 4);
  return grid;
}

// The start a set-up position gives: the rebuilt Grid with the side to move
// that has a move, and whether the side given passes first. Null, or why the
// position is refused.
const char* StartOf(const Grid& position, Grid& grid, bool& passed) {
  for (const uint8_t square : position.squares)
    if (square != BLACK && square != WHITE && square != EMPTY) return "not a position: a square holds no colour";
  // The engine's move lists leave the four centre squares out.
  for (const uint8_t centre : {27, 28, 35, 36})
    if (position.squares[centre] == EMPTY) return "not a position: a centre square is empty";
  const int side = position.turn;
  if (side != BLACK && side != WHITE && side != END_OF_GAME) return "not a position: no side to move";
  // The squares have been checked by now, so only real colours are put on the new grid.
  grid = Rebuilt(position);
  const bool moves[2] = {grid.mobility[BLACK] > 0, grid.mobility[WHITE] > 0};
  if (side == END_OF_GAME && (moves[BLACK] || moves[WHITE])) return "not a position: the game is not over";
  passed = false;
  // A side of END_OF_GAME gets here only when neither colour can move, so this branch takes it and
  // moves[side] below is indexed by a colour.
  if (!moves[BLACK] && !moves[WHITE]) {
    grid.turn = END_OF_GAME;
  } else if (moves[side]) {
    grid.turn = side;
  } else {
    grid.turn = 1 - side;
    // SessionSetUp puts this pass at the head of the history. When neither side can move, no pass
    // is noted.
    passed = true;
  }
  return nullptr;
}

bool HasMove(const Grid& grid, int colour) {
  return grid.turn != END_OF_GAME && (colour == BLACK || colour == WHITE) && grid.mobility[colour] > 0;
}

// Null when the colour may play the square (or pass) in the position, else why not.
const char* Refusal(const Grid& grid, int colour, uint8_t square) {
  if (colour != BLACK && colour != WHITE) return "not a colour";
  // The grid's turn already skips a side without a move, so a pass is judged by the colour's moves
  // and not by whose turn it is.
  if (square == PASS) return HasMove(grid, colour) ? kHasMove[colour] : nullptr;
  if (square >= 64) return "not a move";
  if (grid.turn == END_OF_GAME) return "illegal move: the game is over";
  // The end of the game was ruled out above, so the turn is a colour and can index the reasons.
  if (colour != grid.turn) return kToMove[grid.turn];
  if (!KVIsLegal(grid, colour, square)) return "illegal move";
  return nullptr;
}

}  // namespace

void SessionInit(GameSession& session, const Brain* brain, const GameLib* gameLib, const ProbCutTable* cut,
                 size_t timedTableBytes) {
  // The engine is built from these settings below, so they have to be set first.
  session.settings = SessionDefaults().settings;
  EngineSetup setup{session.settings, brain, gameLib, 0};
  setup.cut = cut;
  setup.timedTableBytes = timedTableBytes;
  session.engine = std::make_unique<Engine>(setup);
  session.thought = false;
  session.pending = false;
  session.last = Result{};
  SessionNewGame(session);
}

const char* SessionCheckSettings(const ThinkSettings& settings) {
  if (!KVIsSearchMethod(settings.method)) return "no such search method";
  // Static because the caller gets a pointer into this string, which has to outlive the call.
  static const std::string depthRange = "depth must be 1 to " + std::to_string(KV_MAX_DEPTH);
  if (settings.depth < 1 || settings.depth > KV_MAX_DEPTH) return depthRange.c_str();
  if (settings.endgamePly < 0 || settings.endgamePly > 60) return "endgame ply must be 0 to 60";
  return nullptr;
}

// Changes to session.settings reach the engine's configuration through this call. It does not
// check them; SessionCheckSettings does that. A think made under the old settings is dropped.
void SessionApplySettings(GameSession& session) {
  session.engine->Configure(session.settings);
  session.thought = false;
  session.pending = false;
}

// Unlike SessionSetUp, this leaves the engine and the `thought` flag alone and only takes back the
// pending mark.
void SessionNewGame(GameSession& session) {
  KVGridStart(session.start);
  session.grid = session.start;
  KVRecordClear(session.record);
  session.history.clear();
  session.pending = false;
}

const char* SessionSetUp(GameSession& session, const Grid& position) {
  Grid grid;
  bool passed = false;
  // A refusal returns before the session is touched.
  if (const char* why = StartOf(position, grid, passed)) return why;
  session.start = grid;
  session.grid = grid;
  KVRecordClear(session.record);
  session.history.clear();
  // The grid already has the other side to move, so the pass only goes into the history, under the
  // colour the position named.
  if (passed) Push(session, PASS, position.turn);
  // Another game: the time account and statistics start again.
  if (session.engine != nullptr) session.engine->NewGame();
  session.thought = false;
  session.pending = false;
  return nullptr;
}

const char* SessionSetUpGame(GameSession& session, const Grid& position, std::span<const SessionTurn> turns) {
  Grid grid;
  bool passed = false;
  if (const char* why = StartOf(position, grid, passed)) return why;
  // First run, on a local grid: a bad turn anywhere in the list is refused while the session still
  // holds its old game. A pass that the position itself calls for needs no entry in `turns`, since
  // SessionSetUp adds it.
  for (const SessionTurn& turn : turns) {
    if (const char* why = Refusal(grid, turn.colour, turn.square)) return why;
    if (turn.square != PASS) KVPlay(grid, turn.colour, turn.square);
  }
  SessionSetUp(session, position);
  // Second run, on the session, which fills the record and the history. The answers are not looked
  // at because the same turns were accepted from the same position above.
  for (const SessionTurn& turn : turns) SessionPlay(session, turn.colour, turn.square);
  return nullptr;
}

bool SessionOver(const GameSession& session) { return session.grid.turn == END_OF_GAME; }

bool SessionHasMove(const GameSession& session, int colour) { return HasMove(session.grid, colour); }

const char* SessionPlay(GameSession& session, int colour, uint8_t square, const Engine* thinker) {
  if (const char* why = Refusal(session.grid, colour, square)) return why;
  if (square == PASS) {
    // A pass goes into the history alone; neither the grid nor the record changes.
    Push(session, PASS, colour);
    return nullptr;
  }
  // The record takes the ply before the move, so it has to be written before KVPlay. With a
  // thinker the move is recorded with that engine's context, otherwise as a human's.
  if (thinker != nullptr)
    KVRecordEngine(session.record, session.grid.ply, square, colour, thinker->Context());
  else
    KVRecordHuman(session.record, session.grid.ply, square, colour, 0, nullptr);
  KVPlay(session.grid, colour, square);
  Push(session, square, colour);
  return nullptr;
}

const char* SessionPlayThought(GameSession& session) {
  if (!session.thought || !session.pending) return "no think of this position";
  const int colour = session.lastColour;
  const uint8_t square = session.last.move;
  // The stored move is tested against the present grid once more. Passing the engine on below
  // makes the record show it as the engine's move.
  if (colour != session.grid.turn || !KVIsLegal(session.grid, colour, square)) return "illegal move";
  return SessionPlay(session, colour, square, session.engine.get());
}

bool SessionUndo(GameSession& session) {
  if (session.history.empty()) return false;
  const SessionTurn undone = session.history.back();
  session.history.pop_back();
  session.pending = false;
  // A pass changed neither grid nor record, so taking it off the history is enough.
  if (undone.square == PASS) return true;
  // Moves are not taken back one by one: after five moves, an undo plays the first four again from
  // the start.
  session.grid = session.start;
  for (const SessionTurn& turn : session.history)
    if (turn.square != PASS && KVPlay(session.grid, turn.colour, turn.square) != KV_OK)
      KVFatal(1, "the game history does not replay\n");
  // The replayed grid stands at the ply the undone move was recorded with, so that entry is the
  // one to clear. Undoing the move of ply 5 sets lastPly to 4; at ply 0 it stays 0.
  const int ply = session.grid.ply;
  std::memset(&session.record.moves[ply], 0, sizeof session.record.moves[ply]);
  session.record.lastPly = ply > 0 ? ply - 1 : 0;
  return true;
}

Limits SessionLimits(const GameSession& session) { return SettingsLimits(session.settings); }

// Stores the result only if its move is legal now; otherwise an earlier think stays as it was. The
// caller gets the result's move either way. The range test keeps a pass away from KVIsLegal.
SessionMove SessionKeepThink(GameSession& session, const Result& result) {
  const bool legal = result.move < 64 && KVIsLegal(session.grid, session.grid.turn, result.move);
  if (legal) {
    session.thought = true;
    session.pending = true;
    session.last = result;
    // Kept because the grid's turn moves on once the move is played.
    session.lastColour = session.grid.turn;
  }
  return SessionMoveOf(result);
}

// A result counts as solved by its kind or by a score that KVIsSolvedScore accepts. A stopped
// search claims neither a solve nor a win/loss/draw one.
SessionMove SessionMoveOf(const Result& result) {
  const bool wld = result.kind == ResultKind::SolvedWinLossDraw;
  const bool solved = result.kind == ResultKind::SolvedExact || wld || KVIsSolvedScore(result.score);
  return {result.move, result.score, result.value, solved && !result.stopped, wld && !result.stopped};
}

SessionMove SessionThink(GameSession& session, const Limits& limits) {
  // A finished game gets a pass without asking the engine, and the stored think stays.
  if (SessionOver(session)) return {PASS, 0.0f, 0.0, false};
  return SessionKeepThink(session, session.engine->Think(session.grid, limits, &session.record));
}

SessionMove SessionThink(GameSession& session) { return SessionThink(session, SessionLimits(session)); }

std::string SessionThinkText(const GameSession& session) {
  int depth = 0, leaf = 0, node = 0, elapsed = 0;
  const ThinkContext& context = session.engine->Context();
  // The forecast may be null; otherwise it belongs to this function, which frees it with KVFree
  // after copying it.
  char* forecast = KVThinkReport(session.grid, context, &depth, &leaf, &node, &elapsed);
  // The rates are over the think's measured time, not its count of at least 100 ms.
  const double seconds = std::max(session.last.ms, 0.001) * 0.001;
  char square[3];
  char figures[256];
  std::snprintf(figures, sizeof figures,
                "move %s colour %s score %.2f depth-index %d nodes %d leaves %d elapsed %d ms measured %.2f ms "
                "%.0f g/s %.0f l/s",
                KVSquareText(session.last.move, square), KVColourName(session.lastColour),
                static_cast<double>(context.score), depth, node, leaf, elapsed, session.last.ms, node / seconds,
                leaf / seconds);
  std::string text = figures;
  if (forecast != nullptr) {
    text.append("\n").append(forecast);
    KVFree(forecast);
  }
  return text;
}

SessionOptions SessionDefaults() {
  return {kDefaultDataPath,
          kDefaultBrainFile,
          kDefaultGameLibFile,
          {kDefaultMethod, kDefaultDepth, kDefaultEndgamePly, kDefaultTimeAllowance},
          kDefaultHashBytes};
}

SessionLoad SessionStartUp(GameSession& session, const SessionOptions& options) {
  static int hashBytes = 0;  // the solver is process-wide: one table for every session
  StartLibrary();
  SessionLoad load{};
  // Engines think with copies that share the loaded records' strings and
  // blocks, so those live as long as the process, as loaded data does.
  struct Loaded {
    Brain brain{};
    GameLib gameLib{};
    ProbCutTable cut{};
  };
  static std::vector<Loaded*>* const loaded = new std::vector<Loaded*>;
  // Each call gets records of its own, which are not freed; the static list keeps them reachable.
  Loaded& data = *loaded->emplace_back(new Loaded);
  load.gameLib = StartLoadGameLib(options.gameLibFile, options.dataPath, data.gameLib);
  load.brain = StartLoadBrain(options.brainFile, options.dataPath, data.brain);
  load.cut = StartLoadProbCut(kDefaultProbCutFile, options.dataPath, data.cut);
  SessionInit(session, &data.brain, &data.gameLib, &data.cut);
  // SessionInit starts with the default settings, so the caller's are put in afterwards and passed
  // to the engine.
  session.settings = options.settings;
  SessionApplySettings(session);
  StartLoadPatterns(*session.engine);
  // The first call that gets a table decides its size; later calls report that size whatever their
  // options ask for. After a size of 0 the next call tries again.
  if (hashBytes == 0) hashBytes = SizeEndgameHash(*session.engine, options.hashBytes);
  load.hashBytes = hashBytes;
  return load;
}
