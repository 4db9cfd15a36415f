// The command line and start-up every front-end program shares: othello-gtp's
// data-file and think options, the working folder, the session's start-up with
// its warnings, and the rule that a file named on the command line must load.
// Only the programs include it (they link the command-line conventions).
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli.h"
#include "errors.h"
#include "session.h"

struct FrontOptions {
  SessionOptions start = SessionDefaults();
  std::string brainFile = start.brainFile, gameLibFile = start.gameLibFile, dataPath = start.dataPath;
  std::string directory;
  bool verbose = false;
  int moveMs = 0;
  std::string clockSearch = "timed";
  std::string without;
  int valueThreads = KVDefaultValueThreads();
};

// The elements of the timed think that --without switches off.
inline constexpr std::pair<const char*, bool TimedElements::*> kTimedElements[] = {
    {"table", &TimedElements::table}, {"probcut", &TimedElements::probCut}, {"book", &TimedElements::book},
    {"solve", &TimedElements::solve}, {"weighting", &TimedElements::weighted},
};
inline constexpr const char* kTimedElementList = "table, probcut, book, solve or weighting";

// The field of an element's name; null for no such element.
inline bool TimedElements::*TimedElementField(const std::string& name) {
  for (const auto& [known, field] : kTimedElements)
    if (name == known) return field;
  return nullptr;
}

// The names of a comma-separated list.
inline std::vector<std::string> TimedElementNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = std::min(list.find(',', from), list.size());
    names.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

inline void AddFrontOptions(cli::App& app, FrontOptions& o, const char* depthHelp, const char* verboseHelp) {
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
  app.add_option("--depth", o.start.settings.depth, depthHelp)
      ->type_name("N")
      ->transform(cli::Whole(1, KV_MAX_DEPTH))
      ->capture_default_str();
  app.add_option("--endgame", o.start.settings.endgamePly, "ply from which the endgame is solved exactly")
      ->type_name("PLY")
      ->transform(cli::Whole(0, 60))
      ->capture_default_str();
  app.add_option("--move-time", o.moveMs,
                 "without a controller's clock, think about this many milliseconds a move instead of to the depth")
      ->type_name("MS")
      ->transform(cli::Whole(1, 3600000));
  app.add_option("--clock-search", o.clockSearch,
                 "what thinks under a clock or --move-time: timed (the timed search, the book, the solve when it "
                 "fits) or deepen (the depth search one ply deeper at a time)")
      ->type_name("KIND")
      ->check({[](std::string& name) -> std::string {
                 return name == "timed" || name == "deepen" ? "" : "\"" + name + "\" is not timed or deepen";
               },
               ""})
      ->capture_default_str();
  app.add_option("--without", o.without,
                 "switch elements of the timed think off, to measure them: table, probcut, book, solve, weighting")
      ->type_name("ELEMENT,...")
      ->check({[](std::string& names) -> std::string {
                 for (const std::string& name : TimedElementNames(names))
                   if (!TimedElementField(name)) return "\"" + name + "\" is not an element: " + kTimedElementList;
                 return {};
               },
               ""});
  app.add_flag("--verbose", o.verbose, verboseHelp)->disable_flag_override();
}

// For the programs that value every move of a position for a GUI.
inline void AddValueThreadsOption(cli::App& app, FrontOptions& o) {
  app.add_option("--value-threads", o.valueThreads,
                 "threads that value the moves of a position at once (default: the cores, up to 4)")
      ->type_name("N")
      ->transform(cli::Whole(1, KV_VALUE_THREADS_MAX));
}

// After a parse the program goes on with: the settings checked, the working
// folder changed, the session started up. Returns -1 when the program goes on,
// otherwise its exit status (2: a refused setting, folder or named file).
inline int StartFront(const cli::App& app, FrontOptions& o, GameSession& session, SessionLoad& load) {
  const char* program = app.get_name().c_str();
  if (const char* why = SessionCheckSettings(o.start.settings)) return cli::Refuse(app, why);
  o.start.brainFile = o.brainFile.c_str();
  o.start.gameLibFile = o.gameLibFile.c_str();
  o.start.dataPath = o.dataPath.c_str();
  if (!o.directory.empty()) {
    std::error_code error;
    std::filesystem::current_path(o.directory, error);
    if (error) return cli::Refuse(app, "cannot change to " + o.directory + ": " + error.message());
  }
  // A file that fails to load has had its warning and leaves its record empty;
  // the engine plays on. --verbose tells the ones that loaded.
  load = SessionStartUp(session, o.start);
  for (const auto& [option, what, name, code] :
       {std::tuple{"--game-lib", "game library", o.start.gameLibFile, load.gameLib},
        std::tuple{"--brain", "brain", o.start.brainFile, load.brain}}) {
    if (o.verbose && code == KV_OK && name != nullptr && std::strcmp(name, "none") != 0)
      std::fprintf(stderr, "%s: %s %s loaded\n", program, what, name);
    // A file named on the command line must load; the compiled-in names may be missing.
    if (app.count(option) > 0 && code != KV_OK)
      return cli::Refuse(app, std::string("cannot load ") + name + ": " + KVErrorText(code));
  }
  if (o.verbose) std::fprintf(stderr, "%s: endgame hash table of %d bytes\n", program, load.hashBytes);
  session.moveMs = o.moveMs;
  session.engine->SetValueThreads(o.valueThreads);
  session.clockSearch = o.clockSearch == "deepen" ? SearchKind::Fixed : SearchKind::Timed;
  if (!o.without.empty())
    for (const std::string& name : TimedElementNames(o.without)) session.timedUse.*TimedElementField(name) = false;
  return -1;
}
