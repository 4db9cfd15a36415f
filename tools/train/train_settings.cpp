#include "train_settings.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <variant>

#include "dataset.h"

namespace {

using Field = std::variant<std::string TrainSettings::*, int TrainSettings::*, double TrainSettings::*,
                           uint64_t TrainSettings::*>;

struct Option {
  const char* name;
  Field field;
  bool persisted;  // part of config.txt
  const char* help;
};

#define FIELD(f) &TrainSettings::f
const Option kOptions[] = {
    {"dir", FIELD(dir), false, "run directory (games, labels, model, report)"},
    {"data", FIELD(data), true, "directory of the data files the engine plays with"},
    {"out", FIELD(out), false, "directory that \"write\" writes the trained files to"},
    {"games", FIELD(games), true, "games of self-play"},
    {"workers", FIELD(workers), true, "worker processes (one per core)"},
    {"seed", FIELD(seed), true, "seed of the openings and random moves"},
    {"opening-plies", FIELD(openingPlies), true, "random moves from the start"},
    {"balance", FIELD(balance), true, "share of random openings kept, the most level by a search"},
    {"depth", FIELD(depth), true, "search depth of self-play"},
    {"random", FIELD(randomShare), true, "share of middle-game moves played at random"},
    {"one-sided", FIELD(oneSided), true, "1: only one side of each game, drawn per game, plays the random moves"},
    {"perfect", FIELD(perfectEmpties), true, "empties from which the solver plays"},
    {"label-empties", FIELD(labelEmpties), true, "empties up to which positions are solved"},
    {"hash-mb", FIELD(hashMb), false, "solver hash table per worker, MB"},
    {"minutes", FIELD(minutes), false, "self-play and labels start no game after this many minutes"},
    {"budget", FIELD(budget), false, "\"all\": minutes for the whole run, shared out by measured costs"},
    {"stage-width", FIELD(stageWidth), false, "plies per evaluation stage"},
    {"stage-overlap", FIELD(stageOverlap), false, "plies of training data beyond each stage side"},
    {"lambda", FIELD(lambda), false, "ridge of the evaluation tables"},
    {"order-lambda", FIELD(orderLambda), false, "ridge of the ordering tables"},
    {"order-scale", FIELD(orderScale), false, "ordering units per disc (0: the best of 0.25 ... 3)"},
    {"order-min-empties", FIELD(orderMinEmpties), false, "fewest empties of an ordering row"},
    {"order-max-empties", FIELD(orderMaxEmpties), false, "most empties of an ordering row"},
    {"iterations", FIELD(iterations), false, "conjugate-gradient iterations per fit"},
    {"threads", FIELD(threads), false, "fit threads (0: as many as workers)"},
    {"held-out", FIELD(heldOutEvery), true, "every n-th game is held out of the fits"},
    {"pool", FIELD(pool), false, "\"fit\": other run directories (comma-separated) whose games join the fit"},
    {"order-pool", FIELD(orderPool), false, "\"fit\": run directories whose games join the ordering fit only"},
    {"order-validate", FIELD(orderValidate), false,
     "\"fit\": positions (.obf) on which the solver's nodes choose the ordering scale"},
    {"generations", FIELD(generations), false, "\"all\": rounds of self-play, each with the last round's files"},
    {"worker", FIELD(worker), false, nullptr},
};
#undef FIELD

const Option* Find(const std::string& name) {
  for (const Option& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

std::string Get(const TrainSettings& s, const Option& o) {
  if (auto text = std::get_if<std::string TrainSettings::*>(&o.field)) return s.**text;
  if (auto integer = std::get_if<int TrainSettings::*>(&o.field)) return std::to_string(s.**integer);
  if (auto seed = std::get_if<uint64_t TrainSettings::*>(&o.field)) return std::to_string(s.**seed);
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", s.*std::get<double TrainSettings::*>(o.field));
  return text;
}

bool IsText(const Option& o) { return std::holds_alternative<std::string TrainSettings::*>(o.field); }

bool Set(TrainSettings& s, const Option& o, const std::string& value) {
  if (auto text = std::get_if<std::string TrainSettings::*>(&o.field)) {
    s.**text = value;
    return true;
  }
  if (value.empty()) return false;
  char* end = nullptr;
  if (auto integer = std::get_if<int TrainSettings::*>(&o.field)) {
    const long v = std::strtol(value.c_str(), &end, 10);
    s.**integer = int(v);
  } else if (auto seed = std::get_if<uint64_t TrainSettings::*>(&o.field)) {
    s.**seed = std::strtoull(value.c_str(), &end, 10);
  } else {
    s.*std::get<double TrainSettings::*>(o.field) = std::strtod(value.c_str(), &end);
  }
  return *end == 0;
}

}  // namespace

std::string ParseOptions(int argc, char** argv, int first, TrainSettings& s, std::vector<std::string>& positional,
                         std::vector<std::string>& given) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
      continue;
    }
    const Option* o = Find(arg.substr(2));
    if (o == nullptr) return "unknown option " + arg;
    if (i + 1 >= argc) return "option " + arg + " needs a value";
    if (!Set(s, *o, argv[++i])) return "bad value for " + arg + ": " + argv[i];
    given.push_back(o->name);
  }
  if (s.games < 0 || s.workers < 1 || s.workers > 256) return "--workers must be 1..256 and --games >= 0";
  if (s.depth < 1 || s.depth > 16) return "--depth must be 1..16";
  if (s.perfectEmpties < 0 || s.labelEmpties < s.perfectEmpties || s.labelEmpties > 39)
    return "need 0 <= --perfect <= --label-empties <= 39";
  if (s.openingPlies < 0 || s.openingPlies > 40) return "--opening-plies must be 0..40";
  if (!(s.balance > 0 && s.balance <= 1)) return "--balance must be in (0, 1]";
  if (s.stageWidth < 1 || s.stageWidth > 60) return "--stage-width must be 1..60";
  if (s.orderMinEmpties < 1 || s.orderMaxEmpties > 59 || s.orderMinEmpties > s.orderMaxEmpties)
    return "need 1 <= --order-min-empties <= --order-max-empties <= 59";
  if (s.orderScale < 0) return "--order-scale must not be negative";
  auto split = [](const std::string& list, std::vector<std::string>& dirs) {
    for (size_t start = 0; start < list.size();) {
      const size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) dirs.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  };
  split(s.pool, s.poolDirs);
  split(s.orderPool, s.orderPoolDirs);
  if (s.oneSided != 0 && s.oneSided != 1) return "--one-sided must be 0 or 1";
  if (s.generations < 1 || s.generations > 20) return "--generations must be 1..20";
  if (s.heldOutEvery < 2) return "--held-out must be at least 2";
  return {};
}

