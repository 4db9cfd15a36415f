// The engine behind the Go Text Protocol, for GUIs and match runners: answers
// commands on standard input until quit or the end of the input.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "cli.h"
#include "errors.h"
#include "gtp.h"
#include "session.h"
#include "startup.h"

namespace {

struct Options {
  SessionOptions start = SessionDefaults();
  std::string brainFile = start.brainFile, gameLibFile = start.gameLibFile, dataPath = start.dataPath;
  std::string directory;
  bool verbose = false;
};

// The options; the help ends with the GTP commands.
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
  app.add_option("--depth", o.start.settings.depth, "search depth in plies")
      ->type_name("N")
      ->transform(cli::Whole(1, 16))
      ->capture_default_str();
  app.add_option("--endgame", o.start.settings.endgamePly, "ply from which the endgame is solved exactly")
      ->type_name("PLY")
      ->transform(cli::Whole(0, 60))
      ->capture_default_str();
  app.add_flag("--verbose", o.verbose, "diagnostics on standard error")->disable_flag_override();
  std::string commands = "GTP commands:\n";
  for (const GtpCommand& command : KVGtpCommands()) {
    char line[256];
    const std::string left = std::string(command.name) + " " + std::string(command.arguments);
    std::snprintf(line, sizeof line, "  %-45s %.*s\n", left.c_str(), static_cast<int>(command.help.size()),
                  command.help.data());
    commands += line;
  }
  app.footer(commands);
}

// Far too large for the stack: the session holds the think context.
GtpSession gSession;

// A file that failed has had its warning; --verbose tells the ones that loaded.
void Loaded(const Options& options, const char* what, const char* name, ErrorCode code) {
  if (options.verbose && code == KV_OK && name != nullptr && std::strcmp(name, "none") != 0)
    std::fprintf(stderr, "othello-gtp: %s %s loaded\n", what, name);
}

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  CLI::App app("The engine behind the Go Text Protocol: answers commands on standard input until quit or the end "
               "of the input.",
               "othello-gtp");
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
      std::fprintf(stderr, "othello-gtp: cannot change to %s: %s\n", options.directory.c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  // Start-up as the console program's: a file that fails to load leaves its
  // record empty and the engine plays on.
  KVGtpInit(gSession);
  const SessionLoad load = SessionStartUp(gSession.game, options.start);
  Loaded(options, "game library", options.start.gameLibFile, load.gameLib);
  Loaded(options, "brain", options.start.brainFile, load.brain);
  // A file named on the command line must load; the compiled-in names may be missing.
  for (const auto& [option, name, code] : {std::tuple{"--brain", options.start.brainFile, load.brain},
                                           std::tuple{"--game-lib", options.start.gameLibFile, load.gameLib}})
    if (app.count(option) > 0 && code != KV_OK) {
      std::fprintf(stderr, "othello-gtp: cannot load %s: %s\n", name, KVErrorText(code));
      return 2;
    }
  gSession.diagnostics = options.verbose ? stderr : nullptr;
  if (options.verbose) std::fprintf(stderr, "othello-gtp: endgame hash table of %d bytes\n", load.hashBytes);
  return KVGtpServe(gSession, stdin, stdout);
}
