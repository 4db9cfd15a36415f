// The web server's games and its JSON API, apart from any socket: a request
// (method, path, query, body and the headers that decide whom it comes from)
// comes in, an answer (status, type, body) goes out. The HTTP layer and the
// tests both drive WebHandle. Any page the person's browser opens can reach a
// local server, so a request must name this server in its Host and, when it
// carries an Origin, come from this server's page; a request that changes a
// game must be JSON, which no other site's page can send without asking first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"
#include "web_levels.h"
#include "web_values.h"
#include "web_worker.h"

// Bodies longer than this are refused whole.
inline constexpr size_t WEB_BODY_MAX = 4096;
// Games kept at once; the one idle longest makes room for a new one.
inline constexpr size_t WEB_GAMES_MAX = 64;
// A game's timed think table: at a few seconds a move a small one serves, and
// every game at a timed level holds one.
inline constexpr size_t WEB_TIMED_TABLE_BYTES = size_t{8} << 20;

struct WebRequest {
  std::string method;                        // GET or POST
  std::string path;                          // without the query
  std::map<std::string, std::string> query;  // the query's parameters
  std::string body;
  std::string host;                   // the Host header, empty when there is none
  std::optional<std::string> origin;  // the Origin header, when there is one
  std::string contentType;            // the Content-Type header
};

struct WebAnswer {
  int status;
  std::string type;  // the Content-Type
  std::string body;
};

struct WebGame {
  std::string id;
  std::unique_ptr<GameSession> session;
  std::string side;   // the person's colour: black, white, both (no engine) or none
  int level;          // 1-based index into kWebLevels
  bool busy = false;  // the engine thinks for this game
  uint64_t used = 0;  // the server's clock at the last request
  uint8_t hint = NO_SQUARE;
  std::string evaluation;  // the last think's evaluation in words
  std::string report;      // and its figures
  bool solved = false;
  double thinkMs = 0;       // its wall time on the engine's thread
  std::string engineError;  // why the last think's move could not be played
  Result thinking;          // the think under way: its deepest finished depth (depth 0: none yet)
  WebValues values;         // of the moves of a position of the game
  WebAnalysis analysis;
  std::vector<std::optional<WebPlyValue>> plyValues;  // one per turn of the history, once known
  size_t jobs = 0;  // values and analyses queued or running, which keep the game
};

// Where the server listens, which a request's Host (and Origin) must name.
struct WebAddress {
  std::string host = "127.0.0.1";  // as the command line gave it
  int port = 8080;
  bool any = false;  // a wildcard address: every numeric address names it
};

struct WebServer {
  // The loaded data files every game's session shares.
  const GameSession* model = nullptr;
  size_t maxGames = WEB_GAMES_MAX;
  int valueThreads = 1;  // threads valuing a position's moves, beside each engine thread
  // The levels offered; the options may change the default one.
  std::array<WebLevel, kWebLevels.size()> levels = kWebLevels;
  WebAddress address;
  std::mutex lock;  // guards everything below, never held during a think
  std::map<std::string, std::unique_ptr<WebGame>> games;
  uint64_t clock = 0;
  WebWorker worker;  // last: it stops before the games its jobs use go
  // Stops the values and analyses under way, so that the worker stops soon.
  ~WebServer();
};

WebAnswer WebHandle(WebServer& server, const WebRequest& request);
// The page the server gives at /.
std::string_view WebPage();
// The Content-Security-Policy of the page: its own inline script and style
// only (by their digests), requests to this server only, no framing.
const std::string& WebPagePolicy();
// That of every other answer: nothing to run, no framing.
inline constexpr std::string_view WEB_DATA_POLICY = "default-src 'none'; frame-ancestors 'none'";
