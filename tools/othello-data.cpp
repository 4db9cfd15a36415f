// othello-data: checks data files with the engine's own loaders, writes the
// default data set, and writes the seed inputs of the fuzz targets.
//
//   othello-data check FILE...      load each file, print what it holds, and
//                                   check what the loaders assume and the
//                                   folder's MANIFEST (a MANIFEST: every file it lists)
//   othello-data make-default [--force] DIR
//                                   write the default data set into DIR; one
//                                   there already is replaced only with --force
//   othello-data seeds DIR          write small seed inputs per fuzz target
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Kvio.h"
#include "brain.h"
#include "cli.h"
#include "data/default_set.h"
#include "datacheck.h"
#include "dataset.h"
#include "datawrite.h"
#include "gamelib.h"
#include "patterns.h"
#include "probcut.h"
#include "startup.h"

namespace {

namespace fs = std::filesystem;

// --- check ---

void printBrain(const Brain& brain) {
  std::printf("  brain \"%s\"  Id: %d  NeuronNb: %d\n  Comment: %s\n", brain.Name, brain.Id, brain.NeuronNb,
              brain.Comment);
  // KVBrainSlot is handed this copy, as brain itself is const. The copy is only read through and
  // never released; checkFile frees the loaded brain.
  Brain copy = brain;
  for (const char* kind : kBrainKinds) {
    const float* values = KVBrainSlot(copy, kind);
    float low = values[0], high = values[0];
    // fmin and fmax return the other operand when one is NaN, so a NaN among the 60 values need
    // not show in the range, though it still appears in the listing below.
    for (int t = 0; t < 60; ++t) low = std::fmin(low, values[t]), high = std::fmax(high, values[t]);
    std::printf("  %s (%g .. %g):\n", kind, static_cast<double>(low), static_cast<double>(high));
    for (int t = 0; t < 60; ++t) {
      std::printf("%s%g", t % 10 == 0 ? "    " : " ", static_cast<double>(values[t]));
      if (t % 10 == 9) std::puts("");
    }
  }
}

void printPatterns(const PatternLib& lib) {
  // A table has one entry per combination of Size three-valued digits, so Size 2 gives 9 entries.
  // This count is also the stride between tables in Body.
  const int32_t entries = kPowersOfThree[lib.Size];
  std::printf("  pattern library  Size: %d (%d entries per table)  PogNb: %d\n  Pogs:", lib.Size, entries, lib.PogNb);
  for (int j = 0; j < lib.PogNb; ++j) std::printf(" %d", lib.Pogs[j]);
  std::puts("");
  // The loop has no step of its own: each pass prints one run of equal PlyPog values and moves t
  // past it. If plies 0-29 share one value and 30-59 another, two lines come out. The bound on end
  // + 1 keeps the scan inside the 60 plies.
  for (int t = 0; t < 60;) {
    int end = t;
    while (end + 1 < 60 && lib.PlyPog[end + 1] == lib.PlyPog[t]) ++end;
    std::printf("  plies %d-%d: pog %d\n", t, end, lib.PlyPog[t]);
    t = end + 1;
  }
  for (int j = 0; j < lib.PogNb; ++j) {
    // Tables lie back to back in Body. The product is widened to 64 bits first, so it cannot
    // overflow a 32-bit int.
    const int8_t* table = lib.Body + static_cast<int64_t>(j) * entries;
    // The limits start at the opposite ends of the int8_t range, so the first entry replaces both.
    int low = 127, high = -128, nonzero = 0;
    for (int32_t i = 0; i < entries; ++i) {
      low = std::min<int>(low, table[i]);
      high = std::max<int>(high, table[i]);
      nonzero += table[i] != 0;
    }
    std::printf("  pog %d: entries %d .. %d, %d nonzero\n", j, low, high, nonzero);
  }
}

void printGameLib(const GameLib& lib) {
  std::printf("  game library \"%s\"  Id: %d\n  Comment: %s\n", lib.Name, lib.Id, lib.Comment);
  std::printf("  GameNb: %d  MoveNb: %d  Compact: %d  Growing: %d\n  main block: %d bytes\n", lib.GameNb, lib.MoveNb,
              lib.Compact, lib.Growing, lib.UsedNb);
  for (int n = 0; n < lib.InfoNb; ++n) {
    const GameLibInfo& info = *lib.Infos[n];
    std::printf("  info %d \"%s\": kind %s, Location %d, RealSz %d, AuxSz %d\n", n, info.Name ? info.Name : "(none)",
                info.Kind ? info.Kind : "(none)", info.Location, info.RealSz, info.AuxSz);
    // An info without a decoder or an item size gets just its summary line. The size test also
    // guards the division that follows.
    if (info.Decode == nullptr || info.ItemSize == 0) continue;
    // Integer division drops a trailing partial item: 7 bytes of 2-byte items count as 3.
    const int items = info.RealSz / info.ItemSize;
    std::printf("    %d items:", items);
    for (int i = 0; i < items && i < 12; ++i) {
      ValueCell cell{};
      // Decode fills the cell from the item's raw bytes, and the member to print is then picked to
      // match: f32 for kind float32, otherwise u8, i16 or i32 by item size.
      info.Decode(info.Data + i * info.ItemSize, &cell);
      if (std::strcmp(info.Kind, "float32") == 0)
        std::printf(" %g", static_cast<double>(cell.f32));
      else
        std::printf(" %ld", info.ItemSize == 1 ? long{cell.u8} : info.ItemSize == 2 ? long{cell.i16} : long{cell.i32});
    }
    std::puts(items > 12 ? " ..." : "");
  }
}

void printProbCut(const ProbCutTable& table) {
  const int depths = table.maxDepth - table.minDepth + 1;
  std::printf("  ProbCut regressions  StageWidth: %d  depths %d..%d  Threshold: %g\n", table.stageWidth, table.minDepth,
              table.maxDepth, static_cast<double>(table.threshold));
  // Pairs are stored stage by stage, with one pair per depth inside each stage. With depths 3..4
  // there are two per stage, so index 3 is stage 1, depth 4.
  for (size_t i = 0; i < table.pairs.size(); ++i) {
    const CutPair& pair = table.pairs[i];
    std::printf("  stage %zu depth %zu from %d: slope %g intercept %g sigma %g\n", i / static_cast<size_t>(depths),
                table.minDepth + i % static_cast<size_t>(depths), pair.shallow, static_cast<double>(pair.slope),
                static_cast<double>(pair.intercept), static_cast<double>(pair.sigma));
  }
}

// The "Version:" of a data file, looked up in its first 4095 bytes.
std::string versionOf(FILE* stream) {
  // The buffer is one byte larger than the most that is read, which leaves room for the terminator
  // the header search needs.
  char text[KV_HEADER_SIZE] = {};
  const size_t length = std::fread(text, 1, sizeof text - 1, stream);
  text[length] = '\0';
  // The loader chosen afterwards gets this same stream and has to start from its first byte.
  std::rewind(stream);
  char* version = KVHeaderValue(text, "Version:", "undefined");
  std::string result = version;
  // The value belongs to the caller, so it is copied into result before it is released.
  KVFree(version);
  return result;
}

// The loaders' own reading, shown, then everything they assume and the MANIFEST.
ErrorCode checkFile(const char* fileName, std::string& why) {
  // Failures come back in two ways: the returned code says the file could not be opened or loaded,
  // while why describes a problem found after a successful load. A caller has to test both, since
  // KV_OK can come with a non-empty why.
  FILE* stream = nullptr;
  ErrorCode code = KVOpenFile(fileName, &stream);
  if (code != KV_OK) return code;
  const std::string version = versionOf(stream);
  std::printf("%s: %s\n", fileName, version.c_str());
  if (version == kBrainVersion) {
    // The structure starts zeroed and is freed whether or not the load succeeds, so a load that
    // stops halfway is cleaned up too. The pattern and game library branches follow the same
    // pattern.
    Brain brain{};
    if ((code = KVReadBrain(stream, brain)) == KV_OK) printBrain(brain);
    KVFreeBrain(brain);
  } else if (version == kPatternVersion) {
    PatternLib* lib = nullptr;
    if ((code = KVReadPatternLib(stream, fileName, &lib)) == KV_OK) printPatterns(*lib);
    KVFreePatternLib(lib);
  } else if (version == kGameLibVersion) {
    GameLib lib{};
    if ((code = KVReadGameLib(stream, lib)) == KV_OK) printGameLib(lib);
    KVFreeGameLib(lib);
  } else if (version == kProbCutVersion) {
    ProbCutTable table;
    if ((code = KVReadProbCut(stream, table)) == KV_OK) printProbCut(table);
  } else {
    // The code is set rather than returned at once, so that the stream is still closed below.
    code = KV_ERR_BAD_VERSION;
  }
  std::fclose(stream);
  if (code != KV_OK) return code;
  // The stream is closed by now, and this check works from the file's name. The bare file name is
  // passed beside the full path.
  why = KVCheckDataFile(fileName, fs::path(fileName).filename().string());
  // The MANIFEST is consulted only when the data check found nothing, so why holds one problem at
  // most from the two checks.
  if (why.empty()) why = KVCheckAgainstManifest(fileName);
  return code;
}

// A MANIFEST: every file it lists, checked as above.
bool checkManifest(const std::string& manifest, std::vector<std::string>& problems) {
  std::ifstream in(manifest, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<ManifestEntry> entries;
  // The iterators read the stream's buffer directly and leave its state bits alone, so testing the
  // stream here tells whether the open succeeded. An empty file therefore still reaches the
  // parser.
  std::string why = in ? KVParseManifest(text, entries) : "cannot be read";
  if (!why.empty()) {
    problems.push_back(manifest + ": " + why);
    return false;
  }
  std::printf("%s: %zu files\n", manifest.c_str(), entries.size());
  bool ok = true;
  for (const ManifestEntry& entry : entries) {
    // Listed names are taken relative to the MANIFEST's own folder, not the working directory.
    const std::string file = (fs::path(manifest).parent_path() / entry.name).string();
    // A missing file is recorded and the loop goes on, so one run reports the problems of the
    // whole list.
    if (!fs::exists(file)) {
      problems.push_back(file + ": listed in " + manifest + " but missing");
      ok = false;
      continue;
    }
    why.clear();
    const ErrorCode code = checkFile(file.c_str(), why);
    if (code != KV_OK || !why.empty()) {
      // The load error takes precedence, because checkFile fills why only once the file has
      // loaded.
      problems.push_back(file + ": " + (code != KV_OK ? KVErrorText(code) : why));
      ok = false;
    }
  }
  return ok;
}

int check(const std::vector<std::string>& files, bool) {
  int status = 0;
  for (const std::string& file : files) {
    std::vector<std::string> problems;
    if (fs::path(file).filename() == kManifestName) {
      // The result can be ignored: each failure also adds to problems, which decides the exit
      // status below.
      checkManifest(file, problems);
    } else {
      std::string why;
      const ErrorCode code = checkFile(file.c_str(), why);
      if (code != KV_OK) problems.push_back(file + ": " + KVErrorText(code));
      if (!why.empty()) problems.push_back(file + ": " + why);
    }
    // Standard output is flushed first so that, when both streams go to the same place, the
    // problems follow the listing they belong to.
    std::fflush(stdout);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    if (!problems.empty()) status = 1;
  }
  return status;
}

// --- make-default and seeds ---

bool writeAll(const fs::path& dir, const std::vector<defaultset::DataFile>& files) {
  std::error_code error;
  // The error is not examined here: if the folder could not be made, the first KVWriteFile into it
  // fails and is reported. A folder that already exists is no error.
  fs::create_directories(dir, error);
  for (const defaultset::DataFile& file : files) {
    const std::string name = (dir / file.name).string();
    if (KVWriteFile(name.c_str(), file.bytes) != KV_OK) {
      std::fprintf(stderr, "othello-data: %s: %s\n", name.c_str(), KVErrorText(17));
      // Writing stops at the first failure, and files written before it stay in place.
      return false;
    }
    std::printf("%s: %s bytes\n", name.c_str(), std::to_string(file.bytes.size()).c_str());
  }
  return true;
}

int makeDefault(const std::vector<std::string>& args, bool force) {
  std::vector<defaultset::DataFile> files;
  // The whole set is built in memory before the target is looked at, so a failure here leaves DIR
  // untouched.
  const ErrorCode code = defaultset::makeDefaultSet(files);
  if (code != KV_OK) {
    std::fprintf(stderr, "othello-data: make-default: %s\n", KVErrorText(code));
    return 1;
  }
  std::vector<std::string> names;
  for (const defaultset::DataFile& file : files) names.push_back(file.name);
  // A refused target exits with 2, whereas a failure to build or write the set exits with 1.
  if (const std::string why = KVCheckDataSetTarget(args[0], names, force); !why.empty()) {
    std::fprintf(stderr, "othello-data: make-default: %s\n", why.c_str());
    return 2;
  }
  // One set, all or nothing, with its MANIFEST.
  std::vector<DataSetFile> set;
  for (const defaultset::DataFile& file : files) set.push_back({file.name, file.bytes});
  const std::string error = KVWriteDataSet(args[0], set);
  if (!error.empty()) {
    std::fprintf(stderr, "othello-data: make-default: %s\n", error.c_str());
    return 1;
  }
  for (const defaultset::DataFile& file : files)
    std::printf("%s: %s bytes\n", (fs::path(args[0]) / file.name).string().c_str(),
                std::to_string(file.bytes.size()).c_str());
  return 0;
}

// Small inputs of every shape the loaders accept, written by the writers.
int seeds(const std::vector<std::string>& args, bool) {
  const fs::path dir = args[0];
  std::vector<defaultset::DataFile> set;
  if (defaultset::makeDefaultSet(set) != KV_OK) return 1;
  std::vector<defaultset::DataFile> header, brain, patterns, gamelib, probcut;

  // The order of makeDefaultSet's result matters: the first file is used as a brain here and the
  // last as a game library further down. Reordering the set would put seeds in the wrong folders.
  brain.push_back(set[0]);
  Brain small{};
  small.Name = const_cast<char*>("seed");
  uint8_t usage[9][60] = {};
  // The marked cells pair with the values set below: row 0 with mobility 0 and 30, row 2 with
  // stone 59, row 6 with parity 5. A new value needs its mark as well.
  usage[0][0] = usage[0][30] = usage[2][59] = usage[6][5] = 1;
  small.mobility[0] = 1.5f;
  small.mobility[30] = -2.25f;
  small.stone[59] = 1e-3f;
  small.parity[5] = 12;
  std::string text;
  if (KVBrainText(small, usage, text) != KV_OK) return 1;
  brain.push_back({"small.brn", text});

  const int32_t pogs[2] = {0, 30};
  // Two tables of 3^2 = 9 entries make these 18 bytes, and they include both int8_t extremes. The
  // second library below, of size 1 with one table, needs just the first three.
  const int8_t body[18] = {0, 1, -1, 2, -2, 127, -128, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  if (KVPatternText("seed", 2, 2, pogs, body, text) != KV_OK) return 1;
  patterns.push_back({"two.raw", text});
  if (KVPatternText(nullptr, 1, 1, pogs, body, text) != KV_OK) return 1;
  patterns.push_back({"one.raw", text});

  uint8_t block[3] = {37, 43, 64}, data[4] = {0x34, 0x12, 0xFE, 0xFF}, aux[2] = {'a', '\n'};
  // The sizes 4 and 2 must match the arrays data and aux. Info and lib point at locals and string
  // literals, so neither may be passed to KVFreeGameLib.
  GameLibInfo info{const_cast<char*>("int16"), const_cast<char*>("son"), 3, nullptr, nullptr, 0, 4, data, 2, aux};
  GameLib lib{};
  lib.UsedNb = lib.BlockSize = 3;
  lib.Block = block;
  lib.InfoNb = 1;
  lib.Infos[0] = &info;
  if (KVGameLibText(lib, text) != KV_OK) return 1;
  gamelib.push_back({"small.lib", text});
  gamelib.push_back(set.back());

  // Depths 3 and 4 over two stages of 30 plies need 2 * 2 = 4 pairs, listed as stage 0 depth 3,
  // stage 0 depth 4, then the same depths for stage 1.
  ProbCutTable cut{30, 3, 4, 1.5f, {{1, 1.0f, 0.0f, 2.0f}, {2, 0.95f, -0.5f, 1.75f}, {1, 1.1f, 0.25f, 3.0f},
                                    {2, 1.05f, 0.125f, 2.5f}}};
  if (KVProbCutText(cut, "seed", nullptr, text) != KV_OK) return 1;
  probcut.push_back({"small.mpc", text});

  // The header seeds are cut from the other four lists, so those must be complete by this point.
  for (const auto* files : {&brain, &patterns, &gamelib, &probcut})
    for (const defaultset::DataFile& file : *files) {
      // The cut falls just after the comment's closing line: a match at offset 100 keeps 103
      // bytes. Without a match the first 64 bytes are kept, or the whole file if it is shorter.
      const size_t end = file.bytes.find("*/\n");
      header.push_back({file.name, file.bytes.substr(0, end == std::string::npos ? 64 : end + 3)});
    }
  // The chain stops at the first folder that fails, leaving the earlier ones written.
  return writeAll(dir / "header", header) && writeAll(dir / "brain", brain) && writeAll(dir / "patterns", patterns) &&
                 writeAll(dir / "gamelib", gamelib) && writeAll(dir / "probcut", probcut)
             ? 0
             : 1;
}

// One row drives both the registration of a subcommand and its dispatch in main.
struct Command {
  std::string_view name;
  std::string_view arguments;
  bool oneOrMore;  // else exactly one argument
  std::string_view help;
  // When this is empty, no --force is registered and run receives false.
  std::string_view force;  // the help of its --force, when it has one
  // The handlers that take a single argument read args[0] unchecked, relying on the parser to have
  // enforced the count.
  int (*run)(const std::vector<std::string>& args, bool force);
};

constexpr Command kCommands[] = {
    {"check",
     "FILE",
     true,
     "load each file with the engine's loaders, print what it holds, and check what the loaders assume and "
     "the folder's MANIFEST",
     {},
     check},
    {"make-default", "DIR", false, "write the default data set into DIR",
     "replace the data set DIR holds (each file replaced must be as its MANIFEST lists it)", makeDefault},
    {"seeds", "DIR", false, "write small seed inputs per fuzz target into DIR", {}, seeds},
};

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  cli::App app(
      "Checks data files with the engine's own loaders, writes the default data set and the fuzz "
      "targets' seed inputs.",
      "othello-data");
  app.require_subcommand(0, 1);  // none is refused below, after an unknown one has been named
  // All subcommands store into the same args and force, which works because at most one subcommand
  // is accepted per run.
  std::vector<std::string> args;
  bool force = false;
  for (const Command& command : kCommands) {
    cli::App* sub = app.add_subcommand(std::string(command.name), std::string(command.help));
    // An expected count of -1 stands for one or more values, while 1 demands exactly one.
    sub->add_option(std::string(command.arguments), args)->required()->expected(command.oneOrMore ? -1 : 1);
    if (!command.force.empty()) sub->add_flag("--force", force, std::string(command.force))->disable_flag_override();
  }
  // A status of zero or more means the run ends here with that exit code; a negative one means
  // parsing succeeded and a command may run.
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  for (const Command& command : kCommands)
    if (app.got_subcommand(std::string(command.name))) return command.run(args, force);
  return cli::Refuse(app, "a command is required: check, make-default or seeds");
}
