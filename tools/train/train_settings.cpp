/*
 * Moves the trainer's settings between the command line, a run's config.txt and the arguments of
 * worker processes, driven by one table that ties option names to fields of TrainSettings.
 * ParseOptions fills the settings and notes which options were given. ReconcileConfig then writes
 * config.txt for a new run, or has ApplyRunConfig load the stored values, which replace defaults
 * but must agree with the options given. WorkerArguments turns settings back into options. The
 * functions that check or load a run's settings return a message, empty on success.
 */
#include "train_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cli.h"
#include "dataset.h"
#include "probcut.h"
#include "train_text.h"

namespace {

using Field = std::variant<std::string TrainSettings::*, int TrainSettings::*, double TrainSettings::*,
                           uint64_t TrainSettings::*>;

// One row of the option table. The type of the member pointer in `field` decides how the value is
// parsed, printed and checked.
struct Option {
  const char* name;
  Field field;
  bool persisted;  // part of config.txt
  const char* help;
  // Used for int and double fields only; the rows of text and uint64_t fields just hold 0, 0.
  double min, max;  // the accepted numbers (a uint64_t takes any)
};

// The largest finite double, not infinity, so an infinite value still falls outside the range.
constexpr double kAny = std::numeric_limits<double>::max();

// The row order of the table below is also the order of the lines in config.txt. Renaming a
// persisted row makes ApplyRunConfig refuse files that hold the old name, while a new row does no
// harm to old files, since a setting they lack is skipped.
#define FIELD(f) &TrainSettings::f
const Option kOptions[] = {
    {"dir", FIELD(dir), false, "run directory (games, labels, model, report)", 0, 0},
    {"data", FIELD(data), true, "directory of the data files the engine plays with", 0, 0},
    {"out", FIELD(out), false, "directory that \"write\" writes the trained files to", 0, 0},
    {"games", FIELD(games), true, "games of self-play", 0, 100000000},
    {"workers", FIELD(workers), true, "worker processes (one per core)", 1, 256},
    {"seed", FIELD(seed), true, "seed of the openings and random moves", 0, 0},
    {"opening-plies", FIELD(openingPlies), true, "random moves from the start", 0, 40},
    {"balance", FIELD(balance), true, "share of random openings kept, the most level by a search", 0, 1},
    {"depth", FIELD(depth), true, "search depth of self-play", 1, 16},
    {"random", FIELD(randomShare), true, "share of middle-game moves played at random", 0, 1},
    {"one-sided", FIELD(oneSided), true, "1: only one side of each game, drawn per game, plays the random moves", 0, 1},
    {"perfect", FIELD(perfectEmpties), true, "empties from which the solver plays", 0, 39},
    {"label-empties", FIELD(labelEmpties), true, "empties up to which positions are solved", 0, 39},
    {"hash-mb", FIELD(hashMb), false, "solver hash table per worker, MB", 1, 2047},
    {"minutes", FIELD(minutes), false, "self-play and labels start no game after this many minutes", 0, kAny},
    {"budget", FIELD(budget), false, "\"all\": minutes for the whole run, shared out by measured costs", 0, kAny},
    {"stage-width", FIELD(stageWidth), false, "plies per evaluation stage", 1, 60},
    {"stage-overlap", FIELD(stageOverlap), false, "plies of training data beyond each stage side", 0, 60},
    {"lambda", FIELD(lambda), false, "ridge of the evaluation tables", 0, kAny},
    {"order-lambda", FIELD(orderLambda), false, "ridge of the ordering tables", 0, kAny},
    {"order-scale", FIELD(orderScale), false, "ordering units per disc (0: the best of 0.25 ... 3)", 0, kAny},
    {"order-min-empties", FIELD(orderMinEmpties), false, "fewest empties of an ordering row", 1, 59},
    {"order-max-empties", FIELD(orderMaxEmpties), false, "most empties of an ordering row", 1, 59},
    {"iterations", FIELD(iterations), false, "conjugate-gradient iterations per fit", 0, 1000000},
    {"threads", FIELD(threads), false, "fit threads (0: as many as workers)", 0, 256},
    {"held-out", FIELD(heldOutEvery), true, "every n-th game is held out of the fits", 2, 1000000},
    {"pool", FIELD(pool), false, "\"fit\": other run directories (comma-separated) whose games join the fit", 0, 0},
    {"order-pool", FIELD(orderPool), false, "\"fit\": run directories whose games join the ordering fit only", 0, 0},
    {"order-validate", FIELD(orderValidate), false,
     "\"fit\": positions (.obf) on which the solver's nodes choose the ordering scale", 0, 0},
    {"cut-positions", FIELD(cutPositions), false, "\"probcut\": positions per stage", 1, 100000},
    {"cut-depth", FIELD(cutDepth), false, "\"probcut\": depth each position is searched to", 3, kProbCutMaxDepth},
    {"cut-min-depth", FIELD(cutMinDepth), false, "\"probcut\": the shallowest depth pruned", 3, kProbCutMaxDepth},
    {"cut-stage-width", FIELD(cutStageWidth), false, "\"probcut\": plies per stage of the regressions", 1, 60},
    {"cut-threshold", FIELD(cutThreshold), false, "\"probcut\": sigmas beyond the window that prune", 0, 10},
    {"generations", FIELD(generations), false, "\"all\": rounds of self-play, each with the last round's files", 1, 20},
    {"worker", FIELD(worker), false, nullptr, -1, 255},
};
#undef FIELD

// The text form of one setting, shared by the help's defaults, config.txt and the worker
// arguments. get_if yields a pointer to the member pointer, hence the double dereference in
// `s.**text`.
std::string Get(const TrainSettings& s, const Option& o) {
  if (auto text = std::get_if<std::string TrainSettings::*>(&o.field)) return s.**text;
  if (auto integer = std::get_if<int TrainSettings::*>(&o.field)) return std::to_string(s.**integer);
  if (auto seed = std::get_if<uint64_t TrainSettings::*>(&o.field)) return std::to_string(s.**seed);
  char text[64];
  // With 15 digits 0.1 prints as 0.1, not 0.10000000000000001. This matters because ApplyRunConfig
  // compares settings as text.
  std::snprintf(text, sizeof text, "%.15g", s.*std::get<double TrainSettings::*>(o.field));
  return text;
}

bool IsText(const Option& o) { return std::holds_alternative<std::string TrainSettings::*>(o.field); }

const Option* Find(const std::string& name) {
  for (const Option& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

// The rule of the option's numbers, as the command line applies it.
cli::Rule NumberRule(const Option& o) {
  if (std::holds_alternative<int TrainSettings::*>(o.field))
    return cli::Whole(static_cast<int>(o.min), static_cast<int>(o.max));
  // The bounds come from the type here: min and max are doubles and could not hold the largest
  // uint64_t exactly.
  if (std::holds_alternative<uint64_t TrainSettings::*>(o.field))
    return cli::Whole(uint64_t{0}, std::numeric_limits<uint64_t>::max());
  return cli::Real(o.min, o.max);
}

// Reads the value as the field's own type, all of it in plain decimal: a number
// that does not fit the field is refused, not wrapped. The range is checked apart.
bool Set(TrainSettings& s, const Option& o, const std::string& value) {
  // Text is taken as it stands, even when empty, so this branch cannot fail.
  if (auto text = std::get_if<std::string TrainSettings::*>(&o.field)) {
    s.** text = value;
    return true;
  }
  return std::visit(
      [&](auto field) {
        auto& target = s.*field;
        // Text has already returned above, but visit compiles the lambda for every alternative and
        // from_chars has no form for strings, so this branch must exist.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(target)>, std::string>) {
          return false;
        } else {
          std::remove_reference_t<decltype(target)> v{};
          const char* end = value.data() + value.size();
          const auto [next, error] = std::from_chars(value.data(), end, v);
          // from_chars stops at the first character it cannot use, so "12x", or "3.5" for an int,
          // leaves next short of end and is refused. The field is assigned only after this test
          // and keeps its old value on failure.
          if (value.empty() || error != std::errc() || next != end) return false;
          target = v;
          return true;
        }
      },
      o.field);
}

}  // namespace

// Returns -1 when the settings are ready to use, otherwise the status of cli::Parse or
// cli::Refuse. Ranges of single options are attached as rules before parsing; rules between
// options follow it. `given` receives the names that were on the command line, so that
// ApplyRunConfig can tell a chosen value from a default.
int ParseOptions(int argc, char** argv, TrainSettings& s, std::string& stage, std::vector<std::string>& given) {
  cli::App app(
      "Makes the brain, the evaluation pattern files and the solver's ordering pattern files from the "
      "engine's own games. Each stage resumes where an interrupted run stopped.",
      "othello-train");
  app.add_option("STAGE", stage, "selfplay, labels, fit, write, all or probcut")
      ->required()
      ->check({[](std::string& name) -> std::string {
                 for (const char* known : kStages)
                   if (name == known) return {};
                 if (name == "worker-selfplay" || name == "worker-labels" || name == "worker-probcut")
                   return {};  // the workers the stages start
                 return "\"" + name + "\" is not a stage: selfplay, labels, fit, write, all or probcut";
               },
               ""});
  // The defaults shown come from a fresh object, so values the caller already put into `s` do not
  // appear as defaults.
  const TrainSettings defaults;
  for (const Option& o : kOptions) {
    cli::Option* option = std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(s.*field)>;
          // The option is bound to the field in its own type, and that type picks the placeholder
          // and the rule: N for whole numbers, X for reals, and a path placeholder without a rule
          // for text.
          cli::Option* added = app.add_option(std::string("--") + o.name, s.*field, o.help ? o.help : "");
          if constexpr (std::is_same_v<T, int> || std::is_same_v<T, uint64_t>)
            added->type_name("N")->transform(NumberRule(o));
          else if constexpr (std::is_same_v<T, double>)
            added->type_name("X")->transform(NumberRule(o));
          else
            added->type_name(std::string_view(o.name) == "order-validate"                      ? "FILE"
                             : std::string_view(o.name).find("pool") != std::string_view::npos ? "DIR,..."
                                                                                               : "DIR");
          return added;
        },
        o.field);
    option->default_str(Get(defaults, o));
    if (o.help == nullptr) option->group("");  // internal
  }
  app.add_flag("--force", s.force,
               "\"write\": replace the data set --out holds (each file replaced must be as its MANIFEST lists it)")
      ->disable_flag_override();
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  for (const Option& o : kOptions)
    if (app.count(std::string("--") + o.name) > 0) given.push_back(o.name);

  // The first broken rule is the one reported. A balance of 0 passes the table's range of 0 to 1,
  // which includes both ends, and is refused only here.
  const char* rule = nullptr;
  if (s.labelEmpties < s.perfectEmpties)
    rule = "need --perfect <= --label-empties";
  else if (!(s.balance > 0))
    rule = "--balance must be in (0, 1]";
  else if (s.orderMinEmpties > s.orderMaxEmpties)
    rule = "need --order-min-empties <= --order-max-empties";
  else if (s.cutMinDepth > s.cutDepth)
    rule = "need --cut-min-depth <= --cut-depth";
  if (rule != nullptr) return cli::Refuse(app, rule);
  // Cuts the list at commas and drops empty pieces: "a,,b" gives a and b. Without a further comma,
  // find returns npos, which min turns into the list's size; the last piece is taken and start
  // moves past the end.
  auto split = [](const std::string& list, std::vector<std::string>& dirs) {
    for (size_t start = 0; start < list.size();) {
      const size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) dirs.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  };
  split(s.pool, s.poolDirs);
  split(s.orderPool, s.orderPoolDirs);
  return -1;
}

