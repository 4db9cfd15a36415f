// The whole trainer on a tiny budget: self-play in two worker processes,
// labels, fit and write. The written files must load, and the engine's
// evaluation with them must be the fitted model's on held-out positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "brain.h"
#include "context.h"
#include "data_fixture.h"
#include "evaluate.h"
#include "libinit.h"
#include "patterns.h"
#include "train_dataset.h"
#include "train_model.h"

namespace {

// Runs othello-train with its output in the run's log; the exit status.
int Train(const std::string& args, const std::filesystem::path& log) {
  std::string command = std::string("\"") + OTHELLO_BINARY_DIR + "/othello-train\" " + args + " >\"" +
                        log.string() + "\" 2>&1";
#if defined(_WIN32)
  command = "\"" + command + "\"";  // the command interpreter drops the outer quotes
#endif
  return std::system(command.c_str());
}

TEST(TrainPipeline, TinyRunWritesFilesTheEngineEvaluatesAsFitted) {
  const TempDir scratch;
  const std::filesystem::path dir = scratch.path / "run";
  const std::string out = (dir / "out").string();
  const std::string common = "--dir \"" + dir.string() + "\" --workers 2 --games 24 --seed 5 --depth 1 --perfect 8 "
                             "--label-empties 10 --opening-plies 6 --stage-width 10 --iterations 40 --data \"" +
                             std::string(OTHELLO_SOURCE_DIR) + "/Database\"";
  const auto log = scratch.path / "log.txt";
  ASSERT_EQ(Train("all " + common + " --out \"" + out + "\"", log), 0);
  // Every stage resumes: nothing is left to do, and a changed game setting is refused.
  ASSERT_EQ(Train("selfplay " + common, log), 0);
  ASSERT_NE(Train("labels --dir \"" + dir.string() + "\" --games 30", log), 0);

  TrainSettings s;
  s.dir = dir.string();
  s.workers = 2;
  s.games = 24;
  const Dataset data = LoadDataset(s);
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
  EXPECT_EQ(edge->PogNb, int(model.stages.size()));
  for (int t = 0; t < kOrderTables; ++t) {
    const int8_t* tables[60] = {};
    PatternLib* lib = nullptr;
    ASSERT_EQ(KVLoadPatternLib(kOrderTableNames[t], tables, &lib), 0) << kOrderTableNames[t];
    EXPECT_EQ(lib->Size, kOrderTableSquares[t]);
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
      EXPECT_NEAR(engine, fitted, 1e-5 * (1 + std::fabs(fitted))) << "game " << g << " ply " << int(grid.ply);
      ++compared;
      ASSERT_EQ(KVPlay(grid, grid.turn, data.games[g].moves[k]), 0);
    }
  }
  EXPECT_GT(compared, 50);
  KVFree(KVLibPath);
  KVLibPath = saved;
}

}  // namespace
