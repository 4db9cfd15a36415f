// The engine behind the Go Text Protocol, for GUIs and match runners: answers
// commands on standard input until quit or the end of the input.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "errors.h"
#include "gtp.h"
#include "session.h"

namespace {

struct Options {
  SessionOptions start = SessionDefaults();
  const char* directory = nullptr;
  bool verbose = false;
  bool help = false;
};

bool SetText(Options&, const char* value, const char** field) {
  *field = value;
  return true;
}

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
    Option{"--brain", "FILE", "brain file, found along the data path (default.brn)",
           [](Options& o, const char* v) { return SetText(o, v, &o.start.brainFile); }},
    Option{"--game-lib", "FILE", "game library file, found along the data path (opening.lib)",
           [](Options& o, const char* v) { return SetText(o, v, &o.start.gameLibFile); }},
    Option{"--data-path", "PATH", "colon-separated search path of both files (./:../Database)",
           [](Options& o, const char* v) { return SetText(o, v, &o.start.dataPath); }},
    Option{"--chdir", "DIR", "change to this directory before loading (e.g. the data files' Database)",
           [](Options& o, const char* v) { return SetText(o, v, &o.directory); }},
    Option{"--method", "N", "search method (0)", [](Options& o, const char* v) { return SetNumber(v, o.start.settings.method); }},
    Option{"--depth", "N", "search depth in plies (6)",
           [](Options& o, const char* v) { return SetNumber(v, o.start.settings.depth); }},
    Option{"--endgame", "PLY", "ply from which the endgame is solved exactly (46)",
           [](Options& o, const char* v) { return SetNumber(v, o.start.settings.endgamePly); }},
    Option{"--verbose", "", "diagnostics on standard error",
           [](Options& o, const char*) { return o.verbose = true; }},
    Option{"--help", "", "this text", [](Options& o, const char*) { return o.help = true; }},
};

void Usage(FILE* stream) {
  std::fprintf(stream, "usage: othello-gtp [options]\n\noptions:\n");
  for (const Option& option : kOptions) {
    const std::string left = std::string(option.name) + (option.argument.empty() ? "" : " ") +
                             std::string(option.argument);
    std::fprintf(stream, "  %-18s %.*s\n", left.c_str(), static_cast<int>(option.help.size()),
                 option.help.data());
  }
  std::fprintf(stream, "\nGTP commands:\n");
  for (const GtpCommand& command : KVGtpCommands()) {
    const std::string left = std::string(command.name) + " " + std::string(command.arguments);
    std::fprintf(stream, "  %-45s %.*s\n", left.c_str(), static_cast<int>(command.help.size()),
                 command.help.data());
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const Option* found = nullptr;
    for (const Option& option : kOptions)
      if (option.name == argv[i]) found = &option;
    if (found == nullptr) {
      std::fprintf(stderr, "othello-gtp: unknown option %s\n", argv[i]);
      return false;
    }
    const char* value = nullptr;
    if (!found->argument.empty()) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "othello-gtp: %s needs %s\n", argv[i], found->argument.data());
        return false;
      }
      value = argv[++i];
    }
    if (!found->apply(options, value)) {
      std::fprintf(stderr, "othello-gtp: bad value for %s: %s\n", argv[i - 1], value);
      return false;
    }
  }
  return true;
}

// Far too large for the stack: the session holds the think context.
GtpSession gSession;

void Loaded(const Options& options, const char* what, const char* name, ErrorCode code) {
  if (!options.verbose) return;
  if (code == KV_OK)
    std::fprintf(stderr, "othello-gtp: %s %s loaded\n", what, name);
  else
    std::fprintf(stderr, "othello-gtp: %s %s not loaded along %s: %s\n", what, name, options.start.dataPath,
                 KVErrorText(code));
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
  if (const char* why = SessionCheckSettings(options.start.settings)) {
    std::fprintf(stderr, "othello-gtp: %s\n", why);
    return 2;
  }
  if (options.directory != nullptr) {
    std::error_code error;
    std::filesystem::current_path(options.directory, error);
    if (error) {
      std::fprintf(stderr, "othello-gtp: cannot change to %s: %s\n", options.directory, error.message().c_str());
      return 2;
    }
  }
  // Start-up as the console program's: a file that fails to load leaves its
  // record empty and the engine plays on.
  KVGtpInit(gSession);
  const SessionLoad load = SessionStartUp(gSession.game, options.start);
  Loaded(options, "game library", options.start.gameLibFile, load.gameLib);
  Loaded(options, "brain", options.start.brainFile, load.brain);
  gSession.diagnostics = options.verbose ? stderr : nullptr;
  if (options.verbose) std::fprintf(stderr, "othello-gtp: endgame hash table of %d bytes\n", load.hashBytes);
  return KVGtpServe(gSession, stdin, stdout);
}
