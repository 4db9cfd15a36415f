// The engine behind a web page: a small local HTTP server whose page plays a
// person against the engine; its JSON API is answered by WebHandle.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "errors.h"
#include "session.h"
#include "startup.h"
#include "web_api.h"
#include "web_http.h"

namespace {

struct Options {
  SessionOptions start = SessionDefaults();
  const char* directory = nullptr;
  const char* host = "127.0.0.1";
  int32_t port = 8080;
  bool verbose = false;
  bool help = false;
};

bool SetNumber(const char* value, int32_t& field) {
  const char* end = value + std::strlen(value);
  auto [next, error] = std::from_chars(value, end, field);
  return error == std::errc() && next == end;
}

struct Option {
  std::string_view name;
  std::string_view argument;  // empty: a flag
  std::string_view help;
  bool (*apply)(Options& options, const char* value);
};

constexpr std::array kOptions = {
    Option{"--port", "N", "TCP port to listen on (8080; 0: any free port)",
           [](Options& o, const char* v) { return SetNumber(v, o.port) && o.port >= 0 && o.port <= 65535; }},
    Option{"--host", "ADDRESS", "address to listen on (127.0.0.1: this machine only)",
           [](Options& o, const char* v) { return (o.host = v), true; }},
    Option{"--brain", "FILE", "brain file, found along the data path (default.brn)",
           [](Options& o, const char* v) { return (o.start.brainFile = v), true; }},
    Option{"--game-lib", "FILE", "game library file, found along the data path (opening.lib)",
           [](Options& o, const char* v) { return (o.start.gameLibFile = v), true; }},
    Option{"--data-path", "PATH", "colon-separated search path of both files (./:../Database)",
           [](Options& o, const char* v) { return (o.start.dataPath = v), true; }},
    Option{"--chdir", "DIR", "change to this directory before loading (e.g. the data files' Database)",
           [](Options& o, const char* v) { return (o.directory = v), true; }},
    Option{"--method", "N", "search method of every level (0)",
           [](Options& o, const char* v) { return SetNumber(v, o.start.settings.method); }},
    Option{"--depth", "N", "search depth of the default level (6)",
           [](Options& o, const char* v) { return SetNumber(v, o.start.settings.depth); }},
    Option{"--endgame", "PLY", "ply from which the default level solves the endgame exactly (46)",
           [](Options& o, const char* v) { return SetNumber(v, o.start.settings.endgamePly); }},
    Option{"--verbose", "", "every request on standard error",
           [](Options& o, const char*) { return o.verbose = true; }},
    Option{"--help", "", "this text", [](Options& o, const char*) { return o.help = true; }},
};

void Usage(FILE* stream) {
  std::fprintf(stream, "usage: othello-web [options]\n\noptions:\n");
  for (const Option& option : kOptions) {
    const std::string left = std::string(option.name) + (option.argument.empty() ? "" : " ") +
                             std::string(option.argument);
    std::fprintf(stream, "  %-18s %.*s\n", left.c_str(), static_cast<int>(option.help.size()),
                 option.help.data());
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const Option* found = nullptr;
    for (const Option& option : kOptions)
      if (option.name == argv[i]) found = &option;
    if (found == nullptr) {
      std::fprintf(stderr, "othello-web: unknown option %s\n", argv[i]);
      return false;
    }
    const char* value = nullptr;
    if (!found->argument.empty()) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "othello-web: %s needs %s\n", argv[i], found->argument.data());
        return false;
      }
      value = argv[++i];
    }
    if (!found->apply(options, value)) {
      std::fprintf(stderr, "othello-web: bad value for %s: %s\n", argv[i - 1], value);
      return false;
    }
  }
  return true;
}

// The loaded data files, which every game's session shares; far too large for the stack.
GameSession gModel;

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage(stderr);
    return 2;
  }
  if (options.help) {
    Usage(stdout);
    return 0;
  }
  if (const char* why = SessionCheckSettings(options.start.settings)) {
    std::fprintf(stderr, "othello-web: %s\n", why);
    return 2;
  }
  if (options.directory != nullptr) {
    std::error_code error;
    std::filesystem::current_path(options.directory, error);
    if (error) {
      std::fprintf(stderr, "othello-web: cannot change to %s: %s\n", options.directory, error.message().c_str());
      return 2;
    }
  }
  // Start-up as every program's: a data file that fails to load is reported
  // and the engine plays on without it.
  const SessionLoad load = SessionStartUp(gModel, options.start);
  // A file named on the command line must load; the compiled-in names may be missing.
  const SessionOptions defaults = SessionDefaults();
  for (const auto& [given, name, code] :
       {std::tuple{options.start.brainFile != defaults.brainFile, options.start.brainFile, load.brain},
        std::tuple{options.start.gameLibFile != defaults.gameLibFile, options.start.gameLibFile, load.gameLib}})
    if (given && code != KV_OK) {
      std::fprintf(stderr, "othello-web: cannot load %s: %s\n", name, KVErrorText(code));
      return 2;
    }
  if (options.verbose) std::fprintf(stderr, "othello-web: endgame hash table of %d bytes\n", load.hashBytes);

  WebServer server;
  server.model = &gModel;
  WebLevel& normal = server.levels[kWebDefaultLevel - 1];
  normal.depth = options.start.settings.depth;
  normal.endgamePly = options.start.settings.endgamePly;
  httplib::Server http;
  WebServe(http, server, options.verbose ? stderr : nullptr);
  int port = options.port;
  if (port == 0) port = http.bind_to_any_port(options.host);
  else if (!http.bind_to_port(options.host, port)) port = -1;
  if (port <= 0) {
    std::fprintf(stderr, "othello-web: cannot listen on %s port %d\n", options.host, options.port);
    return 1;
  }
  std::printf("othello-web: listening on http://%s:%d/\n", options.host, port);
  std::fflush(stdout);
  return http.listen_after_bind() ? 0 : 1;
}
