#include "web_api.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "ggf.h"
#include "notation.h"
#include "session_ggf.h"
#include "sha256.h"
#include "web_ids.h"
#include "web_levels.h"

using nlohmann::json;

namespace {

constexpr std::string_view kJson = "application/json";

// A reason may quote the request, whose bytes need not be UTF-8: those are replaced.
WebAnswer Answer(int status, const json& body) {
  return {status, std::string(kJson), body.dump(-1, ' ', false, json::error_handler_t::replace)};
}
WebAnswer Refuse(int status, std::string_view why) { return Answer(status, json{{"error", why}}); }

std::string SquareName(uint8_t square) { return WebSquareName(square); }

// A square in either case, or NO_SQUARE.
uint8_t ParseSquare(std::string_view text) {
  if (text.size() != 2) return NO_SQUARE;
  const char column = static_cast<char>(text[0] | 0x20);
  if (column < 'a' || column > 'h' || text[1] < '1' || text[1] > '8') return NO_SQUARE;
  return static_cast<uint8_t>((text[1] - '1') * 8 + (column - 'a'));
}

const char* ColourWord(int colour) { return colour == BLACK ? "black" : "white"; }

bool IsSide(std::string_view side) { return side == "black" || side == "white" || side == "both" || side == "none"; }

// Whether a person plays this colour in the game.
bool PersonPlays(const WebGame& game, int colour) { return game.side == "both" || game.side == ColourWord(colour); }

bool Over(const WebGame& game) { return SessionOver(*game.session); }
int ToMove(const WebGame& game) { return game.session->grid.turn; }
bool EngineToMove(const WebGame& game) { return !Over(game) && !PersonPlays(game, ToMove(game)); }

// Final counts with the empty squares given to the winner (32-32 for a draw).
std::pair<int, int> FinalCounts(const Grid& grid) {
  const int margin = KVFinalMargin(grid, BLACK);
  return {(64 + margin) / 2, (64 - margin) / 2};
}

// The winner's count first: "White wins 50-14".
std::string ResultText(int black, int white) {
  const auto score = [](int first, int second) { return std::to_string(first) + "-" + std::to_string(second); };
  if (black > white) return "Black wins " + score(black, white);
  if (white > black) return "White wins " + score(white, black);
  return "Draw " + score(black, white);
}

// The position just before the last move of the history, when there is one.
std::optional<Grid> BeforeLastMove(const GameSession& session, uint8_t& last, int& colour) {
  size_t end = session.history.size();
  while (end > 0 && session.history[end - 1].square == PASS) --end;
  if (end == 0) return std::nullopt;
  Grid grid = session.start;
  for (size_t i = 0; i + 1 < end; ++i)
    if (session.history[i].square != PASS) KVPlay(grid, session.history[i].colour, session.history[i].square);
  last = session.history[end - 1].square;
  colour = session.history[end - 1].colour;
  return grid;
}

std::string BoardText(const Grid& grid) {
  std::string board(64, '-');
  for (int s = 0; s < 64; ++s) board[s] = grid.squares[s] == BLACK ? 'X' : grid.squares[s] == WHITE ? 'O' : '-';
  return board;
}

// The side to move at the start by alternation: the first turn's, a pass too.
const char* StartTurn(const GameSession& session) {
  if (!session.history.empty()) return ColourWord(session.history.front().colour);
  return session.start.turn == END_OF_GAME ? "over" : ColourWord(session.start.turn);
}

bool Solved(ResultKind kind) { return kind == ResultKind::SolvedExact || kind == ResultKind::SolvedWinLossDraw; }

json StateJson(const WebServer& server, const WebGame& game) {
  const GameSession& session = *game.session;
  const Grid& grid = session.grid;
  const std::string board = BoardText(grid);
  json legal = json::array();
  if (!Over(game))
    for (uint8_t s = 0; s < 64; ++s)
      if (KVIsLegal(grid, grid.turn, s)) legal.push_back(SquareName(s));
  json moves = json::array();
  for (const SessionTurn& turn : session.history) moves.push_back(SquareName(turn.square));
  json last = nullptr, flipped = json::array();
  uint8_t lastSquare = NO_SQUARE;
  int lastColour = BLACK;
  if (const std::optional<Grid> before = BeforeLastMove(session, lastSquare, lastColour)) {
    last = SquareName(lastSquare);
    for (uint8_t s = 0; s < 64; ++s)
      if (s != lastSquare && before->squares[s] != grid.squares[s]) flipped.push_back(SquareName(s));
  }
  json passed = nullptr;
  if (!session.history.empty() && session.history.back().square == PASS)
    passed = ColourWord(session.history.back().colour);
  std::string result;
  if (Over(game)) {
    const auto [black, white] = FinalCounts(grid);
    result = ResultText(black, white);
  }
  bool personMoved = false;
  for (const SessionTurn& turn : session.history)
    if (turn.square != PASS && (game.side == "none" || PersonPlays(game, turn.colour))) personMoved = true;
  const WebLevel& level = server.levels[static_cast<size_t>(game.level - 1)];
  json thinking = nullptr;
  if (game.busy && game.thinking.depth > 0)
    thinking = {{"depth", game.thinking.depth},
                {"value", game.thinking.value},
                {"exact", game.thinking.kind == ResultKind::SolvedExact},
                {"solved", Solved(game.thinking.kind)},
                {"line", WebLineText(game.thinking.line)}};
  json state{
      {"game", game.id},
      {"side", game.side},
      {"level", game.level},
      {"levelName", level.name},
      {"board", board},
      {"turn", Over(game) ? "over" : ColourWord(grid.turn)},
      {"legal", legal},
      {"moves", moves},
      {"count", {{"black", grid.stones[BLACK]}, {"white", grid.stones[WHITE]}}},
      {"lastMove", last},
      {"flipped", flipped},
      {"passed", passed},
      {"busy", game.busy},
      {"engineToMove", EngineToMove(game)},
      {"canUndo", personMoved && !game.busy},
      {"hint", game.hint == NO_SQUARE ? json(nullptr) : json(SquareName(game.hint))},
      {"evaluation", game.evaluation},
      {"solved", game.solved},
      {"report", game.report},
      {"thinkMs", game.thinkMs},
      {"engineError", game.engineError},
      {"result", result},
      {"start", BoardText(session.start)},
      {"startTurn", StartTurn(session)},
      {"thinking", thinking},
  };
  AddValuesJson(game, state);
  return state;
}

// 1. Request checks.

struct Body {
  json value;
  std::string error;  // empty: the body is a JSON object with only allowed fields
};

Body ParseBody(const WebRequest& request, std::initializer_list<std::string_view> allowed) {
  Body body;
  const std::string& text = request.body;
  body.value = text.empty() ? json::object() : json::parse(text, nullptr, false);
  if (body.value.is_discarded())
    body.error = "the body is not JSON";
  else if (!body.value.is_object())
    body.error = "the body is not a JSON object";
  else
    for (const auto& [key, value] : body.value.items()) {
      bool known = false;
      for (std::string_view name : allowed) known = known || key == name;
      if (!known) {
        body.error = "unknown field: " + key;
        break;
      }
    }
  return body;
}

// The text field, or nullopt with `error` set when it is there but no string.
std::optional<std::string> TextField(const json& body, const char* name, std::string& error) {
  const auto found = body.find(name);
  if (found == body.end()) return std::nullopt;
  if (!found->is_string()) {
    error = std::string(name) + " must be a string";
    return std::nullopt;
  }
  return found->get<std::string>();
}

struct Found {
  WebGame* game = nullptr;
  std::optional<WebAnswer> refusal;
};

// The game a request names (in its body or query), touched; or its refusal.
Found FindGame(WebServer& server, const std::string* id) {
  Found found;
  if (id == nullptr || id->empty()) {
    found.refusal = Refuse(400, "no game given");
    return found;
  }
  const auto it = server.games.find(*id);
  if (it == server.games.end()) {
    found.refusal = Refuse(404, "no such game: " + id->substr(0, 40));
    return found;
  }
  found.game = it->second.get();
  found.game->used = ++server.clock;
  return found;
}

std::optional<WebAnswer> CheckIdle(const WebGame& game) {
  if (game.busy) return Refuse(409, "the engine is thinking");
  return std::nullopt;
}

// A game in which a move may be made now: idle and not over.
std::optional<WebAnswer> CheckPlayable(const WebGame& game) {
  if (auto busy = CheckIdle(game)) return busy;
  if (Over(game)) return Refuse(409, "the game is over");
  return std::nullopt;
}

// After a move: a colour left without a move passes at once, so the history
// shows every pass.
void PassWhileStuck(GameSession& session, int mover) {
  if (!SessionOver(session) && session.grid.turn == mover) SessionPlay(session, 1 - mover, PASS);
}

// A change of the position: the hint and a failed think's reason are of the position before.
// The values and analysis of the position before stop, and the graph keeps
// the values of the turns still in the history.
void Changed(WebGame& game) {
  game.hint = NO_SQUARE;
  game.engineError.clear();
  StopValues(game);
  game.plyValues.resize(game.session->history.size());
}

// The game started again: nothing of the last think's is of it.
void Restarted(WebGame& game) {
  game.plyValues.clear();
  Changed(game);
  game.evaluation.clear();
  game.report.clear();
  game.solved = false;
}

std::string Evaluation(const SessionMove& move, int mover) {
  char text[96];
  if (move.bound) {
    // A win/loss/draw solve knows the winner, not the margin.
    const double black = mover == BLACK ? move.value : -move.value;
    if (black == 0) return "Solved: Draw";
    return std::string("Solved: ") + (black > 0 ? "Black" : "White") + " wins";
  }
  if (move.solved) {
    const int margin = static_cast<int>(move.value);  // exact: a whole number of discs
    const int black = mover == BLACK ? margin : -margin;
    const int winner = (64 + std::abs(black)) / 2;
    if (black == 0) return "Exact: Draw 32-32";
    std::snprintf(text, sizeof text, "Exact: %s wins %d-%d", black > 0 ? "Black" : "White", winner, 64 - winner);
    return text;
  }
  // A searched value is a forecast of the final disc margin; past a whole board it says no more.
  const double black = std::clamp(mover == BLACK ? move.value : -move.value, -64.0, 64.0);
  const double size = std::fabs(black);
  const char* leader = black > 0 ? "Black" : "White";
  if (size < 2)
    std::snprintf(text, sizeof text, "Even: Black %+.1f discs", black);
  else
    std::snprintf(text, sizeof text, "%s is %s: Black %+.1f discs", leader,
                  size < 8    ? "slightly ahead"
                  : size < 20 ? "ahead"
                              : "well ahead",
                  black);
  return text;
}

struct Think {
  SessionMove move{NO_SQUARE, 0.0f, 0.0, false};
  std::string report;
  int mover = BLACK;
  double ms = 0;
};

// The end of a think, with the lock held: the game idle again with the
// think's evaluation, and its move played or shown as a hint.
void FinishThink(WebServer& server, WebGame& game, const Think& think, bool hint) {
  game.busy = false;
  game.used = ++server.clock;
  game.evaluation = Evaluation(think.move, think.mover);
  game.report = think.report;
  game.solved = think.move.solved && !think.move.bound;  // the exact margin
  game.thinkMs = think.ms;
  if (hint) {
    game.hint = think.move.square;
    return;
  }
  if (const char* why = SessionPlayThought(*game.session)) {
    game.engineError = "the engine's move " + SquareName(think.move.square) + " was refused: " + why;
    return;
  }
  const size_t ply = game.session->history.size();
  PassWhileStuck(*game.session, think.mover);
  Changed(game);
  const double black = think.mover == BLACK ? think.move.value : -think.move.value;
  game.plyValues[ply - 1] = WebPlyValue{black, think.move.solved};
}

// Queues the engine's think for the side to move of an idle game that is not
// over, with the lock held: the game is busy until the engine's thread has
// thought (without the lock) and finished. A busy game is never dropped, so
// the job's pointer holds. False, and the game left as it was, when the
// engine already has as many thinks as it queues.
bool StartThink(WebServer& server, WebGame& game, bool hint) {
  WebGame* const thinking = &game;
  const bool queued = server.worker.Post([&server, thinking, hint] {
    GameSession& session = *thinking->session;
    Think think;
    think.mover = session.grid.turn;
    const auto start = std::chrono::steady_clock::now();
    if (session.moveMs > 0) {
      // A level of time a move thinks through the clock's timed think (no depths shown meanwhile).
      think.move = SessionThinkUnclocked(session);
    } else {
      // Each finished depth shows while the engine goes deeper; in the solver's
      // range one solve answers, since searched depths before it only add time.
      const Limits limits = SessionLimits(session);
      const Result result = SolverAnswers(session.grid, limits)
                                ? session.engine->Think(session.grid, limits, &session.record)
                                : session.engine->Deepen(
                                      session.grid, limits,
                                      [&server, thinking](const Result& depth) {
                                        std::lock_guard hold(server.lock);
                                        thinking->thinking = depth;
                                        return true;
                                      },
                                      &session.record);
      think.move = SessionKeepThink(session, result);
    }
    think.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    think.report = SessionThinkText(session);
    std::lock_guard hold(server.lock);
    FinishThink(server, *thinking, think, hint);
  });
  if (queued) {
    game.busy = true;
    game.thinking = {};
  }
  return queued;
}

WebAnswer QueueFull() {
  return Refuse(503, "the engine has " + std::to_string(WEB_THINKS_MAX) + " thinks queued: try again shortly");
}

// The answer to an engine or hint request: queued, or refused past the bound.
WebAnswer Queued(WebServer& server, WebGame& game, bool hint) {
  if (!StartThink(server, game, hint)) return QueueFull();
  return Answer(202, StateJson(server, game));
}

// Makes room for one more game by dropping the one idle longest; false when
// every game is busy.
bool MakeRoom(WebServer& server) {
  while (server.games.size() >= server.maxGames) {
    auto oldest = server.games.end();
    for (auto it = server.games.begin(); it != server.games.end(); ++it)
      if (!it->second->busy && it->second->jobs == 0 &&
          (oldest == server.games.end() || it->second->used < oldest->second->used))
        oldest = it;
    if (oldest == server.games.end()) return false;
    server.games.erase(oldest);
  }
  return true;
}

// A new game's id, or empty when the random source fails.
std::string NewId(const WebServer& server) {
  for (;;) {
    std::string id = WebRandomId();
    if (id.empty() || !server.games.contains(id)) return id;
  }
}

// The level a body gives, or `otherwise`; with `error` set when it is not one.
int LevelField(const json& body, int otherwise, std::string& error) {
  const auto found = body.find("level");
  if (found == body.end()) return otherwise;
  if (!found->is_number_integer()) {
    error = "level must be a whole number";
    return otherwise;
  }
  const auto value = found->get<int64_t>();
  if (value < 1 || value > static_cast<int64_t>(kWebLevels.size())) {
    error = "level must be 1 to " + std::to_string(kWebLevels.size());
    return otherwise;
  }
  return static_cast<int>(value);
}

// The game's engine plays at the level from its next think on.
void SetLevel(const WebServer& server, WebGame& game, int level) {
  GameSession& session = *game.session;
  session.settings = server.model->settings;
  session.settings.depth = server.levels[static_cast<size_t>(level - 1)].depth;
  session.settings.endgamePly = server.levels[static_cast<size_t>(level - 1)].endgamePly;
  session.moveMs = server.levels[static_cast<size_t>(level - 1)].moveMs;
  session.clockSearch = server.model->clockSearch;
  session.timedUse = server.model->timedUse;
  SessionApplySettings(session);
  game.level = level;
}

// 2. The routes.

WebAnswer NewGame(WebServer& server, const WebRequest& request) {
  const Body body = ParseBody(request, {"side", "level"});
  if (!body.error.empty()) return Refuse(400, body.error);
  std::string error;
  const std::string side = TextField(body.value, "side", error).value_or("black");
  if (!error.empty()) return Refuse(400, error);
  if (!IsSide(side)) return Refuse(400, "side must be black, white, both or none");
  const int level = LevelField(body.value, kWebDefaultLevel, error);
  if (!error.empty()) return Refuse(400, error);
  auto game = std::make_unique<WebGame>();
  game->session = std::make_unique<GameSession>();
  const Engine& model = *server.model->engine;
  // A timed level's table is made at the game's first think, and goes with the game.
  SessionInit(*game->session, &model.EngineBrain(), model.EngineGameLib(), &model.EngineProbCut(),
              WEB_TIMED_TABLE_BYTES);
  SetLevel(server, *game, level);
  game->side = side;
  std::lock_guard hold(server.lock);
  game->id = NewId(server);
  if (game->id.empty()) return Refuse(500, "no random source for the game's id");
  if (!MakeRoom(server)) return Refuse(503, "every game is busy");
  game->used = ++server.clock;
  WebGame& stored = *server.games.emplace(game->id, std::move(game)).first->second;
  return Answer(201, StateJson(server, stored));
}

WebAnswer State(WebServer& server, const WebRequest& request) {
  const auto id = request.query.find("game");
  std::lock_guard hold(server.lock);
  Found found = FindGame(server, id == request.query.end() ? nullptr : &id->second);
  if (found.refusal) return *found.refusal;
  return Answer(200, StateJson(server, *found.game));
}

// The game a POST body names, with the body; refusals for a bad body or game.
struct Posted {
  Body body;
  Found found;
};

Posted FindPosted(WebServer& server, const WebRequest& request, std::initializer_list<std::string_view> allowed) {
  Posted posted{ParseBody(request, allowed), {}};
  if (!posted.body.error.empty()) {
    posted.found.refusal = Refuse(400, posted.body.error);
    return posted;
  }
  std::string error;
  const std::optional<std::string> id = TextField(posted.body.value, "game", error);
  if (!error.empty()) {
    posted.found.refusal = Refuse(400, error);
    return posted;
  }
  posted.found = FindGame(server, id ? &*id : nullptr);
  return posted;
}

WebAnswer Move(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game", "move"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  std::string error;
  const std::optional<std::string> move = TextField(posted.body.value, "move", error);
  if (!error.empty()) return Refuse(400, error);
  if (!move) return Refuse(400, "no move given");
  const uint8_t square = ParseSquare(*move);
  if (square == NO_SQUARE) {
    if (*move == "pass" || *move == "PASS") return Refuse(422, "illegal move: passes are played by themselves");
    return Refuse(400, "move must be a square a1 to h8");
  }
  if (auto refusal = CheckPlayable(game)) return *refusal;
  const int colour = ToMove(game);
  if (!PersonPlays(game, colour))
    return Refuse(409, std::string("not your turn: the engine plays ") + ColourWord(colour));
  const std::optional<WebPlyValue> value = PlayedValue(game, square);
  if (const char* why = SessionPlay(*game.session, colour, square))
    return Refuse(422, "illegal move " + SquareName(square) + ": " + why);
  const size_t ply = game.session->history.size();
  PassWhileStuck(*game.session, colour);
  Changed(game);
  game.plyValues[ply - 1] = value;
  return Answer(200, StateJson(server, game));
}

WebAnswer EngineMove(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  if (auto refusal = CheckPlayable(game)) return *refusal;
  if (!EngineToMove(game))
    return Refuse(409, std::string("not the engine's turn: a person plays ") + ColourWord(ToMove(game)));
  return Queued(server, game, false);
}

WebAnswer Hint(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  if (auto refusal = CheckPlayable(game)) return *refusal;
  if (!PersonPlays(game, ToMove(game))) return Refuse(409, "not your turn");
  return Queued(server, game, true);
}

// Who plays which colour and the engine's level, changed in the game under way.
WebAnswer Players(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game", "side", "level"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  std::string error;
  const std::string side = TextField(posted.body.value, "side", error).value_or(game.side);
  if (!error.empty()) return Refuse(400, error);
  if (!IsSide(side)) return Refuse(400, "side must be black, white, both or none");
  const int level = LevelField(posted.body.value, game.level, error);
  if (!error.empty()) return Refuse(400, error);
  if (auto busy = CheckIdle(game)) return *busy;
  game.side = side;
  if (level != game.level) {
    StopValues(game);  // they were of the old level
    SetLevel(server, game, level);
  }
  return Answer(200, StateJson(server, game));
}

// The values of every legal move of the position after `ply` turns (the
// current one when none is given), at the game's level, depth by depth.
WebAnswer Values(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game", "ply"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  const size_t plies = game.session->history.size();
  size_t ply = plies;
  if (const auto found = posted.body.value.find("ply"); found != posted.body.value.end()) {
    if (!found->is_number_integer() || found->get<int64_t>() < 0 || found->get<int64_t>() > static_cast<int64_t>(plies))
      return Refuse(400, "ply must be 0 to " + std::to_string(plies));
    ply = found->get<size_t>();
  }
  if (!StartValues(server, game, ply)) return QueueFull();
  return Answer(202, StateJson(server, game));
}

// The analysis of every turn of the game at its level, in the background;
// asked again, it starts again.
WebAnswer Analyse(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game", "stop"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  const auto stop = posted.body.value.find("stop");
  if (stop != posted.body.value.end()) {
    if (!stop->is_boolean()) return Refuse(400, "stop must be true or false");
    if (stop->get<bool>()) {
      if (game.analysis.stop) game.analysis.stop->store(true);
      game.analysis.running = false;
      return Answer(200, StateJson(server, game));
    }
  }
  if (!StartAnalysis(server, game)) return QueueFull();
  return Answer(202, StateJson(server, game));
}

WebAnswer Undo(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  if (auto busy = CheckIdle(game)) return *busy;
  // Back to before the person's last move: with it go the engine's replies and
  // the passes after it. Engine against engine takes back one move.
  const std::vector<SessionTurn>& history = game.session->history;
  size_t count = 0;
  bool found = false;
  for (size_t i = history.size(); i-- > 0 && !found;) {
    ++count;
    const SessionTurn& turn = history[i];
    found = turn.square != PASS && (game.side == "none" || PersonPlays(game, turn.colour));
  }
  if (!found) return Refuse(409, "nothing to undo");
  for (size_t i = 0; i < count; ++i) SessionUndo(*game.session);
  Changed(game);
  return Answer(200, StateJson(server, game));
}

// A position: 64 squares a1 to h8 (X black, O white, - empty) and the side to move.
const char* ParsePosition(const std::string& board, const std::string& turn, Grid& grid) {
  if (board.size() != 64) return "board must have 64 squares";
  if (turn != "black" && turn != "white") return "turn must be black or white";
  KVGridClear(grid);
  for (uint8_t s = 0; s < 64; ++s) {
    const char c = board[s];
    if (c == 'X' || c == 'x')
      KVGridPut(grid, s, BLACK);
    else if (c == 'O' || c == 'o')
      KVGridPut(grid, s, WHITE);
    else if (c != '-' && c != '.')
      return "board squares must be X, O or -";
  }
  // The set-up passes for a side to move that has no move, and ends a game neither can play on.
  const int wanted = turn == "black" ? BLACK : WHITE;
  grid.turn = grid.mobility[BLACK] == 0 && grid.mobility[WHITE] == 0 ? END_OF_GAME : wanted;
  return nullptr;
}

std::vector<std::string> MoveWords(const json& moves, std::string& error) {
  std::vector<std::string> words;
  if (moves.is_string()) {
    const std::string text = moves.get<std::string>();
    size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
      const size_t start = at;
      while (at < text.size() && text[at] != ' ' && text[at] != ',') ++at;
      if (at > start) words.push_back(text.substr(start, at - start));
    }
  } else if (moves.is_array()) {
    for (const json& move : moves) {
      if (!move.is_string()) {
        error = "moves must be strings";
        return {};
      }
      words.push_back(move.get<std::string>());
    }
  } else {
    error = "moves must be a list or a string";
  }
  if (words.size() > 128) error = "too many moves";
  return words;
}

