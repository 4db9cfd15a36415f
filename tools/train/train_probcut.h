// The "probcut" stage: the timed search's selective pruning fitted on the
// positions of a run's games. Each chosen position is searched by the timed
// search (no pruning) to --cut-depth, and its value at every depth is kept;
// then, per stage of --cut-stage-width plies and per depth d from
// --cut-min-depth on, the value at d is regressed on the value at the shallow
// depth (CutShallowDepth) of the same positions. The result is the ProbCut
// file of the data set in --out. Workers append one record per position, so an
// interrupted stage resumes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "probcut.h"
#include "train_games.h"
#include "train_settings.h"

// One searched position: its values seen by the side to move, depth 1 first.
struct CutRecordFile {
  uint32_t position;  // its number in the stage's list (CutPositions)
  uint32_t game;      // and where it comes from
  uint8_t ply;
  uint8_t depths;  // values[0 .. depths - 1] are set
  uint8_t spare[2];
  float values[61];
};
static_assert(sizeof(CutRecordFile) == 256);

struct CutPosition {
  uint32_t game;  // index into the run's games, worker by worker
  uint8_t ply;
};

// The positions of the games to search: per stage, --cut-positions of them
// spread over the games and the stage's plies (fewer where games end sooner).
std::vector<CutPosition> CutPositions(const std::vector<GameRecordFile>& games, const TrainSettings& s);

// The shallow search whose value predicts depth d's: about half as deep, of
// the same parity (odd and even depths differ by several discs).
int CutShallowDepth(int depth);

// The regressions from the records: stage by stage, depth by depth. A stage
// and depth with fewer than a few unsolved positions takes the stage before's
// pair (the first stage: a spread too wide to ever prune).
ProbCutTable FitProbCut(const std::vector<CutRecordFile>& records, const TrainSettings& s, std::string& report);

std::string RunProbCut(const TrainSettings& s, const std::string& self);
int ProbCutWorker(const TrainSettings& s);
std::string CutRecordsPath(const std::string& dir, int worker);
