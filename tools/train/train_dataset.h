// The labelled positions of a run, gathered from every worker's game and label
// files and turned into training rows for the evaluation stages and the
// ordering tables. Whole games are held out, never single positions, so the
// held-out errors measure positions of games the fit never saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "train_eval.h"
#include "train_games.h"
#include "train_order.h"
#include "train_settings.h"

struct Dataset {
  std::vector<GameRecordFile> games;
  std::vector<LabelRecordFile> labels;
  std::vector<uint32_t> numbers;   // each game's number in the run
  std::vector<uint8_t> orderOnly;  // 1: the game gives ordering rows only
};

// The games that have labels, in worker order, then those of the earlier rounds
// in `poolDirs`, then those of `orderPoolDirs` (ordering rows only). A game keeps
// its number within its own run. Every record is checked: a damaged file, or a
// pool directory that holds no run, gives the error and an empty data set.
std::string LoadDataset(const TrainSettings& s, Dataset& d);

bool IsHeldOut(const TrainSettings& s, uint32_t game);

struct StageRange {
  int firstPly, lastPly;
};
std::vector<StageRange> StageRanges(int width);

struct StageSamples {
  std::vector<EvalSample> train;    // plies of the stage widened by the overlap
  std::vector<EvalSample> heldOut;  // the stage's own plies only
};

struct Samples {
  std::vector<StageSamples> stages;
  std::vector<OrderSample> orderTrain, orderHeldOut;
  size_t positions = 0;
};

Samples BuildSamples(const Dataset& data, const TrainSettings& s, const std::vector<StageRange>& ranges);