// The loop at the end passes the persisted settings on. Any other setting a worker needs must be
// added by hand, as --hash-mb, --minutes and the three --cut options are. The stage name and
// --worker are not included.
std::vector<std::string> WorkerArguments(const TrainSettings& s) {
  std::vector<std::string> args = {"--dir", s.dir, "--hash-mb", std::to_string(s.hashMb)};
  char deadline[64];
  // 17 significant digits bring a double back exactly when it is read again.
  std::snprintf(deadline, sizeof deadline, "%.17g", s.minutes);
  args.insert(args.end(), {"--minutes", deadline});
  // The probcut workers choose their positions as the stage does.
  args.insert(args.end(), {"--cut-positions", std::to_string(s.cutPositions), "--cut-depth", std::to_string(s.cutDepth),
                           "--cut-stage-width", std::to_string(s.cutStageWidth)});
  for (const Option& o : kOptions)
    if (o.persisted) args.insert(args.end(), {std::string("--") + o.name, Get(s, o)});
  return args;
}

// Checks the values themselves, whatever their source, because numbers from config.txt have not
// passed the command line's rules. Returns the first problem found, or an empty string. The tests
// written as !(...) also refuse NaN, for which every comparison is false.
std::string CheckRunSettings(const TrainSettings& s) {
  if (s.games < 0 || s.workers < 1 || s.workers > 256) return "workers must be 1..256 and games >= 0";
  if (s.depth < 1 || s.depth > 16) return "depth must be 1..16";
  if (s.perfectEmpties < 0 || s.labelEmpties < s.perfectEmpties || s.labelEmpties > 39)
    return "need 0 <= perfect <= label-empties <= 39";
  if (s.openingPlies < 0 || s.openingPlies > 40) return "opening-plies must be 0..40";
  if (!(s.balance > 0 && s.balance <= 1)) return "balance must be in (0, 1]";
  if (!(s.randomShare >= 0 && s.randomShare <= 1)) return "random must be in [0, 1]";
  if (s.oneSided != 0 && s.oneSided != 1) return "one-sided must be 0 or 1";
  if (s.heldOutEvery < 2) return "held-out must be at least 2";
  if (s.data.empty()) return "data must name a directory";
  return {};
}

