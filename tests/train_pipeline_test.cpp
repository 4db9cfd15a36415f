// The whole trainer on a tiny budget: self-play in two worker processes,
// labels, fit and write. The written files must load, and the engine's
// evaluation with them must be the fitted model's on held-out positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif
#include <fstream>

#include "brain.h"
#include "context.h"
#include "data_fixture.h"
#include "evaluate.h"
#include "libinit.h"
#include "patterns.h"
#include "record.h"
#include "think.h"
#include "train_dataset.h"
#include "train_model.h"
#include "train_play.h"

namespace {

// Runs a command through the shell; its exit status.
int RunShell(std::string command) {
#if defined(_WIN32)
  command = "\"" + command + "\"";  // the command interpreter drops the outer quotes
  return std::system(command.c_str());
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Runs othello-train with its output in the run's log; the exit status.
int Train(const std::string& args, const std::filesystem::path& log) {
  return RunShell(std::string("\"") + OTHELLO_BINARY_DIR + "/othello-train\" " + args + " >\"" + log.string() +
                  "\" 2>&1");
}

TEST(TrainPipeline, TinyRunWritesFilesTheEngineEvaluatesAsFitted) {
  const TempDir scratch;
  const std::filesystem::path dir = scratch.path / "run";
  const std::string out = (dir / "out").string();
  const std::string common = "--dir \"" + dir.string() +
                             "\" --workers 2 --games 24 --seed 5 --depth 1 --perfect 8 "
                             "--label-empties 10 --opening-plies 6 --stage-width 10 --iterations 40 --data \"" +
                             std::string(OTHELLO_SOURCE_DIR) + "/Database\"";
  const auto log = scratch.path / "log.txt";
  ASSERT_EQ(Train("all " + common + " --out \"" + out + "\"", log), 0);
  // The set written is replaced only with --force, and a run that would replace
  // it without is refused at once: no run directory, no games.
  const std::string written = ReadBytes(out + "/default.brn");
  const std::string fresh = (scratch.path / "fresh").string();
  for (const std::string& again : {"write --dir \"" + dir.string() + "\" --out \"" + out + "\"",
                                   "all --dir \"" + fresh + "\" --games 2 --out \"" + out + "\""}) {
    EXPECT_EQ(Train(again, log), 2) << again;
    EXPECT_NE(ReadBytes(log.string()).find("--force replaces it"), std::string::npos) << ReadBytes(log.string());
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_EQ(Train("write --force --dir \"" + dir.string() + "\" --out \"" + out + "\"", log), 0);
  EXPECT_TRUE(ReadBytes(out + "/default.brn") == written);  // the same model writes the same bytes
  // Every stage resumes: nothing is left to do, and a changed game setting is refused.
  ASSERT_EQ(Train("selfplay " + common, log), 0);
  ASSERT_NE(Train("labels --dir \"" + dir.string() + "\" --games 30", log), 0);

  TrainSettings s;
  s.dir = dir.string();
  s.workers = 2;
  s.games = 24;
  Dataset data;
  ASSERT_EQ(LoadDataset(s, data), "");
  ASSERT_EQ(data.games.size(), 24u);
  TrainedModel model;
  ASSERT_TRUE(LoadModel(dir.string() + "/model.bin", model));

  // Load what was written, the way the engine does.
  KVLibInit();
  char* saved = KVLibPath;
  KVLibPath = KVStrdup(out.c_str());
  static Brain brain;
  ASSERT_EQ(KVLoadBrain("default.brn", out.c_str(), brain), 0);
  static ThinkContext context;
  context.brain = &brain;
  PatternLib* edge = nullptr;
  ASSERT_EQ(KVLoadPatternLib("edge8p2", context.edgeTables, &edge), 0);
  ASSERT_EQ(KVLoadPatternLib("corner11", context.cornerTables, nullptr), 0);
  EXPECT_EQ(edge->PogNb, static_cast<int>(model.stages.size()));
  for (int t = 0; t < kOrderTables; ++t) {
    const int8_t* tables[60] = {};
    PatternLib* lib = nullptr;
    ASSERT_EQ(KVLoadPatternLib(kOrderLibs[t].name, tables, &lib), 0) << kOrderLibs[t].name;
    EXPECT_EQ(lib->Size, kOrderLibs[t].squares);
    EXPECT_TRUE(std::equal(model.order.tables[t].begin(), model.order.tables[t].end(), tables[0]));
  }

  int compared = 0;
  for (size_t g = 0; g < data.games.size(); ++g) {
    if (!IsHeldOut(s, data.numbers[g])) continue;
    Grid grid;
    KVGridStart(grid);
    for (int k = 0; k < data.games[g].moveNb && grid.turn != END_OF_GAME; ++k) {
      const EvalSample sample = MakeEvalSample(grid, 0, 0);
      const double fitted = StageEvaluate(StageOfPly(model, grid.ply), sample);
      const double engine = KVEvaluate(grid, context);
      EXPECT_NEAR(engine, fitted, 1e-5 * (1 + std::fabs(fitted)))
          << "game " << g << " ply " << static_cast<int>(grid.ply);
      ++compared;
      ASSERT_EQ(KVPlay(grid, grid.turn, data.games[g].moves[k]), 0);
    }
  }
  EXPECT_GT(compared, 50);
  KVFree(KVLibPath);
  KVLibPath = saved;
}

// A damaged run file stops the stage that reads it with the file, the record and
// the reason (exit 1), and nothing is labelled or fitted from it; a stage that
// only reads a run needs one, and a mistyped stage leaves nothing behind.
TEST(TrainPipeline, DamagedRunFilesStopTheStages) {
  const TempDir scratch;
  const auto log = scratch.path / "log.txt";
  const std::string dir = (scratch.path / "run").string();
  const std::string args = "--dir \"" + dir +
                           "\" --workers 1 --games 4 --depth 1 --perfect 8 --label-empties 10 "
                           "--stage-width 30 --iterations 3 --data \"" +
                           OTHELLO_SOURCE_DIR + "/Database\"";
  ASSERT_EQ(Train("selfplay " + args, log), 0);
  const std::string games = dir + "/games-0.bin", intact = ReadBytes(games);
  auto damage = [&](size_t at, char value) {
    std::string bytes = intact;
    bytes[at] = value;
    std::ofstream(games, std::ios::binary) << bytes;
  };
  // The move count and the first solver move of the second record, each above 60.
  for (const auto& [at, reason] : std::vector<std::pair<size_t, std::string>>{
           {64 + 60, "games-0.bin: record 2: move count 200 is above 60"},
           {64 + 63, "games-0.bin: record 2: first solver move 200 is beyond the move count"}}) {
    damage(at, static_cast<char>(200));
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(Train("labels " + args, log), 1);
      EXPECT_NE(ReadBytes(log.string()).find(reason), std::string::npos) << ReadBytes(log.string());
      EXPECT_FALSE(std::filesystem::exists(dir + "/labels-0.bin") &&
                   std::filesystem::file_size(dir + "/labels-0.bin") > 0);
    }
    EXPECT_EQ(Train("fit " + args, log), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/model.bin"));
  }
  damage(0, 0);
  EXPECT_EQ(Train("selfplay " + args, log), 1);
  EXPECT_NE(ReadBytes(log.string()).find("games-0.bin: record 1: move 1 (byte 0) is not legal"), std::string::npos);
  std::ofstream(games, std::ios::binary) << intact;
  ASSERT_EQ(Train("labels " + args, log), 0);

  const std::string config = ReadBytes(dir + "/config.txt");
  std::string garbage = config;
  garbage.replace(garbage.find("games = 4"), 9, "games = abc");
  std::ofstream(dir + "/config.txt", std::ios::binary) << garbage;
  EXPECT_EQ(Train("selfplay --dir \"" + dir + "\"", log), 1);
  EXPECT_NE(ReadBytes(log.string()).find("config.txt: line 2: bad value for games: abc"), std::string::npos);
  std::ofstream(dir + "/config.txt", std::ios::binary) << config;
  std::ofstream(dir + "/openings.txt", std::ios::binary) << "F5D6\nA1B2\n";
  EXPECT_EQ(Train("selfplay --dir \"" + dir + "\"", log), 1);
  EXPECT_NE(ReadBytes(log.string()).find("openings.txt: line 2: move 1 (A1) is not legal"), std::string::npos);

  const std::string none = (scratch.path / "nosuchdir").string();
  EXPECT_EQ(Train("labels --dir \"" + none + "\"", log), 1);
  EXPECT_NE(ReadBytes(log.string()).find("no run in"), std::string::npos);
  EXPECT_EQ(Train("lables --dir \"" + none + "\"", log), 2);
  EXPECT_FALSE(std::filesystem::exists(none));
}

// The games of an ordering pool give ordering rows exactly as a run of their
// own does, and no evaluation rows.
TEST(TrainPipeline, OrderPoolJoinsTheOrderingFitOnly) {
  const TempDir scratch;
  const std::string data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  const auto log = scratch.path / "log.txt";
  const std::string main = (scratch.path / "main").string(), lop = (scratch.path / "lop").string();
  for (const std::string& dir : {main, lop}) {
    const std::string args = "--dir \"" + dir +
                             "\" --workers 1 --games 12 --depth 1 --perfect 10 --label-empties 13 "
                             "--data \"" +
                             data + "\"" + (dir == lop ? " --one-sided 1 --random 0.5" : "");
    ASSERT_EQ(Train("selfplay " + args, log), 0);
    ASSERT_EQ(Train("labels " + args, log), 0);
  }
  auto samples = [](const std::string& dir, const std::string& orderPool) {
    TrainSettings s;
    ReadRunSettings(dir, s);
    if (!orderPool.empty()) s.orderPoolDirs = {orderPool};
    Dataset data;
    EXPECT_EQ(LoadDataset(s, data), "");
    return BuildSamples(data, s, StageRanges(s.stageWidth));
  };
  const Samples alone = samples(main, ""), pooled = samples(main, lop), other = samples(lop, "");
  ASSERT_FALSE(other.orderTrain.empty());
  for (size_t r = 0; r < alone.stages.size(); ++r) {
    EXPECT_EQ(pooled.stages[r].train.size(), alone.stages[r].train.size()) << "stage " << r;
    EXPECT_EQ(pooled.stages[r].heldOut.size(), alone.stages[r].heldOut.size()) << "stage " << r;
  }
  auto same = [](const std::vector<OrderSample>& a, const std::vector<OrderSample>& b, size_t from) {
    if (a.size() < from + b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
      if (a[from + i].target != b[i].target || a[from + i].game != b[i].game ||
          !std::equal(b[i].index, b[i].index + kOrderLookups, a[from + i].index))
        return false;
    return true;
  };
  EXPECT_EQ(pooled.orderTrain.size(), alone.orderTrain.size() + other.orderTrain.size());
  EXPECT_TRUE(same(pooled.orderTrain, alone.orderTrain, 0));
  EXPECT_TRUE(same(pooled.orderTrain, other.orderTrain, alone.orderTrain.size()));
  EXPECT_EQ(pooled.orderHeldOut.size(), alone.orderHeldOut.size() + other.orderHeldOut.size());
}

// With validation positions the fit keeps the candidate scale whose tables need
// the fewest solver nodes on them, and the count it reports is the one that
// othello-solve gives with the written tables.
TEST(TrainPipeline, ValidationNodesChooseTheOrderingScale) {
  const TempDir scratch;
  const std::string dir = (scratch.path / "run").string(), out = (scratch.path / "out").string();
  const auto log = scratch.path / "log.txt";
  const std::string args = "--dir \"" + dir +
                           "\" --workers 1 --games 12 --depth 1 --perfect 10 --label-empties 13 "
                           "--stage-width 20 --iterations 40 --data \"" +
                           std::string(OTHELLO_SOURCE_DIR) + "/Database\"";
  ASSERT_EQ(Train("selfplay " + args, log), 0);
  ASSERT_EQ(Train("labels " + args, log), 0);
  // Two positions with 20 empties.
  const std::string positions = scratch.write("validation.obf",
                                              "--XXXXX--OOOXX-O-OOOXXOX-OXOXOXXOXXXOXXX--XOXOXX-XXXOOO--OOOOO-- X\n"
                                              "-XXXXXX---XOOOO--XOXXOOX-OOOOOOOOOOOXXOOOOOXXOOX--XXOO----XXXXX- X\n");
  ASSERT_EQ(Train("fit " + args + " --order-validate \"" + positions + "\"", log), 0) << ReadBytes(log.string());
  ASSERT_EQ(Train("write " + args + " --out \"" + out + "\"", log), 0);

  std::vector<std::pair<double, double>> validated;
  for (size_t at = 0, end; (end = ReadBytes(dir + "/fit-report.txt").find('\n', at)) != std::string::npos;
       at = end + 1) {
    const std::string line = ReadBytes(dir + "/fit-report.txt").substr(at, end - at);
    double scale = 0, nodes = 0;
    if (std::sscanf(line.c_str(), "order scale %lf: %lf validation nodes", &scale, &nodes) == 2)
      validated.push_back({scale, nodes});
  }
  ASSERT_GE(validated.size(), 2u) << ReadBytes(dir + "/fit-report.txt");
  const auto [least, most] = std::minmax_element(validated.begin(), validated.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_LT(least->second, most->second);  // the candidates' tables differ in the solver
  const auto best = *least;
  TrainedModel model;
  ASSERT_TRUE(LoadModel(dir + "/model.bin", model));
  EXPECT_EQ(model.order.scale, best.first);

  const std::string solved = (scratch.path / "solved.txt").string();
  std::string command = std::string("\"") + OTHELLO_BINARY_DIR + "/othello-solve\" --patterns \"";
  command += out + "\" \"" + positions + "\" >\"" + solved + "\" 2>&1";
  ASSERT_EQ(RunShell(command), 0);
  const std::string text = ReadBytes(solved);
  const size_t total = text.find("total: 2 solved, ");
  ASSERT_NE(total, std::string::npos) << text;
  EXPECT_EQ(std::strtod(text.c_str() + total + 17, nullptr), best.second) << text;
}

// A one-sided game: one colour, drawn per game, plays every random move, and the
// other plays every move the engine chooses. An engine of the test's own,
// set up as the worker's, is the oracle.
TEST(TrainPipeline, OneSidedGamesHaveOneRandomSide) {
  TrainSettings s;
  s.data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  s.depth = 1;
  s.randomShare = 1;
  s.oneSided = 1;
  s.perfectEmpties = 8;
  s.labelEmpties = 10;
  char* saved = KVLibPath;
  KVLibPath = nullptr;
  ASSERT_EQ(StartEngine(s, s.depth), "");
  static Brain brain;
  ASSERT_EQ(KVLoadBrain("default.brn", s.data.c_str(), brain), 0);
  static ThinkContext oracle;
  KVThinkReset(oracle);
  KVThinkSetup(oracle, 0, 0, s.depth, 60 - s.perfectEmpties, &brain, nullptr, 0);
  static GameRecord record;
  const std::vector<uint8_t> opening = {37, 43, 34};  // F5 D6 C5
  int weakBlack = 0, weakWhite = 0;
  for (uint64_t g = 0; g < 8; ++g) {
    const GameRecordFile game = PlaySelfGame(opening, GameSeed(3, g), s);
    int engineMoves[2] = {}, otherMoves[2] = {};
    Grid grid;
    KVGridStart(grid);
    for (int k = 0; k < game.moveNb && grid.ply < 60 - s.labelEmpties; ++k) {
      if (k >= game.openingPlies) {
        KVRecordClear(record);
        float score = 0;
        const uint8_t engine = KVThink(record, grid, oracle, &score, nullptr, 0, 0);
        ++(engine == game.moves[k] ? engineMoves : otherMoves)[grid.turn];
      }
      ASSERT_EQ(KVPlay(grid, grid.turn, game.moves[k]), 0);
    }
    // The strong side never strays from the engine; the weak side often does.
    const int weak = otherMoves[BLACK] > 0 ? BLACK : WHITE;
    EXPECT_EQ(otherMoves[1 - weak], 0) << "game " << g;
    EXPECT_GT(engineMoves[1 - weak], 5) << "game " << g;
    EXPECT_GE(otherMoves[weak], 3) << "game " << g;
    ++(weak == BLACK ? weakBlack : weakWhite);
  }
  EXPECT_GT(weakBlack, 0);
  EXPECT_GT(weakWhite, 0);
  KVFree(KVLibPath);
  KVLibPath = saved;
}

}  // namespace
