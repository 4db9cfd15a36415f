// The engine behind a web page: a small local HTTP server whose page plays a
// person against the engine; its JSON API is answered by WebHandle.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "brain.h"
#include "errors.h"
#include "gamelib.h"
#include "libinit.h"
#include "patterns.h"
#include "session.h"
#include "solver.h"
#include "web_api.h"
#include "web_http.h"

namespace {

struct Options {
  const char* brainFile = "default.brn";
  const char* gameLibFile = "opening.lib";
  const char* dataPath = "./:../Database";
  const char* directory = nullptr;
  const char* host = "127.0.0.1";
  int32_t port = 8080;
  ThinkSettings settings{0, 6, 46, 45};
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
           [](Options& o, const char* v) { return (o.brainFile = v), true; }},
    Option{"--game-lib", "FILE", "game library file, found along the data path (opening.lib)",
           [](Options& o, const char* v) { return (o.gameLibFile = v), true; }},
    Option{"--data-path", "PATH", "colon-separated search path of both files (./:../Database)",
           [](Options& o, const char* v) { return (o.dataPath = v), true; }},
    Option{"--chdir", "DIR", "change to this directory before loading (e.g. the data files' Database)",
           [](Options& o, const char* v) { return (o.directory = v), true; }},
    Option{"--method", "N", "search method of every level (0)",
           [](Options& o, const char* v) { return SetNumber(v, o.settings.method); }},
    Option{"--depth", "N", "search depth of the default level (6)",
           [](Options& o, const char* v) { return SetNumber(v, o.settings.depth); }},
    Option{"--endgame", "PLY", "ply from which the default level solves the endgame exactly (46)",
           [](Options& o, const char* v) { return SetNumber(v, o.settings.endgamePly); }},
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

void Loaded(const Options& options, const char* what, const char* name, ErrorCode code) {
  if (code != KV_OK)
    std::fprintf(stderr, "warning: %s %s not loaded along %s: %s\n", what, name, options.dataPath, KVErrorText(code));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage(stderr);
    return 2;
  }
  if (options.help) {
    Usage(stdout);
    return 0;
  }
  if (const char* why = SessionCheckSettings(options.settings)) {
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
  KVLibInit();
  Loaded(options, "game library", options.gameLibFile,
         KVLoadGameLib(options.gameLibFile, options.dataPath, gModel.gameLib));
  Loaded(options, "brain", options.brainFile, KVLoadBrain(options.brainFile, options.dataPath, gModel.brain));
  SessionInit(gModel);
  gModel.settings = options.settings;
  SessionApplySettings(gModel);
  Grid start;
  KVGridStart(start);
  KVLoadEvalPatterns(gModel.context, start);
  int size = 4194304;
  while (KVEndInit(gModel.context, size) == 0) {
    if (size / 2 < 64) {
      std::fprintf(stderr, "othello-web: not enough memory for the endgame hash table\n");
      return 1;
    }
    size /= 2;
  }

  WebServer server;
  server.model = &gModel;
  WebLevel& normal = server.levels[kWebDefaultLevel - 1];
  normal.depth = options.settings.depth;
  normal.endgamePly = options.settings.endgamePly;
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