std::string UsageText() {
  std::ostringstream out;
  out << "usage: othello-train STAGE [options]\n"
         "stages: selfplay, labels, fit, write, all (each resumes where an interrupted run stopped)\n"
         "options:\n";
  const TrainSettings defaults;
  for (const Option& o : kOptions) {
    if (o.help == nullptr) continue;
    out << "  --" << o.name << " (" << Get(defaults, o) << "): " << o.help << "\n";
  }
  return out.str();
}

std::vector<std::string> WorkerArguments(const TrainSettings& s) {
  std::vector<std::string> args = {"--dir", s.dir, "--hash-mb", std::to_string(s.hashMb)};
  char deadline[64];
  std::snprintf(deadline, sizeof deadline, "%.17g", s.minutes);
  args.insert(args.end(), {"--minutes", deadline});
  for (const Option& o : kOptions)
    if (o.persisted) args.insert(args.end(), {std::string("--") + o.name, Get(s, o)});
  return args;
}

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

std::string ApplyRunConfig(const std::string& text, TrainSettings& s, const std::vector<std::string>& given) {
  std::map<std::string, std::string> stored;
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) return where + "not \"name = value\"";
    const std::string name = line.substr(0, eq);
    const Option* o = Find(name);
    if (o == nullptr || !o->persisted) return where + "unknown setting \"" + name + "\"";
    if (stored.count(name)) return where + name + " is set twice";
    TrainSettings probe;
    if (!Set(probe, *o, line.substr(eq + 3))) return where + "bad value for " + name + ": " + line.substr(eq + 3);
    stored[name] = line.substr(eq + 3);
  }
  for (const Option& o : kOptions) {
    if (!o.persisted || !stored.count(o.name)) continue;
    bool wasGiven = false;
    for (const std::string& g : given) wasGiven |= g == o.name;
    if (wasGiven) {
      std::string mine = Get(s, o);
      if (IsText(o)) mine = SearchPathDir(mine);
      if (mine != stored[o.name])
        return "--" + std::string(o.name) + " " + Get(s, o) + " differs from " + stored[o.name] +
               " of the run in " + s.dir + " (start a new run directory to change it)";
    }
    Set(s, o, stored[o.name]);
  }
  return CheckRunSettings(s);
}

std::string ReconcileConfig(TrainSettings& s, const std::vector<std::string>& given, bool create) {
  const std::string path = s.dir + "/config.txt";
  if (!create && !std::filesystem::exists(path)) return "no run in " + s.dir + " (no config.txt; run selfplay first)";
  std::error_code error;
  std::filesystem::create_directories(s.dir, error);
  if (error) return "cannot create " + s.dir + ": " + error.message();
  // The data directory is kept absolute so workers and later stages agree.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string problem = ApplyRunConfig(text, s, given);
    if (!problem.empty() && problem.rfind("--", 0) == 0) return problem;
    return problem.empty() ? problem : path + ": " + problem;
  }
  s.data = SearchPathDir(s.data);
  std::string text;
  for (const Option& o : kOptions)
    if (o.persisted) text += std::string(o.name) + " = " + Get(s, o) + "\n";
  return KVWriteFileAtomic(path, text);
}

std::string ReadRunSettings(const std::string& dir, TrainSettings& s) {
  if (!std::filesystem::exists(dir + "/config.txt")) return "no run in " + dir;
  s.dir = dir;
  return ReconcileConfig(s, {}, false);
}

std::string SearchPathDir(const std::string& dir) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(dir, error).lexically_normal();
  // Without a drive name: search paths separate their directories with ':'.
  return (full.root_directory() / full.relative_path()).string();
}

int WorkerFirstGame(const TrainSettings& s, int w) { return int(int64_t(s.games) * w / s.workers); }