// Starts the game again as a GGF record has it: its position, then its moves
// and passes (the reader fills in the passes a record leaves out).
WebAnswer SetUpRecord(WebServer& server, WebGame& game, const std::string& text) {
  GgfGame ggf;
  std::string why;
  if (!GgfRead(text, ggf, why)) return Refuse(422, "not a GGF game: " + why);
  if (auto busy = CheckIdle(game)) return *busy;
  GameSession& session = *game.session;
  if (const char* refused = SessionFromGgf(session, ggf)) return Refuse(422, refused);
  // A record may end before the pass of a side left without a move.
  if (!session.history.empty() && session.history.back().square != PASS)
    PassWhileStuck(session, session.history.back().colour);
  Restarted(game);
  return Answer(200, StateJson(server, game));
}

WebAnswer SetUp(WebServer& server, const WebRequest& request) {
  std::lock_guard hold(server.lock);
  Posted posted = FindPosted(server, request, {"game", "board", "turn", "moves", "ggf"});
  if (posted.found.refusal) return *posted.found.refusal;
  WebGame& game = *posted.found.game;
  const json& body = posted.body.value;
  std::string error;
  const std::optional<std::string> board = TextField(body, "board", error);
  const std::optional<std::string> turn = TextField(body, "turn", error);
  if (!error.empty()) return Refuse(400, error);
  const std::optional<std::string> record = TextField(body, "ggf", error);
  if (!error.empty()) return Refuse(400, error);
  const bool hasMoves = body.contains("moves");
  if (record ? board || hasMoves : !board && !hasMoves)
    return Refuse(400, "give either board and turn, or moves, or ggf (moves may follow a board)");
  if (record) return SetUpRecord(server, game, *record);
  Grid start;
  KVGridStart(start);
  if (board) {
    if (const char* why = ParsePosition(*board, turn.value_or("black"), start)) return Refuse(400, why);
  } else if (turn) {
    return Refuse(400, "turn goes with board");
  }
  const std::vector<std::string> words = hasMoves ? MoveWords(body["moves"], error) : std::vector<std::string>{};
  if (!error.empty()) return Refuse(400, error);
  // Check the whole line on a scratch position first, so a refusal changes nothing.
  std::vector<SessionTurn> turns;
  Grid grid = start;
  int expected = grid.turn;  // the colour whose turn it is by alternation
  // A set-up side to move without a move passes first (the set-up plays that pass).
  if (grid.turn != END_OF_GAME && grid.mobility[grid.turn] == 0) grid.turn = 1 - grid.turn;
  for (const std::string& word : words) {
    if (grid.turn == END_OF_GAME) return Refuse(422, "moves go on after the end of the game: " + word.substr(0, 8));
    if (word == "pass" || word == "PASS") {
      if (expected == grid.turn)
        return Refuse(422, std::string("illegal pass: ") + ColourWord(expected) + " has a move");
      expected = grid.turn;
      continue;
    }
    const uint8_t square = ParseSquare(word);
    if (square == NO_SQUARE) return Refuse(400, "not a move: " + word.substr(0, 8));
    if (!KVIsLegal(grid, grid.turn, square)) return Refuse(422, "illegal move: " + SquareName(square));
    turns.push_back({square, static_cast<uint8_t>(grid.turn)});
    KVPlay(grid, grid.turn, square);
    expected = 1 - turns.back().colour;
  }
  if (auto busy = CheckIdle(game)) return *busy;
  GameSession& session = *game.session;
  if (board) {
    if (const char* why = SessionSetUp(session, start)) return Refuse(422, why);
  } else {
    SessionNewGame(session);
  }
  for (const SessionTurn& turn : turns) {
    SessionPlay(session, turn.colour, turn.square);
    PassWhileStuck(session, turn.colour);
  }
  Restarted(game);
  return Answer(200, StateJson(server, game));
}

