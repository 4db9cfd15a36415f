// The engine behind the NBoard protocol, for Othello GUIs: answers commands on
// standard input until quit or the end of the input. Messages go to standard
// output, notes about refused commands and data files to standard error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "cli.h"
#include "errors.h"
#include "nboard.h"
#include "session.h"
#include "startup.h"

namespace {

struct Options {
  SessionOptions start = SessionDefaults();
  std::string brainFile = start.brainFile, gameLibFile = start.gameLibFile, dataPath = start.dataPath;
  std::string directory;
  bool verbose = false;
};

// The same options as othello-gtp's.
void AddOptions(CLI::App& app, Options& o) {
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
  app.add_option("--method", o.start.settings.method, "search method (0, 1, 2, 5 to 8)")
      ->type_name("N")
      ->transform(cli::Whole(0, 8))
      ->capture_default_str();
  app.add_option("--depth", o.start.settings.depth, "midgame search depth in plies, until the GUI sets one")
      ->type_name("N")
      ->transform(cli::Whole(1, 16))
      ->capture_default_str();
  app.add_option("--endgame", o.start.settings.endgamePly, "ply from which the endgame is solved exactly")
      ->type_name("PLY")
      ->transform(cli::Whole(0, 60))
      ->capture_default_str();
  app.add_flag("--verbose", o.verbose, "the data files loaded, on standard error")->disable_flag_override();
}

// Far too large for the stack: the session holds the think context.
NboardEngine gEngine;

// A file that failed has had its warning; --verbose tells the ones that loaded.
void Loaded(const Options& options, const char* what, const char* name, ErrorCode code) {
  if (options.verbose && code == KV_OK && name != nullptr && std::strcmp(name, "none") != 0)
    std::fprintf(stderr, "othello-nboard: %s %s loaded\n", what, name);
}

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  CLI::App app(
      "The engine behind the NBoard protocol (version 2), for Othello GUIs: answers commands on standard "
      "input until quit or the end of the input.",
      "othello-nboard");
  AddOptions(app, options);
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  if (const char* why = SessionCheckSettings(options.start.settings)) return cli::Refuse(app, why);
  options.start.brainFile = options.brainFile.c_str();
  options.start.gameLibFile = options.gameLibFile.c_str();
  options.start.dataPath = options.dataPath.c_str();
  // No time allowance of the context's own: only a GGF clock limits a think.
  options.start.settings.timeAllowance = 0;
  if (!options.directory.empty()) {
    std::error_code error;
    std::filesystem::current_path(options.directory, error);
    if (error) {
      std::fprintf(stderr, "othello-nboard: cannot change to %s: %s\n", options.directory.c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  NboardInit(gEngine);
  const SessionLoad load = SessionStartUp(gEngine.game, options.start);
  Loaded(options, "game library", options.start.gameLibFile, load.gameLib);
  Loaded(options, "brain", options.start.brainFile, load.brain);
  // A file named on the command line must load; the compiled-in names may be missing.
  for (const auto& [option, name, code] : {std::tuple{"--brain", options.start.brainFile, load.brain},
                                           std::tuple{"--game-lib", options.start.gameLibFile, load.gameLib}})
    if (app.count(option) > 0 && code != KV_OK) {
      std::fprintf(stderr, "othello-nboard: cannot load %s: %s\n", name, KVErrorText(code));
      return 2;
    }
  if (options.verbose) std::fprintf(stderr, "othello-nboard: endgame hash table of %d bytes\n", load.hashBytes);
  gEngine.out = stdout;
  gEngine.log = stderr;
  return NboardServe(gEngine, stdin);
}
