// othello-solve: solves endgame test positions with the engine's endgame solver
// and checks them against the scores listed with them.
//
//   othello-solve [--wld] [--hash-mb N] [--patterns PATH] [--kernel NAME] [FILE...]   (no FILE: standard input)
//
// Per position it prints the number, the empties, the move, the score, the nodes,
// the seconds and the node rate, and at the end the totals and the node-count
// signature. Exit status: 0 all positions solved and matching, 1 a wrong score or
// move, or a line that could not be solved, 2 a usage error (also a FILE that
// cannot be opened, or --patterns tables that do not all load), before any work.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "engine.h"
#include "errors.h"
#include "kveorder.h"
#include "libinit.h"
#include "notation.h"
#include "obf.h"
#include "patterns.h"
#include "session.h"
#include "solver_kernel.h"
#include "startup.h"

namespace {

struct Options {
  bool wld = false;
  int hashMb = 0;        // 0: the compiled-in size
  std::string patterns;  // the pattern search path, when not the engine's
  std::string kernel;    // the shallow solvers' kernel, when not the processor's fastest
  std::vector<std::string> files;
};

int Sign(int v) { return (v > 0) - (v < 0); }

const std::string kTooManyEmpties = "more than " + std::to_string(KV_SOLVER_MAX_EMPTIES) + " empty squares";

struct Totals {
  int solved = 0;
  int wrongScores = 0;
  int wrongMoves = 0;
  int failed = 0;
  uint64_t nodes = 0;
  double seconds = 0;
};

// Solves one position line; prints its row.
void SolveLine(Engine& engine, const std::string& line, const std::string& where, int number, const Options& options,
               Totals& totals) {
  ObfPosition position;
  std::string error;
  if (!KVParseObf(line, position, error)) {
    if (!error.empty()) {
      std::printf("%s: error: %s\n", where.c_str(), error.c_str());
      ++totals.failed;
    }
    return;
  }
  const Grid& grid = position.grid;
  int empties = 0;
  for (int s = 0; s < 64; ++s) empties += grid.squares[s] == EMPTY;
  const char* refusal = nullptr;
  if (grid.turn == END_OF_GAME)
    refusal = "the game is over";
  else if (grid.squares[27] == EMPTY || grid.squares[28] == EMPTY || grid.squares[35] == EMPTY ||
           grid.squares[36] == EMPTY)
    refusal = "a centre square is empty";
  else if (empties > KV_SOLVER_MAX_EMPTIES)
    refusal = kTooManyEmpties.c_str();
  else if (grid.mobility[position.side] == 0)
    refusal = "the side to move has to pass";
  if (refusal != nullptr) {
    std::printf("%s: error: cannot solve: %s\n", where.c_str(), refusal);
    ++totals.failed;
    return;
  }

  Limits limits;
  limits.solve = options.wld ? SolveKind::WinLossDraw : SolveKind::Exact;
  const Result solved = engine.Solve(grid, limits);
  const double seconds = solved.ms / 1000.0;
  const uint8_t move = solved.move;
  const int score = static_cast<int>(solved.value);
  const uint64_t nodes = solved.nodes;
  char moveText[3];
  std::printf("%3d %2d %s %+3d %12" PRIu64 " %8.3f %12.0f", number, empties, KVSquareText(move, moveText), score, nodes,
              seconds, seconds > 0 ? static_cast<double>(nodes) / seconds : 0.0);
  ++totals.solved;
  totals.nodes += nodes;
  totals.seconds += seconds;

  if (position.knownCount > 0) {
    int bestKnown = position.knownScores[0];
    for (int k = 1; k < position.knownCount; ++k)
      if (position.knownScores[k] > bestKnown) bestKnown = position.knownScores[k];
    const bool scoreOk = options.wld ? Sign(score) == Sign(bestKnown) : score == bestKnown;
    bool moveOk = false;
    for (int k = 0; k < position.knownCount; ++k) {
      const int known = position.knownScores[k];
      const bool best = options.wld ? Sign(known) == Sign(bestKnown) : known == bestKnown;
      if (best && position.knownMoves[k] == move) moveOk = true;
    }
    if (!scoreOk) {
      std::printf("  WRONG SCORE (expected %+d)", bestKnown);
      ++totals.wrongScores;
    }
    if (!moveOk) {
      std::printf("  WRONG MOVE");
      ++totals.wrongMoves;
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

void SolveStream(Engine& engine, std::istream& in, const std::string& name, const Options& options, Totals& totals,
                 int& number) {
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = name + ":" + std::to_string(lineNumber);
    const int before = totals.solved + totals.failed;
    SolveLine(engine, line, where, number + 1, options, totals);
    if (totals.solved + totals.failed != before) ++number;
  }
}

// Which ES tables the node counts were measured with: file and checksum.
void PrintOrderTables() {
  for (const OrderLibInfo& info : kOrderLibs) {
    const int8_t* tables[60] = {};
    PatternLib* lib = nullptr;
    if (KVLoadPatternLib(info.name, tables, &lib) != KV_OK || lib == nullptr || lib->Size != info.squares ||
        tables[0] == nullptr) {
      std::printf("ordering table %-12s none (counts 0)\n", info.name);
      continue;
    }
    uint32_t hash = 2166136261u;  // FNV-1a over the table the solver reads
    int entries = 1;
    for (int k = 0; k < info.squares; ++k) entries *= 3;
    for (int i = 0; i < entries; ++i) hash = (hash ^ static_cast<uint8_t>(tables[0][i])) * 16777619u;
    std::printf("ordering table %-12s %08x %s\n", info.name, hash, lib->Path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  cli::App app(
      "Solves endgame test positions with the engine's endgame solver and checks them against the "
      "scores listed with them.",
      "othello-solve");
  app.add_flag("--wld", options.wld, "solve for win/loss/draw instead of the exact margin")->disable_flag_override();
  app.add_option("--hash-mb", options.hashMb, "hash table size in MiB (default: the engine's 4 MiB)")
      ->type_name("N")
      ->transform(cli::Whole(1, 2047));
  app.add_option("--patterns", options.patterns, "search path for the ES ordering tables (default: the engine's)")
      ->type_name("PATH");
  std::string kernels;
  for (const SolverKernel* kernel : SolverKernels())
    if (kernel->runsHere()) kernels += std::string(kernels.empty() ? "" : ", ") + kernel->name;
  app.add_option("--kernel", options.kernel,
                 "the shallow solvers' kernel: " + kernels + " (default: the last, or OTHELLO_KERNEL)")
      ->type_name("NAME");
  app.add_option("FILE", options.files, "test positions, one a line (no FILE: standard input)");
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  if (!options.kernel.empty() && !SolverUseKernel(options.kernel))
    return cli::Refuse(app, "--kernel: " + options.kernel + " is not one of this processor's kernels (" + kernels + ")");
  // A file that cannot be read is refused before any work.
  for (const std::string& file : options.files) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error) || !std::ifstream(file))
      return cli::Refuse(app, "cannot open " + file);
  }

  StartLibrary();
  if (!options.patterns.empty()) {
    KVFree(KVLibPath);
    KVLibPath = KVStrdup(options.patterns.c_str());
    // Tables asked for must all load: the first that does not is the refusal.
    for (const OrderLibInfo& info : kOrderLibs)
      if (const std::string why = StartPatternProblem(info.name, info.squares); !why.empty())
        return cli::Refuse(
            app, std::string("kvpat.") + info.name + ".raw not loaded along " + options.patterns + ": " + why);
  }
  // No brain: the solver needs none. A size asked for is had or refused; the
  // compiled-in one is halved as the console program's is.
  Engine engine(EngineSetup{SessionDefaults().settings});
  if (options.hashMb == 0) {
    SizeEndgameHash(engine);
  } else if (!engine.PrepareSolver(options.hashMb * 1048576)) {
    std::fprintf(stderr, "othello-solve: cannot allocate a hash table of %d bytes\n", options.hashMb * 1048576);
    return 2;
  } else {
    StartCheckOrderTables();  // each one missing is warned about
  }

  PrintOrderTables();
  std::printf("solver kernel %s\n", SolverActiveKernel().name);
  std::printf("  #  e mv  sc        nodes  seconds    nodes/sec\n");
  Totals totals;
  int number = 0;
  if (options.files.empty()) {
    SolveStream(engine, std::cin, "<stdin>", options, totals, number);
  } else {
    for (const std::string& file : options.files) {
      std::ifstream in(file);
      SolveStream(engine, in, file, options, totals, number);
    }
  }
  std::printf("total: %d solved, %" PRIu64 " nodes, %.3f s, %.0f nodes/sec\n", totals.solved, totals.nodes,
              totals.seconds, totals.seconds > 0 ? static_cast<double>(totals.nodes) / totals.seconds : 0.0);
  if (totals.wrongScores + totals.wrongMoves + totals.failed > 0)
    std::printf("%d wrong scores, %d wrong moves, %d lines not solved\n", totals.wrongScores, totals.wrongMoves,
                totals.failed);
  std::printf("signature: %" PRIu64 "\n", totals.nodes);
  return totals.wrongScores + totals.wrongMoves + totals.failed > 0 ? 1 : 0;
}
