// The engine's values beside its moves: every legal move's value in a
// position the page shows, refined depth by depth, and the analysis of a whole
// game turn by turn. Both run as jobs on the engine's threads, each thread
// with an engine of its own for them (the games' engines stay the players')
// whose value threads share each position's moves out,
// and a change of their game stops them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"

#include "session.h"

struct WebServer;
struct WebGame;

// A square as the API writes it ("F5"), or "pass"; a line of them with spaces.
std::string WebSquareName(uint8_t square);
std::string WebLineText(const std::vector<uint8_t>& line);
// The position after the first `ply` turns of the session's history.
Grid PositionAfter(const GameSession& session, size_t ply);

// Set by the request threads, read by the job it was made for.
using WebStopFlag = std::shared_ptr<std::atomic<bool>>;

struct WebValues {
  size_t ply = 0;                // of the position after this many turns of the history
  std::vector<MoveValue> moves;  // best first, of the deepest finished depth
  bool running = false;
  bool waiting = false;  // its job is queued and has not started
  WebStopFlag stop;      // the job's, while it runs
};

struct WebAnalysedTurn {
  uint8_t played = PASS, best = PASS;
  double playedValue = 0, bestValue = 0;  // discs for the mover
  bool exact = false;                     // both values solved
};

struct WebAnalysis {
  std::vector<WebAnalysedTurn> turns;  // the turns analysed so far, from the first
  size_t total = 0;                    // the turns of the game analysed
  bool running = false;
  bool asked = false;    // an analysis was asked for since the game last changed
  bool waiting = false;  // its job is queued and has not started
  WebStopFlag stop;
};

// The value of the position after a turn from Black's side, for the graph.
struct WebPlyValue {
  double black;
  bool exact;
};

// Queue the values of the moves of the position after `ply` turns of the
// game's history (stopping those asked for before), or the analysis of every
// turn of the game; with the lock held. False when the engine's queue is full.
bool StartValues(WebServer& server, WebGame& game, size_t ply);
bool StartAnalysis(WebServer& server, WebGame& game);
// Stops the game's values and analysis and forgets them: its position changed.
void StopValues(WebGame& game);
// The value of `square` for the mover as the values of the current position
// have it, for the graph once the move is played.
std::optional<WebPlyValue> PlayedValue(const WebGame& game, uint8_t square);
// The state's fields "values", "analysis" and "plyValues".
void AddValuesJson(const WebGame& game, nlohmann::json& state);