// Works in three passes: read and check all lines, compare and assign, then check the resulting
// settings. A problem in the first pass leaves `s` untouched; one found later can leave it partly
// changed.
std::string ApplyRunConfig(const std::string& text, TrainSettings& s, const std::vector<std::string>& given) {
  std::map<std::string, std::string> stored;
  std::map<std::string, size_t> lines;
  size_t lineNumber = 0;
  for (const std::string& line : TextLines(text)) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // The first " = " splits the line, so a value may contain the same characters again: "data =
    // /a = b" gives the value "/a = b".
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) return where + "not \"name = value\"";
    const std::string name = line.substr(0, eq);
    const Option* o = Find(name);
    // Options that exist but are not persisted are refused as well, so a line such as "threads =
    // 4" is an error.
    if (o == nullptr || !o->persisted) return where + "unknown setting \"" + name + "\"";
    if (stored.count(name)) return where + name + " is set twice";
    // Parsed into a throwaway object, so a bad line further down cannot leave `s` half filled.
    TrainSettings probe;
    if (!Set(probe, *o, line.substr(eq + 3))) return where + "bad value for " + name + ": " + line.substr(eq + 3);
    stored[name] = line.substr(eq + 3);
    lines[name] = lineNumber;
  }
  for (const Option& o : kOptions) {
    // A setting the file lacks keeps the value it has in `s`, from the command line or the
    // default.
    if (!o.persisted || !stored.count(o.name)) continue;
    bool wasGiven = false;
    for (const std::string& g : given) wasGiven |= g == o.name;
    if (wasGiven) {
      // Brings the given value to the form the file holds before comparing: a relative directory
      // becomes absolute, and --random 0.10 becomes "0.1" through Get.
      std::string mine = Get(s, o);
      if (IsText(o)) mine = SearchPathDir(mine);
      if (mine != stored[o.name])
        return "--" + std::string(o.name) + " " + Get(s, o) + " differs from " + stored[o.name] + " of the run in " +
               s.dir + " (start a new run directory to change it)";
    }
    // The result can be ignored, since the same text already passed Set on the probe.
    Set(s, o, stored[o.name]);
  }
  if (std::string problem = CheckRunSettings(s); !problem.empty()) return problem;
  // Then the command line's rule for each number (range, finite), naming its line;
  // the rules between settings come first, as their messages say more.
  for (const Option& o : kOptions) {
    if (!o.persisted || IsText(o) || !stored.count(o.name)) continue;
    std::string value = stored[o.name];
    // Catches limits that CheckRunSettings does not test, such as the table's upper bound of
    // 100000000 games.
    if (const std::string why = NumberRule(o).check(value); !why.empty())
      return "line " + std::to_string(lines[o.name]) + ": bad value for " + o.name + ": " + why;
  }
  return {};
}

