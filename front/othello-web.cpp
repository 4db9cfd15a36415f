// The engine behind a web page: a small local HTTP server whose page plays a
// person against the engine; its JSON API is answered by WebHandle.
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

#include "cli.h"
#include "errors.h"
#include "session.h"
#include "startup.h"
#include "web_api.h"
#include "web_http.h"

namespace {

struct Options {
  SessionOptions start = SessionDefaults();
  std::string brainFile = start.brainFile, gameLibFile = start.gameLibFile, dataPath = start.dataPath;
  std::string directory;
  std::string host = "127.0.0.1";
  int port = 8080;
  bool verbose = false;
};

void AddOptions(CLI::App& app, Options& o) {
  app.add_option("--port", o.port, "TCP port to listen on (0: any free port)")
      ->type_name("N")
      ->transform(cli::Whole(0, 65535))
      ->capture_default_str();
  app.add_option("--host", o.host, "address to listen on (127.0.0.1: this machine only)")
      ->type_name("ADDRESS")
      ->capture_default_str();
  app.add_option("--brain", o.brainFile, "brain file, found along the data path")
      ->type_name("FILE")
      ->capture_default_str();
  app.add_option("--game-lib", o.gameLibFile, "game library file, found along the data path")
      ->type_name("FILE")
      ->capture_default_str();
  app.add_option("--data-path", o.dataPath, "colon-separated search path of both files")
      ->type_name("PATH")
      ->capture_default_str();
  app.add_option("--chdir", o.directory, "change to this directory before loading (e.g. the data files' Database)")
      ->type_name("DIR");
  app.add_option("--method", o.start.settings.method, "search method of every level (0, 1, 2, 5 to 8)")
      ->type_name("N")
      ->transform(cli::Whole(0, 8))
      ->capture_default_str();
  app.add_option("--depth", o.start.settings.depth, "search depth of the default level")
      ->type_name("N")
      ->transform(cli::Whole(1, 16))
      ->capture_default_str();
  app.add_option("--endgame", o.start.settings.endgamePly, "ply from which the default level solves the endgame")
      ->type_name("PLY")
      ->transform(cli::Whole(0, 60))
      ->capture_default_str();
  app.add_flag("--verbose", o.verbose, "one line per request on standard error")->disable_flag_override();
}

// The loaded data files, which every game's session shares; far too large for the stack.
GameSession gModel;

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  CLI::App app("Plays the engine in a web page: a small HTTP server on this machine; open the address it prints.",
               "othello-web");
  AddOptions(app, options);
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  if (const char* why = SessionCheckSettings(options.start.settings)) return cli::Refuse(app, why);
  options.start.brainFile = options.brainFile.c_str();
  options.start.gameLibFile = options.gameLibFile.c_str();
  options.start.dataPath = options.dataPath.c_str();
  if (!options.directory.empty()) {
    std::error_code error;
    std::filesystem::current_path(options.directory, error);
    if (error) {
      std::fprintf(stderr, "othello-web: cannot change to %s: %s\n", options.directory.c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  // Start-up as every program's: a data file that fails to load is reported
  // and the engine plays on without it.
  const SessionLoad load = SessionStartUp(gModel, options.start);
  // A file named on the command line must load; the compiled-in names may be missing.
  for (const auto& [option, name, code] : {std::tuple{"--brain", options.start.brainFile, load.brain},
                                           std::tuple{"--game-lib", options.start.gameLibFile, load.gameLib}})
    if (app.count(option) > 0 && code != KV_OK) {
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
  if (port == 0)
    port = http.bind_to_any_port(options.host);
  else if (!http.bind_to_port(options.host, port))
    port = -1;
  if (port <= 0) {
    std::fprintf(stderr, "othello-web: cannot listen on %s port %d\n", options.host.c_str(), options.port);
    return 1;
  }
  std::printf("othello-web: listening on http://%s:%d/\n", options.host.c_str(), port);
  std::fflush(stdout);
  return http.listen_after_bind() ? 0 : 1;
}
