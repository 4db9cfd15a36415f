// The engine benchmark: thinks with the program's compiled-in settings (method 0,
// depth 6, the shipped brain and pattern tables) on a fixed set of positions
// from plies 10 to 45, made by seeded random play, and prints per position the
// move, score, nodes, leaves and time, then the totals, the rate and a signature.
// The signature is the total number of positions visited (nodes + leaves): it is
// the same on every run and machine, and a change to it means the search changed.
//
// Usage: othello-bench [--data-dir DIR] [--repeat N] [--values DEPTH] [--timed MS]
//                      [--level DEPTH --endgame PLY --games N --value-threads T]
//   DIR: where default.brn and the pattern files are found, as the program finds
//   them from its working directory. N: think through the whole set N times and
//   report each position's fastest think, so that a shared machine's noise and
//   the first pass's cold caches count less; the counts are those of every pass.
//   --values: instead, value every move of each position deepening to DEPTH, stop
//   it from another thread after 100 ms, and print how soon the first depth came
//   and how soon the call returned after the stop.
//   --timed: instead, the timed think (with default.mpc's pruning when it loads,
//   no book and no solve) is given MS milliseconds on each position, its table
//   kept from one to the next, and the depth it finishes and its nodes per
//   second are printed.
//   --level: instead, N games of the engine against itself at that depth and
//   endgame ply, each from a random six-move opening; on every position the
//   engine's move as the web board makes it (deepening, or one solve in the
//   solver's range) and every move's values to the same depth, timed, with
//   a signature of the values (a change to it means the values changed), with
//   T threads valuing (and those of --values).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brain.h"
#include "cli.h"
#include "engine.h"
#include "grid.h"
#include "libinit.h"
#include "notation.h"
#include "patterns.h"
#include "random.h"
#include "record.h"
#include "startup.h"

namespace {

// The compiled-in settings of the program.
constexpr int kMethod = kDefaultMethod;
constexpr int kDepth = kDefaultDepth;
constexpr int kTimeAllowance = kDefaultTimeAllowance;
constexpr int kEndgamePly = kDefaultEndgamePly;
constexpr const char* kBrainFile = kDefaultBrainFile;
constexpr const char* kDataPath = kDefaultDataPath;

constexpr uint32_t kSeed = 2024;
constexpr int kFirstPly = 10;
constexpr int kLastPly = 45;

struct Position {
  Grid grid;
  GameRecord record;
};

// Random play from the start to the ply; a game that ends sooner is played again.
Position randomPosition(int ply) {
  Position p;
  for (;;) {
    KVGridStart(p.grid);
    KVRecordClear(p.record);
    while (p.grid.turn != END_OF_GAME && p.grid.ply < ply) {
      const uint8_t square = KVRandomMove(p.grid);
      KVRecordHuman(p.record, p.grid.ply, square, p.grid.turn, 0, nullptr);
      KVDoMove(p.grid, square);
    }
    if (p.grid.turn != END_OF_GAME) return p;
  }
}

Brain gBrain;
// The timed think within `ms` on each position: depth, nodes and their rates.
int TimedBench(Engine& engine, const std::vector<Position>& positions, int ms) {
  std::printf("%4s %4s %5s %12s %6s %12s %9s\n", "#", "ply", "move", "score", "depth", "nodes", "ms");
  uint64_t nodes = 0;
  double totalMs = 0;
  int depths = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    Limits limits;
    limits.kind = SearchKind::Timed;
    limits.depth = kTimedMaxDepth;
    limits.timed.book = limits.timed.solve = false;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const Result r = engine.Think(positions[i].grid, limits);
    char text[3];
    std::printf("%4zu %4d %5s %12.3f %6d %12llu %9.2f\n", i + 1, positions[i].grid.ply, KVSquareText(r.move, text),
                static_cast<double>(r.score), r.depth, static_cast<unsigned long long>(r.nodes), r.ms);
    nodes += r.nodes;
    totalMs += r.ms;
    depths += r.depth;
  }
  std::printf("positions %zu  %d ms each  mean depth %.2f  nodes+leaves %llu  per second %.0f\n", positions.size(), ms,
              static_cast<double>(depths) / static_cast<double>(positions.size()),
              static_cast<unsigned long long>(nodes), static_cast<double>(nodes) / (totalMs / 1000.0));
  return 0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The engine's move values as a GUI asks for them while a person thinks: the
// first depth's delay, and the delay from the stop flag to the answer.
int BenchValues(Engine& engine, const std::vector<Position>& positions, int depth) {
  constexpr auto kStopAfter = std::chrono::milliseconds(100);
  std::printf("%4s %4s %5s %9s %7s %9s\n", "#", "ply", "moves", "first-ms", "depths", "stop-ms");
  std::vector<double> firsts, stops;
  for (size_t i = 0; i < positions.size(); ++i) {
    const Grid& grid = positions[i].grid;
    std::atomic<bool> stop{false};
    Limits limits = SettingsLimits({kMethod, depth, kEndgamePly, 0});
    limits.stop = &stop;
    std::atomic<double> first{-1};
    std::atomic<int> depths{0};
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point stopped;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      engine.ValueMoves(grid, limits, 0, [&](const std::vector<MoveValue>&) {
        if (depths++ == 0) first = MsSince(start);
      });
      done = true;
    });
    while (!done && std::chrono::steady_clock::now() - start < kStopAfter)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    stopped = std::chrono::steady_clock::now();
    stop = true;
    worker.join();
    const double latency = done && stopped - start < kStopAfter ? 0.0 : MsSince(stopped);
    firsts.push_back(first);
    stops.push_back(latency);
    std::printf("%4zu %4d %5d %9.2f %7d %9.2f\n", i + 1, grid.ply, grid.mobility[grid.turn], first.load(),
                depths.load(), latency);
  }
  std::printf("first depth: median %.2f ms, worst %.2f ms\n", Median(firsts),
              *std::max_element(firsts.begin(), firsts.end()));
  std::printf("stop: median %.2f ms, worst %.2f ms\n", Median(stops), *std::max_element(stops.begin(), stops.end()));
  return 0;
}

