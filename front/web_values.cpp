/*
 * Values the moves of one position, or of a game's turns one after another, in jobs on the
 * server's worker, and turns the results into JSON. StartValues and StartAnalysis reset the game's
 * state and post a job, which copies its input under server.lock, thinks without the lock and
 * takes it again to store results. A fresh stop flag marks each request: a job whose flag is no
 * longer the game's drops what it finds. The caller holds server.lock when starting, so a job
 * cannot look at the game before its request is filled in.
 */
#include "web_values.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "notation.h"
#include "session.h"
#include "web_api.h"

using nlohmann::json;

namespace {

// The engine of the calling engine thread for values and analyses; made on
// first use with the loaded data files every game shares.
Engine& ThreadEngine(const WebServer& server) {
  // One engine per thread lets jobs use it without a lock. The setup is read when it is made, so a
  // later change of valueThreads does not reach it.
  thread_local std::unique_ptr<Engine> engine;
  if (engine == nullptr) {
    const Engine& model = *server.model->engine;
    EngineSetup setup{server.model->settings, &model.EngineBrain(), model.EngineGameLib(), 0};
    setup.valueThreads = server.valueThreads;
    engine = std::make_unique<Engine>(setup);
  }
  return *engine;
}

// The depth and endgame ply of the game's level, stopped by `stop`.
Limits LevelLimits(const WebServer& server, const WebGame& game, const WebStopFlag& stop) {
  // Levels count from 1, so level 4 reads levels[3]. moveMs is not used here: a timed level is
  // searched by its depth and ply too.
  const WebLevel& level = server.levels[static_cast<size_t>(game.level - 1)];
  Limits limits;
  limits.depth = level.depth;
  limits.endgamePly = level.endgamePly;
  // A bare pointer: the caller's shared flag must outlive the search.
  limits.stop = stop.get();
  return limits;
}

WebStopFlag NewStop() { return std::make_shared<std::atomic<bool>>(false); }

void Stop(const WebStopFlag& flag) {
  if (flag != nullptr) flag->store(true);
}

// Engine values are seen from the side to move: 4 for White becomes -4 for Black.
double BlackView(int colour, double value) { return colour == BLACK ? value : -value; }

}  // namespace

std::string WebSquareName(uint8_t square) {
  if (square == PASS) return "pass";
  char buffer[3];
  return KVSquareText(square, buffer);
}

std::string WebLineText(const std::vector<uint8_t>& line) {
  std::string text;
  for (const uint8_t square : line) {
    if (!text.empty()) text += ' ';
    text += WebSquareName(square);
  }
  return text;
}

Grid PositionAfter(const GameSession& session, size_t ply) {
  Grid grid = session.start;
  // A ply beyond the history gives the latest position: with 10 turns, ply 12 stops after the
  // tenth.
  for (size_t i = 0; i < std::min(ply, session.history.size()); ++i)
    if (session.history[i].square != PASS) KVPlay(grid, session.history[i].colour, session.history[i].square);
  return grid;
}

