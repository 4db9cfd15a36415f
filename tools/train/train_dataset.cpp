/*
 * Turns the game and label files of a run, and of the earlier runs it pools, into rows for
 * fitting. LoadDataset fills four vectors that run in step, so index g means the same game in all
 * of them, and BuildSamples replays the games move by move to make rows from their labelled
 * positions. The split between training and held-out rows goes by the game's number, through
 * IsHeldOut.
 */
#include "train_dataset.h"

#include <algorithm>

namespace {

// Appends one run's games, worker by worker. Directory, worker count and numbering come from the
// settings passed in, so a pooled run must bring its own.
std::string AddRun(const TrainSettings& s, Dataset& d, bool orderOnly) {
  for (int w = 0; w < s.workers; ++w) {
    std::vector<GameRecordFile> games;
    std::vector<LabelRecordFile> labels;
    std::string error = LoadGames(GamesPath(s.dir, w), games);
    if (error.empty()) error = LoadLabels(LabelsPath(s.dir, w), games, labels);
    if (!error.empty()) return error;
    for (size_t i = 0; i < labels.size(); ++i) {
      d.games.push_back(games[i]);
      d.labels.push_back(labels[i]);
      d.numbers.push_back(static_cast<uint32_t>(WorkerFirstGame(s, w) + static_cast<int>(i)));
      d.orderOnly.push_back(orderOnly);
    }
  }
  return {};
}

}  // namespace

std::string LoadDataset(const TrainSettings& s, Dataset& d) {
  d = Dataset{};
  std::string error = AddRun(s, d, false);
  for (const std::string& dir : s.poolDirs) {
    TrainSettings earlier;
    if (error.empty()) error = ReadRunSettings(dir, earlier);
    if (error.empty()) error = AddRun(earlier, d, false);
  }
  for (const std::string& dir : s.orderPoolDirs) {
    TrainSettings other;
    if (error.empty()) error = ReadRunSettings(dir, other);
    if (error.empty()) error = AddRun(other, d, true);
  }
  // An error part way leaves games already appended, so the set is cleared as a whole.
  if (!error.empty()) d = Dataset{};
  return error;
}

bool IsHeldOut(const TrainSettings& s, uint32_t game) {
  // With heldOutEvery 10, games 9, 19, 29 and so on are held out.
  return game % static_cast<uint32_t>(s.heldOutEvery) == static_cast<uint32_t>(s.heldOutEvery - 1);
}

std::vector<StageRange> StageRanges(int width) {
  std::vector<StageRange> out;
  // With a width of 7 the last range starts at 56 and is cut to 56-59.
  for (int first = 0; first < 60; first += width) out.push_back({first, std::min(59, first + width - 1)});
  return out;
}

Samples BuildSamples(const Dataset& data, const TrainSettings& s, const std::vector<StageRange>& ranges) {
  Samples out;
  out.stages.resize(ranges.size());
  for (size_t g = 0; g < data.games.size(); ++g) {
    const GameRecordFile& game = data.games[g];
    const LabelRecordFile& label = data.labels[g];
    const bool held = IsHeldOut(s, data.numbers[g]);
    Grid grid;
    KVGridStart(grid);
    for (int k = 0; k < game.moveNb; ++k) {
      if (grid.turn == END_OF_GAME) break;
      // Label k belongs to the position before move k, so it is read before the move is played.
      const int8_t target = label.target[k];
      if (target != kNoLabel) {
        ++out.positions;
        const EvalSample sample = MakeEvalSample(grid, static_cast<float>(target), data.numbers[g]);
        for (size_t r = 0; r < ranges.size() && !data.orderOnly[g]; ++r) {
          const int ply = grid.ply;
          if (held) {
            if (ply >= ranges[r].firstPly && ply <= ranges[r].lastPly) out.stages[r].heldOut.push_back(sample);
          } else if (ply >= ranges[r].firstPly - s.stageOverlap && ply <= ranges[r].lastPly + s.stageOverlap) {
            // A stage of plies 10 to 14 with an overlap of 2 trains on plies 8 to 16, so
            // neighbouring stages share rows.
            out.stages[r].train.push_back(sample);
          }
        }
        const int empties = 60 - grid.ply;
        // Ordering rows need the exact value: fitted to the anchor's value as well,
        // the tables cost the solver 1.44 times the nodes on the test positions.
        if (grid.turn == BLACK && k >= label.exactFrom && empties >= s.orderMinEmpties && empties <= s.orderMaxEmpties)
          (held ? out.orderHeldOut : out.orderTrain)
              .push_back(MakeOrderSample(grid.squares, static_cast<float>(target), data.numbers[g]));
      }
      if (KVPlay(grid, grid.turn, game.moves[k]) != 0) break;
    }
  }
  return out;
}
