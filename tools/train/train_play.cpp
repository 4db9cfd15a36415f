#include "train_play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "brain.h"
#include "engine.h"
#include "libinit.h"
#include "numeric.h"
#include "record.h"
#include "startup.h"
#include "train_openings.h"
#include "train_process.h"

namespace {

// The worker's one engine and its records live for the whole worker.
Brain gBrain;
GameRecord gRecord;
std::unique_ptr<Engine> gEngine;

}  // namespace

uint64_t GameSeed(uint64_t runSeed, uint64_t game) {
  // splitmix64 of the pair: neighbouring games get unrelated streams.
  uint64_t z = runSeed * 0x9E3779B97F4A7C15ull + game + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string StartEngine(const TrainSettings& s, int depth) {
  KVLibInit();
  // Pattern files come from the run's data directory only, so every worker
  // plays with the same data whatever its working directory.
  KVFree(KVLibPath);
  KVLibPath = KVStrdup(s.data.c_str());
  const ErrorCode e = KVLoadBrain(kDefaultBrainFile, s.data.c_str(), gBrain);
  if (e != 0) return std::string("cannot load ") + kDefaultBrainFile + " from " + s.data + ": " + KVErrorText(e);
  EngineSetup setup{{METHOD_DEFAULT, depth, 60 - s.perfectEmpties, 0}, &gBrain};
  setup.timedTableBytes = static_cast<size_t>(s.hashMb) << 20;
  gEngine = std::make_unique<Engine>(setup);
  StartLoadPatterns(*gEngine);
  gEngine->PrepareSolver(s.hashMb * 1024 * 1024);
  StartCheckOrderTables();
  return {};
}

Engine& TrainEngine() { return *gEngine; }

float OpeningScore(const std::vector<uint8_t>& opening) {
  Grid grid;
  KVGridStart(grid);
  for (uint8_t square : opening)
    if (grid.turn == END_OF_GAME || KVPlay(grid, grid.turn, square) != 0) return KV_INFINITY;
  if (grid.turn == END_OF_GAME) return KV_INFINITY;
  KVRecordClear(gRecord);
  return std::fabs(gEngine->Think(grid, gEngine->DefaultLimits(), &gRecord).score);
}

GameRecordFile PlaySelfGame(const std::vector<uint8_t>& opening, uint64_t gameSeed, const TrainSettings& s) {
  std::mt19937_64 rng(gameSeed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  GameRecordFile game{};
  for (uint8_t& m : game.moves) m = NO_SQUARE;
  Grid grid;
  KVGridStart(grid);
  KVRecordClear(gRecord);
  int n = 0;
  for (uint8_t square : opening) {
    if (grid.turn == END_OF_GAME || KVPlay(grid, grid.turn, square) != 0) break;
    game.moves[n++] = square;
  }
  game.openingPlies = static_cast<uint8_t>(n);
  game.perfectFrom = 60;
  const int exactPly = 60 - s.perfectEmpties;
  // Random moves stop before the exactly labelled positions, so those and the
  // positions before them get the values of the solver's play.
  const int randomUntil = 60 - s.labelEmpties;
  // One-sided games teach the ordering tables the lopsided positions that the
  // engine's own games seldom reach.
  const int weakSide = s.oneSided ? ((rng() & 1) ? BLACK : WHITE) : -1;
  while (grid.turn != END_OF_GAME) {
    uint8_t square = NO_SQUARE;
    if (grid.ply < randomUntil && (weakSide < 0 || grid.turn == weakSide) && uniform(rng) < s.randomShare) {
      uint8_t legal[64];
      int count = 0;
      for (unsigned q = 0; q < 64; ++q)
        if (KVIsLegal(grid, grid.turn, q)) legal[count++] = static_cast<uint8_t>(q);
      square = legal[rng() % count];
    } else {
      if (grid.ply >= exactPly && game.perfectFrom == 60) game.perfectFrom = static_cast<uint8_t>(n);
      square = gEngine->Think(grid, gEngine->DefaultLimits(), &gRecord).move;
      KVRecordEngine(gRecord, grid.ply, square, grid.turn, gEngine->Context());
    }
    if (KVPlay(grid, grid.turn, square) != 0) KVFatal(1, "self-play: the engine chose an illegal move\n");
    game.moves[n++] = square;
  }
  game.moveNb = static_cast<uint8_t>(n);
  if (game.perfectFrom == 60) game.perfectFrom = static_cast<uint8_t>(n);
  game.result = static_cast<int8_t>(KVFinalMargin(grid, BLACK));
  return game;
}

LabelRecordFile LabelGame(const GameRecordFile& game, const TrainSettings& s) {
  LabelRecordFile label{};
  for (int8_t& t : label.target) t = kNoLabel;
  // Bounded even for a record that was not checked (CheckGameRecord).
  const int n = std::min<int>(game.moveNb, 60);
  const int firstSolved = 60 - s.labelEmpties;
  // 1. From the solver's first move on, both sides played perfectly: every
  // position's value is the final result.
  for (int k = game.perfectFrom; k <= n; ++k) label.target[k] = game.result;
  // 2. Positions with few enough empties that the engine played: solved one by
  // one, fewest empties first so the hash table carries over.
  Grid grid;
  for (int k = std::min<int>(game.perfectFrom, n) - 1; k >= firstSolved && k >= 0; --k) {
    if (!ReplayGame(game, k, grid) || grid.turn == END_OF_GAME) break;
    const int margin = static_cast<int>(gEngine->Solve(grid, Limits{}).value);
    label.target[k] = static_cast<int8_t>(grid.turn == BLACK ? margin : -margin);
    ++label.solved;
  }
  // 3. Earlier positions: the value of the first exactly known position.
  const int anchor = std::max(0, std::min({firstSolved, static_cast<int>(game.perfectFrom), n}));
  label.exactFrom = static_cast<uint8_t>(anchor);
  for (int k = 0; k < anchor; ++k) label.target[k] = label.target[anchor];
  return label;
}

int SelfPlayWorker(const TrainSettings& s) {
  ParentAlive();  // notes the parent
  const std::string error = StartEngine(s, s.depth);
  if (!error.empty()) {
    std::fprintf(stderr, "othello-train: worker %d: %s\n", s.worker, error.c_str());
    return 1;
  }
  std::vector<std::vector<uint8_t>> openings;
  std::vector<GameRecordFile> played;
  std::string problem = ReadOpenings(s.dir + "/openings.txt", openings);
  if (problem.empty()) problem = LoadGames(GamesPath(s.dir, s.worker), played);
  if (!problem.empty()) {
    std::fprintf(stderr, "othello-train: worker %d: %s\n", s.worker, problem.c_str());
    return 1;
  }
  const int first = WorkerFirstGame(s, s.worker), end = WorkerFirstGame(s, s.worker + 1);
  const std::string path = GamesPath(s.dir, s.worker);
  const auto start = std::chrono::steady_clock::now();
  for (int g = first + static_cast<int>(CountRecords(path, sizeof(GameRecordFile), true)); g < end; ++g) {
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
    if ((s.minutes > 0 && minutes >= s.minutes) || !ParentAlive()) break;
    const GameRecordFile game = PlaySelfGame(openings[static_cast<size_t>(g) % openings.size()], GameSeed(s.seed, g),
                                             s);
    if (!AppendRecord(path, &game, sizeof game)) {
      std::fprintf(stderr, "othello-train: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int LabelWorker(const TrainSettings& s) {
  ParentAlive();
  const std::string error = StartEngine(s, s.depth);
  if (!error.empty()) {
    std::fprintf(stderr, "othello-train: worker %d: %s\n", s.worker, error.c_str());
    return 1;
  }
  // Only checked records are labelled: a move count or solver move above 60
  // would index past a record's 61 targets.
  std::vector<GameRecordFile> games;
  std::vector<LabelRecordFile> labelled;
  const std::string path = LabelsPath(s.dir, s.worker);
  std::string problem = LoadGames(GamesPath(s.dir, s.worker), games);
  if (problem.empty()) problem = LoadLabels(path, games, labelled);
  if (!problem.empty()) {
    std::fprintf(stderr, "othello-train: worker %d: %s\n", s.worker, problem.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (size_t g = CountRecords(path, sizeof(LabelRecordFile), true); g < games.size(); ++g) {
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
    if ((s.minutes > 0 && minutes >= s.minutes) || !ParentAlive()) break;
    const LabelRecordFile label = LabelGame(games[g], s);
    if (!AppendRecord(path, &label, sizeof label)) {
      std::fprintf(stderr, "othello-train: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