// Each game has at most one job of a kind waiting: a request made while one
// waits changes what it will do when it starts, so a page that asks again and
// again fills no queue. The job takes its position from the game then.
bool StartValues(WebServer& server, WebGame& game, size_t ply) {
  // The old flag is raised before the reset drops the game's hold on it; a running job keeps its
  // own share and sees the stop.
  Stop(game.values.stop);
  const bool waiting = game.values.waiting;
  game.values = {};
  game.values.waiting = waiting;
  WebGame* const valued = &game;  // kept while the job is counted in its jobs
  if (!waiting && !server.worker.Post([&server, valued] {
        WebStopFlag stop;
        Grid position;
        Limits limits;
        {
          std::lock_guard hold(server.lock);
          WebValues& values = valued->values;
          // From here a new request posts a job of its own, since this one has already taken its
          // input.
          values.waiting = false;
          stop = values.stop;
          // StopValues came while the job waited, so it just gives up its count on the game.
          if (!values.running) {
            --valued->jobs;
            return;
          }
          position = PositionAfter(*valued->session, values.ply);
          limits = LevelLimits(server, *valued, stop);
        }
        // The lock must be free during the search, because the callback takes it to publish the
        // moves found so far.
        ThreadEngine(server).ValueMoves(position, limits, 0, [&](const std::vector<MoveValue>& best) {
          std::lock_guard hold(server.lock);
          if (valued->values.stop == stop) valued->values.moves = best;
        });
        std::lock_guard hold(server.lock);
        // After a newer request, running belongs to that one and must stay set.
        if (valued->values.stop == stop) valued->values.running = false;
        // The count falls under the lock, after the job's last use of the game, which may go once
        // nothing counts on it.
        --valued->jobs;
      }))
    return false;
  // Counting after Post works because the job needs the lock the caller holds before it can count
  // down. A failed Post leaves the count alone.
  if (!waiting) ++game.jobs;
  game.values.ply = std::min(ply, game.session->history.size());
  game.values.running = true;
  game.values.waiting = true;
  game.values.stop = NewStop();
  return true;
}

namespace {

// The analysis of the turns from `start`, each turn's values written into the
// game as it is done, until the stop.
void Analyse(WebServer& server, WebGame& game, const WebStopFlag& stop, const Limits& limits, const Grid& start,
             const std::vector<SessionTurn>& turns) {
  Engine& engine = ThreadEngine(server);
  Grid grid = start;
  WebAnalysedTurn previous;
  for (size_t i = 0; i < turns.size() && !stop->load(); ++i) {
    const SessionTurn turn = turns[i];
    WebAnalysedTurn analysed;
    if (turn.square == PASS) {
      // The passer's value is the opponent's after its move, turned round.
      analysed.playedValue = analysed.bestValue = -previous.playedValue;
      analysed.exact = previous.exact;
    } else {
      const std::vector<MoveValue> values = engine.ValueMoves(grid, limits, 0);
      if (stop->load() || values.empty()) break;  // a stopped search's values are of a shallower depth
      const auto played = std::find_if(values.begin(), values.end(),
                                       [&](const MoveValue& value) { return value.move == turn.square; });
      // Without a value for the played move there is no loss to give, so the analysis ends short
      // of its total.
      if (played == values.end()) break;
      // The first value is taken as the best. Both must be solved exactly for the turn to count as
      // exact, since the loss is their difference.
      analysed = {turn.square, values.front().move, played->value, values.front().value,
                  played->kind == ResultKind::SolvedExact && values.front().kind == ResultKind::SolvedExact};
      // Played after the valuing, so the values are those of the position the player faced.
      KVPlay(grid, turn.colour, turn.square);
    }
    previous = analysed;
    // Locking per turn lets finished turns show while later ones are still searched.
    std::lock_guard hold(server.lock);
    if (game.analysis.stop != stop) break;
    game.analysis.turns.push_back(analysed);
    if (i < game.plyValues.size())
      game.plyValues[i] = WebPlyValue{BlackView(turn.colour, analysed.playedValue), analysed.exact};
  }
}

}  // namespace

bool StartAnalysis(WebServer& server, WebGame& game) {
  Stop(game.analysis.stop);
  const bool waiting = game.analysis.waiting;
  game.analysis = {};
  game.analysis.waiting = waiting;
  WebGame* const analysed = &game;
  // Same hand-over as in StartValues; the history is copied because the game may go on during the
  // analysis.
  if (!waiting && !server.worker.Post([&server, analysed] {
        WebStopFlag stop;
        Limits limits;
        Grid start;
        std::vector<SessionTurn> turns;
        {
          std::lock_guard hold(server.lock);
          WebAnalysis& analysis = analysed->analysis;
          analysis.waiting = false;
          stop = analysis.stop;
          if (!analysis.running) {
            --analysed->jobs;
            return;
          }
          limits = LevelLimits(server, *analysed, stop);
          start = analysed->session->start;
          turns = analysed->session->history;
        }
        Analyse(server, *analysed, stop, limits, start, turns);
        std::lock_guard hold(server.lock);
        // Cleared also when Analyse broke off early, so turns can be fewer than total with nothing
        // running.
        if (analysed->analysis.stop == stop) analysed->analysis.running = false;
        --analysed->jobs;
      }))
    return false;
  if (!waiting) ++game.jobs;
  game.analysis.total = game.session->history.size();
  game.analysis.running = true;
  game.analysis.asked = true;
  game.analysis.waiting = true;
  game.analysis.stop = NewStop();
  return true;
}