// Brings `s` and the run's config.txt into agreement. An existing file is read and never
// rewritten; without one, the persisted settings of `s` are written as the new run's file. With
// `create` false a missing file is an error.
std::string ReconcileConfig(TrainSettings& s, const std::vector<std::string>& given, bool create) {
  const std::string path = s.dir + "/config.txt";
  // Tested before the directory is created, so a mistyped --dir leaves no empty directory behind.
  if (!create && !std::filesystem::exists(path)) return "no run in " + s.dir + " (no config.txt; run selfplay first)";
  std::error_code error;
  std::filesystem::create_directories(s.dir, error);
  if (error) return "cannot create " + s.dir + ": " + error.message();
  // The data directory is kept absolute so workers and later stages agree.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string problem = ApplyRunConfig(text, s, given);
    // A message that starts with "--" is about a command line option, so it is returned as it is;
    // the others concern the file's content and get its path in front.
    if (!problem.empty() && problem.rfind("--", 0) == 0) return problem;
    return problem.empty() ? problem : path + ": " + problem;
  }
  // Must come before the loop that builds the text, so that the file holds the form ApplyRunConfig
  // later compares with.
  s.data = SearchPathDir(s.data);
  std::string text;
  for (const Option& o : kOptions)
    if (o.persisted) text += std::string(o.name) + " = " + Get(s, o) + "\n";
  return KVWriteFileAtomic(path, text);
}

// Loads the settings of an existing run. With no options given nothing can conflict, so the stored
// values simply replace those in `s`; settings that are not persisted keep the caller's values,
// except `dir`.
std::string ReadRunSettings(const std::string& dir, TrainSettings& s) {
  if (!std::filesystem::exists(dir + "/config.txt")) return "no run in " + dir;
  s.dir = dir;
  return ReconcileConfig(s, {}, false);
}

// Makes a directory absolute and resolves "." and ".." by text alone, without following links:
// "../data" seen from /runs/a becomes /runs/data. On Windows, "data" seen from C:\train becomes
// \train\data.
std::string SearchPathDir(const std::string& dir) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(dir, error).lexically_normal();
  // Without a drive name: search paths separate their directories with ':'.
  return (full.root_directory() / full.relative_path()).string();
}

// The first game of worker w. With the value for w + 1 as the end, the ranges join without gap or
// overlap and differ in size by at most one: 10 games on 4 workers start at 0, 2, 5 and 7, and w =
// 4 gives 10. The product is taken in 64 bits because 100000000 games times 255 does not fit an
// int.
int WorkerFirstGame(const TrainSettings& s, int w) {
  return static_cast<int>(static_cast<int64_t>(s.games) * w / s.workers);
}