std::string PlayerName(const WebServer& server, const WebGame& game, int colour) {
  if (PersonPlays(game, colour)) return "person";
  return "othello " + std::string(server.levels[static_cast<size_t>(game.level - 1)].name);
}

// The game as a GGF record: its start position with the side to move there,
// every move and pass, the players and the result once the game is over.
std::string GameGgf(const WebServer& server, const WebGame& game) {
  GgfGame ggf = SessionToGgf(*game.session);
  ggf.black = PlayerName(server, game, BLACK);
  ggf.white = PlayerName(server, game, WHITE);
  ggf.date = GgfDateNow();
  return GgfWrite(ggf);
}

WebAnswer Record(WebServer& server, const WebRequest& request) {
  const auto id = request.query.find("game");
  std::lock_guard hold(server.lock);
  Found found = FindGame(server, id == request.query.end() ? nullptr : &id->second);
  if (found.refusal) return *found.refusal;
  const WebGame& game = *found.game;
  const GameSession& session = *game.session;
  std::string moves;
  for (const SessionTurn& turn : session.history) {
    if (!moves.empty()) moves += ' ';
    moves += SquareName(turn.square);
  }
  json record = StateJson(server, game);
  std::string start(64, '-');
  for (int s = 0; s < 64; ++s)
    start[s] = session.start.squares[s] == BLACK ? 'X' : session.start.squares[s] == WHITE ? 'O' : '-';
  return Answer(200, json{{"game", game.id},
                          {"start", start},
                          {"startTurn", StartTurn(session)},
                          {"moves", moves},
                          {"result", record["result"]},
                          {"ggf", GameGgf(server, game)}});
}