// The caller holds server.lock. Clearing running is what tells a waiting job to leave.
void StopValues(WebGame& game) {
  Stop(game.values.stop);
  Stop(game.analysis.stop);
  // A waiting job stays counted; it finds nothing to do.
  const bool valuesWaiting = game.values.waiting, analysisWaiting = game.analysis.waiting;
  game.values = {};
  game.analysis = {};
  game.values.waiting = valuesWaiting;
  game.analysis.waiting = analysisWaiting;
}

std::optional<WebPlyValue> PlayedValue(const WebGame& game, uint8_t square) {
  // Must be asked before the move is played: values for ply 12 no longer fit once the history has
  // 13 turns.
  if (game.values.ply != game.session->history.size()) return std::nullopt;
  for (const MoveValue& value : game.values.moves)
    if (value.move == square)
      return WebPlyValue{BlackView(game.session->grid.turn, value.value), value.kind == ResultKind::SolvedExact};
  return std::nullopt;
}

void AddValuesJson(const WebGame& game, json& state) {
  json values = nullptr;
  // Null means nothing asked or everything stopped; a search without results yet gives an empty
  // list and depth 0.
  if (game.values.running || !game.values.moves.empty()) {
    json moves = json::array();
    for (const MoveValue& value : game.values.moves)
      moves.push_back({{"move", WebSquareName(value.move)},
                       {"value", value.value},
                       {"exact", value.kind == ResultKind::SolvedExact},
                       {"solved", value.kind != ResultKind::Searched},
                       {"depth", value.depth},
                       {"line", WebLineText(value.line)}});
    values = {{"ply", game.values.ply},
              {"running", game.values.running},
              {"depth", game.values.moves.empty() ? 0 : game.values.moves.front().depth},
              {"moves", moves}};
  }
  state["values"] = values;
  json analysis = nullptr;
  if (game.analysis.asked) {
    json turns = json::array();
    for (size_t i = 0; i < game.analysis.turns.size(); ++i) {
      const WebAnalysedTurn& turn = game.analysis.turns[i];
      // Plies count from 1 here. A best value of 4 and a played one of -2 make a loss of 6.
      turns.push_back({{"ply", i + 1},
                       {"played", WebSquareName(turn.played)},
                       {"best", WebSquareName(turn.best)},
                       {"playedValue", turn.playedValue},
                       {"bestValue", turn.bestValue},
                       {"loss", turn.bestValue - turn.playedValue},
                       {"exact", turn.exact}});
    }
    analysis = {{"running", game.analysis.running}, {"total", game.analysis.total}, {"turns", turns}};
  }
  state["analysis"] = analysis;
  // A pass leaves the position's value as it was.
  json plies = json::array();
  // Carried from turn to turn: if turn 5 is worth 3 and turn 6 is an unvalued pass, both list 3,
  // while an unvalued move at turn 7 gives null.
  json last = nullptr;
  for (size_t i = 0; i < game.session->history.size(); ++i) {
    const std::optional<WebPlyValue>& value = i < game.plyValues.size() ? game.plyValues[i] : std::nullopt;
    if (value)
      last = {{"black", value->black}, {"exact", value->exact}};
    else if (game.session->history[i].square != PASS)
      last = nullptr;
    plies.push_back(last);
  }
  state["plyValues"] = plies;
}