uint64_t Mix(uint64_t hash, uint64_t word) { return (hash ^ word) * 0x100000001b3ULL; }

// The values of every position of self-play games against the engine's own
// move at the same level: the values' first depth, their last, the move. The
// player and the valuer are engines of their own.
int BenchLevel(Engine& engine, Engine& valuer, int depth, int endgamePly, int games) {
  constexpr int kOpening = 6;
  Limits limits = SettingsLimits({kMethod, depth, endgamePly, 0});
  std::vector<double> firsts, lasts, moves, ratios;
  std::vector<double> phaseValues[2], phaseMoves[2];  // the middle game, the solver's range
  double valuesTotal = 0, movesTotal = 0;
  uint64_t signature = 0xcbf29ce484222325ULL;
  std::printf("%4s %4s %5s %9s %9s %9s %6s\n", "game", "ply", "moves", "first-ms", "values-ms", "move-ms", "ratio");
  for (int game = 1; game <= games; ++game) {
    Position p = randomPosition(kOpening);
    engine.NewGame();
    while (p.grid.turn != END_OF_GAME) {
      double first = -1;
      const auto start = std::chrono::steady_clock::now();
      const std::vector<MoveValue> values = valuer.ValueMoves(p.grid, limits, 0, [&](const std::vector<MoveValue>&) {
        if (first < 0) first = MsSince(start);
      });
      const double valuesMs = MsSince(start);
      for (const MoveValue& v : values) {
        signature = Mix(signature, v.move);
        signature = Mix(signature, static_cast<uint64_t>(std::llround(v.value * 1024.0)));
        signature = Mix(signature, static_cast<uint64_t>(v.kind));
      }
      const auto thinkStart = std::chrono::steady_clock::now();
      const Result r = SolverAnswers(p.grid, limits) ? engine.Think(p.grid, limits, &p.record)
                                                     : engine.Deepen(p.grid, limits, {}, &p.record);
      const double moveMs = MsSince(thinkStart);
      const double ratio = valuesMs / std::max(moveMs, 0.01);
      std::printf("%4d %4d %5d %9.2f %9.2f %9.2f %6.2f\n", game, p.grid.ply, p.grid.mobility[p.grid.turn], first,
                  valuesMs, moveMs, ratio);
      const int phase = SolverAnswers(p.grid, limits) ? 1 : 0;
      phaseValues[phase].push_back(valuesMs);
      phaseMoves[phase].push_back(moveMs);
      firsts.push_back(first);
      lasts.push_back(valuesMs);
      moves.push_back(moveMs);
      ratios.push_back(ratio);
      valuesTotal += valuesMs;
      movesTotal += moveMs;
      KVRecordHuman(p.record, p.grid.ply, r.move, p.grid.turn, 0, nullptr);
      KVDoMove(p.grid, r.move);
    }
  }
  std::printf("positions %zu  depth %d  endgame ply %d\n", lasts.size(), depth, endgamePly);
  std::printf("values first depth: median %.2f ms, worst %.2f ms\n", Median(firsts),
              *std::max_element(firsts.begin(), firsts.end()));
  std::printf("values to the depth: median %.2f ms, worst %.2f ms, total %.0f ms\n", Median(lasts),
              *std::max_element(lasts.begin(), lasts.end()), valuesTotal);
  std::printf("engine move: median %.2f ms, worst %.2f ms, total %.0f ms\n", Median(moves),
              *std::max_element(moves.begin(), moves.end()), movesTotal);
  std::printf("values / move: median %.2f, of the totals %.2f\n", Median(ratios), valuesTotal / movesTotal);
  const char* names[] = {"middle game", "solver's range"};
  for (int phase = 0; phase < 2; ++phase) {
    if (phaseValues[phase].empty()) continue;
    double v = 0, m = 0;
    for (size_t i = 0; i < phaseValues[phase].size(); ++i) v += phaseValues[phase][i], m += phaseMoves[phase][i];
    std::printf("%s (%zu positions): values median %.2f ms, move median %.2f ms, totals %.0f and %.0f ms\n",
                names[phase], phaseValues[phase].size(), Median(phaseValues[phase]), Median(phaseMoves[phase]), v, m);
  }
  std::printf("values signature %016llx\n", static_cast<unsigned long long>(signature));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  std::string dataDir;
  int repeat = 1;
  cli::App app(
      "Thinks with the program's compiled-in settings on a fixed set of positions and prints the "
      "counts, the rate and the signature.",
      "othello-bench");
  app.add_option("--data-dir", dataDir,
                 "where default.brn and the pattern files are found, as the program "
                 "finds them from its working directory")
      ->type_name("DIR");
  app.add_option("--repeat", repeat, "think through the set N times and report each position's fastest think")
      ->type_name("N")
      ->transform(cli::Whole(1, 1000))
      ->capture_default_str();
  int valuesDepth = 0;
  app.add_option("--values", valuesDepth,
                 "value every move deepening to DEPTH, stopped after 100 ms: the first depth's and the stop's delays")
      ->type_name("DEPTH")
      ->transform(cli::Whole(1, KV_MAX_DEPTH));
  int timedMs = 0;
  app.add_option("--timed", timedMs,
                 "instead: the timed think is given MS milliseconds on each position; prints the depth it finishes "
                 "and the rate")
      ->type_name("MS")
      ->transform(cli::Whole(1, 3600000));
  int levelDepth = 0, levelEndgame = kEndgamePly, levelGames = 2;
  app.add_option("--level", levelDepth,
                 "instead: self-play games at this depth, timing every move's values against the engine's move")
      ->type_name("DEPTH")
      ->transform(cli::Whole(1, KV_MAX_DEPTH));
  app.add_option("--endgame", levelEndgame, "with --level: the ply the solver answers from")
      ->type_name("PLY")
      ->transform(cli::Whole(1, KV_NO_ENDGAME))
      ->capture_default_str();
  app.add_option("--games", levelGames, "with --level: how many games")
      ->type_name("N")
      ->transform(cli::Whole(1, 1000))
      ->capture_default_str();
  int valueThreads = 1;
  app.add_option("--value-threads", valueThreads, "with --level or --values: threads valuing the moves of a position")
      ->type_name("N")
      ->transform(cli::Whole(1, 64))
      ->capture_default_str();
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  if (!dataDir.empty()) {
    std::error_code failure;
    std::filesystem::current_path(dataDir, failure);
    if (failure) {
      std::fprintf(stderr, "othello-bench: cannot enter %s\n", dataDir.c_str());
      return 2;
    }
  }

  StartLibrary();
  if (StartLoadBrain(kBrainFile, kDataPath, gBrain) != KV_OK || gBrain.NeuronNb == 0) {
    std::fprintf(stderr, "othello-bench: %s not found along %s (run it from Database/ or use --data-dir)\n", kBrainFile,
                 kDataPath);
    return 1;
  }
  const ThinkSettings settings{kMethod, kDepth, kEndgamePly, kTimeAllowance};
  EngineSetup setup{settings, &gBrain, nullptr, 0};
  ProbCutTable cut;
  if (timedMs > 0 && StartLoadProbCut(kDefaultProbCutFile, kDataPath, cut) == KV_OK) setup.cut = &cut;
  Engine engine(setup);
  Grid start;
  KVGridStart(start);
  engine.LoadTables(start, 60);  // every ply's tables before anything is timed
  StartLoadPatterns(engine);
  if (engine.Context().edgeTables[kFirstPly] == nullptr || engine.Context().cornerTables[kFirstPly] == nullptr) {
    std::fprintf(stderr, "othello-bench: the pattern files were not found along %s\n", KVLibPath);
    return 1;
  }

  KVSrand(kSeed);
  if (levelDepth > 0) {
    // The player and the valuer keep solver states of their own, so that
    // neither finds the other's solves in its table.
    setup.hashBytes = kDefaultHashBytes;
    setup.valueThreads = valueThreads;
    Engine player(setup), valuer(setup);
    for (Engine* e : {&player, &valuer}) {
      e->LoadTables(start, 60);
      StartLoadPatterns(*e);
    }
    return BenchLevel(player, valuer, levelDepth, levelEndgame, levelGames);
  }
  std::vector<Position> positions;
  for (int ply = kFirstPly; ply <= kLastPly; ++ply) positions.push_back(randomPosition(ply));
  if (timedMs > 0) return TimedBench(engine, positions, timedMs);

  engine.SetValueThreads(valueThreads);
  if (valuesDepth > 0) return BenchValues(engine, positions, valuesDepth);

  std::printf("%4s %4s %5s %12s %10s %10s %9s\n", "#", "ply", "move", "score", "nodes", "leaves", "ms");
  long long nodes = 0, leaves = 0;
  double totalMs = 0;
  std::vector<double> times;
  for (size_t i = 0; i < positions.size(); ++i) {
    Position& p = positions[i];
    float score = 0;
    uint8_t move = NO_SQUARE;
    double ms = 0;
    for (int pass = 0; pass < repeat; ++pass) {
      engine.Configure(settings);
      const auto begin = std::chrono::steady_clock::now();
      const Result result = engine.Think(p.grid, SettingsLimits(settings), &p.record);
      const double passMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      move = result.move;
      score = result.score;
      ms = pass == 0 ? passMs : std::min(ms, passMs);
    }
    const ThinkContext& context = engine.Context();
    char text[3];
    std::printf("%4zu %4d %5s %12.3f %10d %10d %9.2f\n", i + 1, p.grid.ply, KVSquareText(move, text), score,
                context.nodeNb, context.leafNb, ms);
    nodes += context.nodeNb;
    leaves += context.leafNb;
    totalMs += ms;
    times.push_back(ms);
  }
  const double median = Median(times);
  std::printf("positions %zu  nodes %lld  leaves %lld  time %.1f ms  median %.2f ms\n", positions.size(), nodes, leaves,
              totalMs, median);
  std::printf("nodes+leaves per second %.0f\n", (nodes + leaves) / (totalMs / 1000.0));
  std::printf("signature %lld\n", nodes + leaves);
  return 0;
}