WebAnswer Levels(WebServer& server, const WebRequest&) {
  json levels = json::array();
  for (size_t i = 0; i < server.levels.size(); ++i)
    levels.push_back({{"level", i + 1},
                      {"name", server.levels[i].name},
                      {"depth", server.levels[i].depth},
                      {"endgame", server.levels[i].endgamePly},
                      {"moveMs", server.levels[i].moveMs}});
  return Answer(200, json{{"levels", levels}, {"default", kWebDefaultLevel}});
}

WebAnswer Page(WebServer&, const WebRequest&) { return {200, "text/html; charset=utf-8", std::string(WebPage())}; }

struct Route {
  std::string_view method;
  std::string_view path;
  WebAnswer (*handle)(WebServer&, const WebRequest&);
};

constexpr std::array kRoutes = {
    Route{"GET", "/", Page},
    Route{"GET", "/api/levels", Levels},
    Route{"POST", "/api/new", NewGame},
    Route{"GET", "/api/state", State},
    Route{"POST", "/api/move", Move},
    Route{"POST", "/api/engine", EngineMove},
    Route{"POST", "/api/undo", Undo},
    Route{"POST", "/api/hint", Hint},
    Route{"POST", "/api/setup", SetUp},
    Route{"POST", "/api/players", Players},
    Route{"POST", "/api/values", Values},
    Route{"POST", "/api/analyse", Analyse},
    Route{"GET", "/api/record", Record},
};

