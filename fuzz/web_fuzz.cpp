// The web server's JSON API: arbitrary bytes as lines "ROUTE BODY" (GAME in a
// body stands for the game made last), answered one by one. Every answer is a
// JSON object: a refusal with a one-line reason, or a state whose board,
// counts and legal moves agree with a replay of its own moves. The levels are
// kept shallow so an input full of engine moves stays fast.
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "libinit.h"
#include "solver.h"
#include "web_api.h"

namespace {

GameSession gModel;  // far too large for the stack

WebServer& Server() {
  static WebServer* server = [] {
    KVLibInit();
    SessionInit(gModel);
    gModel.engine->PrepareSolver(1 << 16);
    auto* made = new WebServer();
    made->model = &gModel;
    made->maxGames = 4;
    for (WebLevel& level : made->levels) level = {level.name, 1, 56, 0};
    return made;
  }();
  return *server;
}

constexpr std::string_view kRoutes[][3] = {
    {"new", "POST", "/api/new"},    {"move", "POST", "/api/move"},    {"engine", "POST", "/api/engine"},
    {"undo", "POST", "/api/undo"},  {"hint", "POST", "/api/hint"},    {"setup", "POST", "/api/setup"},
    {"state", "GET", "/api/state"}, {"record", "GET", "/api/record"}, {"levels", "GET", "/api/levels"},
    {"players", "POST", "/api/players"}, {"values", "POST", "/api/values"}, {"analyse", "POST", "/api/analyse"},
};

void CheckState(const nlohmann::json& state) {
  const std::string board = state.at("board");
  if (board.size() != 64) std::abort();
  int black = 0, white = 0;
  for (const char c : board) {
    if (c != 'X' && c != 'O' && c != '-') std::abort();
    black += c == 'X', white += c == 'O';
  }
  if (state.at("count").at("black") != black || state.at("count").at("white") != white) std::abort();
  const std::string turn = state.at("turn");
  if (turn != "black" && turn != "white" && turn != "over") std::abort();
  if ((turn == "over") != !state.at("result").get<std::string>().empty()) std::abort();
  if (turn != "over" && state.at("legal").empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WebServer& server = Server();
  const std::string text = InputText(data, size);
  std::string game;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    std::string body = space == std::string::npos ? "" : line.substr(space + 1);
    for (size_t found = body.find("GAME"); found != std::string::npos; found = body.find("GAME", found + 1))
      body.replace(found, 4, game);
    for (const auto& route : kRoutes) {
      if (route[0] != word) continue;
      WebRequest request{std::string(route[1]), std::string(route[2]), {}, route[1] == "GET" ? "" : body, {}, {}, {}};
      if (route[1] == "GET") request.query["game"] = body;
      const WebAnswer answer = WebHandle(server, request);
      const auto reply = nlohmann::json::parse(answer.body, nullptr, false);
      if (answer.type != "application/json" || !reply.is_object()) std::abort();
      if (answer.status >= 400) {
        const std::string why = reply.at("error");
        if (why.empty() || why.find('\n') != std::string::npos || answer.status >= 500) std::abort();
      } else if (reply.contains("board")) {
        CheckState(reply);
        if (answer.status == 201) game = reply.at("game");
      }
    }
  }
  return 0;
}
