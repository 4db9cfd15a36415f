// The engine behind the NBoard protocol, for Othello GUIs: answers commands on
// standard input until quit or the end of the input. Messages go to standard
// output, notes about refused commands and data files to standard error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "errors.h"
#include "nboard.h"
#include "session.h"

namespace {

// Far too large for the stack: the session holds the think context.
NboardEngine gEngine;

void Loaded(bool verbose, const char* what, const std::string& name, const std::string& path, ErrorCode code) {
  if (code == KV_OK) {
    if (verbose) std::fprintf(stderr, "othello-nboard: %s %s loaded\n", what, name.c_str());
    return;
  }
  std::fprintf(stderr, "othello-nboard: warning: %s %s not loaded along %s: %s\n", what, name.c_str(), path.c_str(),
               KVErrorText(code));
}

}  // namespace

int main(int argc, char** argv) {
  const SessionOptions defaults = SessionDefaults();
  std::string brain = defaults.brainFile, gameLib = defaults.gameLibFile, dataPath = defaults.dataPath;
  std::string directory;
  ThinkSettings settings = defaults.settings;
  bool verbose = false;

  CLI::App app{"The engine behind the NBoard protocol (version 2), for Othello GUIs."};
  app.add_option("--brain", brain, "brain file, found along the data path")->capture_default_str();
  app.add_option("--game-lib", gameLib, "game library file, found along the data path")->capture_default_str();
  app.add_option("--data-path", dataPath, "colon-separated search path of both files")->capture_default_str();
  app.add_option("--chdir", directory, "change to this directory before loading (e.g. the data files' Database)");
  app.add_option("--method", settings.method, "search method")->capture_default_str();
  app.add_option("--depth", settings.depth, "midgame search depth in plies until the GUI sets one")
      ->capture_default_str();
  app.add_option("--endgame", settings.endgamePly, "ply from which the endgame is solved exactly")
      ->capture_default_str();
  app.add_flag("--verbose", verbose, "every data file loaded, on standard error");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "othello-nboard: %s\n", e.what());
    return 2;
  }
  if (const char* why = SessionCheckSettings(settings)) {
    std::fprintf(stderr, "othello-nboard: %s\n", why);
    return 2;
  }
  if (!directory.empty()) {
    std::error_code error;
    std::filesystem::current_path(directory, error);
    if (error) {
      std::fprintf(stderr, "othello-nboard: cannot change to %s: %s\n", directory.c_str(), error.message().c_str());
      return 2;
    }
  }
  SessionOptions options = defaults;
  options.brainFile = brain.c_str();
  options.gameLibFile = gameLib.c_str();
  options.dataPath = dataPath.c_str();
  // No time allowance of the context's own: only a GGF clock limits a think.
  settings.timeAllowance = 0;
  options.settings = settings;
  NboardInit(gEngine);
  const SessionLoad load = SessionStartUp(gEngine.game, options);
  Loaded(verbose, "game library", gameLib, dataPath, load.gameLib);
  Loaded(verbose, "brain", brain, dataPath, load.brain);
  if (verbose) std::fprintf(stderr, "othello-nboard: endgame hash table of %d bytes\n", load.hashBytes);
  gEngine.out = stdout;
  gEngine.log = stderr;
  return NboardServe(gEngine, stdin);
}