// 3. Whom a request comes from.

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A Host header or an origin's authority: "name", "name:port", "[v6]" or "[v6]:port" (port 80
// when none is given); the name in lower case, without brackets.
bool SplitAuthority(std::string_view authority, std::string& name, int& port) {
  std::string_view rest;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    name = Lower(authority.substr(1, close - 1));
    rest = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    name = Lower(authority.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  if (name.empty()) return false;
  if (rest.empty()) {
    port = 80;
    return true;
  }
  if (rest.size() < 2 || rest.size() > 6 || rest[0] != ':') return false;
  port = 0;
  for (const char c : rest.substr(1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return true;
}

bool IsNumericAddress(const std::string& name) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// Whether an authority names this server: its port, and the address it listens on or a
// localhost form of it (or, on a wildcard address, any numeric address). A name that some
// DNS server maps to this machine names it only when the command line gave that name.
bool NamesServer(const WebAddress& address, std::string_view authority) {
  std::string name;
  int port = 0;
  if (!SplitAuthority(authority, name, port) || port != address.port) return false;
  if (name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  std::string own = Lower(address.host);
  if (own.starts_with('[') && own.ends_with(']')) own = own.substr(1, own.size() - 2);
  return name == own || (address.any && IsNumericAddress(name));
}

// The server's own page: http:// and an authority that names the server, nothing after it.
bool OriginIsServer(const WebAddress& address, std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  const std::string_view authority = origin.substr(kScheme.size());
  return authority.find('/') == std::string_view::npos && NamesServer(address, authority);
}

// application/json, in any case, with or without parameters such as its charset.
bool IsJson(std::string_view contentType) {
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return Lower(type) == kJson;
}

std::string Quoted(std::string_view text) { return std::string(text.substr(0, 80)); }

std::optional<WebAnswer> CheckSender(const WebServer& server, const WebRequest& request) {
  if (request.host.empty()) return Refuse(403, "no Host header");
  if (!NamesServer(server.address, request.host)) return Refuse(403, "foreign Host: " + Quoted(request.host));
  if (request.origin && !OriginIsServer(server.address, *request.origin))
    return Refuse(403, "foreign Origin: " + Quoted(*request.origin));
  return std::nullopt;
}

// The digest of a piece of the page as a policy names it: 'sha256-BASE64'.
std::string Digest(std::string_view code) {
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::array<uint8_t, 32> digest = KVSha256(code);
  std::string text = "'sha256-";
  const size_t n = digest.size();
  for (size_t i = 0; i < n; i += 3) {
    uint32_t group = uint32_t{digest[i]} << 16;
    if (i + 1 < n) group |= uint32_t{digest[i + 1]} << 8;
    if (i + 2 < n) group |= digest[i + 2];
    text += kBase64[(group >> 18) & 63];
    text += kBase64[(group >> 12) & 63];
    text += i + 1 < n ? kBase64[(group >> 6) & 63] : '=';
    text += i + 2 < n ? kBase64[group & 63] : '=';
  }
  return text + "'";
}

// The text between the page's first <tag> and </tag>.
std::string_view Element(std::string_view page, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  const size_t start = page.find(open);
  const size_t end = page.find(close);
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
  return page.substr(start + open.size(), end - start - open.size());
}

}  // namespace

WebServer::~WebServer() {
  std::lock_guard hold(lock);
  for (auto& [id, game] : games) StopValues(*game);
}

const std::string& WebPagePolicy() {
  static const std::string policy =
      "default-src 'none'; script-src " + Digest(Element(WebPage(), "script")) + "; style-src " +
      Digest(Element(WebPage(), "style")) +
      "; connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

WebAnswer WebHandle(WebServer& server, const WebRequest& request) {
  if (request.body.size() > WEB_BODY_MAX) return Refuse(413, "the body is too large");
  if (auto refusal = CheckSender(server, request)) return *refusal;
  bool pathKnown = false;
  for (const Route& route : kRoutes) {
    if (route.path != request.path) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    if (route.method == "POST" && !IsJson(request.contentType)) return Refuse(415, "the body must be application/json");
    return route.handle(server, request);
  }
  if (pathKnown) return Refuse(405, "method not allowed");
  return Refuse(404, "no such route");
}
