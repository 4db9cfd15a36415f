// The evaluation model the trainer fits: per stage of plies, the brain's weights
// for stone, frontier, mobility and parity, and one "edge8p2" and one "corner11"
// table. Table entries are fitted real-valued, tied by each pattern's own mirror
// symmetry, then quantised to int8 with the stage's scale carried by the brain's
// edge8p2 and corner11 weights; the scalar weights are refitted against the
// quantised tables, so the stored stage is exactly what the engine evaluates.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "grid.h"
#include "patterns.h"

// One position as the evaluation sees it.
struct EvalSample {
  int32_t index[8];  // pattern indices 1..8 seen by the side to move
  uint8_t ply;
  int8_t sign;  // +1 Black to move, -1 White to move
  uint8_t stones[2], mobility[2], frontier[2];
  float target;  // Black's view, in discs
  uint32_t game;
};

// The grid must not be over; its pattern indices are recomputed.
EvalSample MakeEvalSample(Grid& grid, float target, uint32_t game);

struct EvalStage {
  int firstPly = 0, lastPly = 59;
  float stone = 0, stoneGC = 0, frontier = 0, frontierGC = 0, mobility = 0, mobilityGC = 0, parity = 0;
  float edgeScale = 0, cornerScale = 0;  // the brain's edge8p2 and corner11 weights
  std::vector<int8_t> edge = std::vector<int8_t>(kEdgeEntries);
  std::vector<int8_t> corner = std::vector<int8_t>(kCornerEntries);
};

// The engine's evaluation of the sample with the stage's weights (Black's view).
double StageEvaluate(const EvalStage& stage, const EvalSample& sample);

// Tied entries: the parameter number of a table index, and how many there are.
int EdgeParameter(int index);
int CornerParameter(int index);
int EdgeParameterCount();
int CornerParameterCount();
int MirrorEdgeIndex(int index);
int MirrorCornerIndex(int index);

struct EvalFitOptions {
  double lambdaPattern = 3.0;  // ridge on every table entry
  double lambdaScalar = 1e-3;  // ridge on the four dense weights
  int iterations = 300;
};

struct StageReport {
  size_t trainRows = 0, heldOutRows = 0;
  int iterations = 0;
  double maeFitted = 0;     // held-out mean absolute error of the real-valued fit
  double maeQuantised = 0;  // the same with the stored (quantised) stage
  double maeTrain = 0;      // training error of the stored stage
};

// Fits one stage; `stage.firstPly` and `stage.lastPly` are kept, everything else set.
StageReport FitEvalStage(const std::vector<EvalSample>& train, const std::vector<EvalSample>& heldOut,
                         const EvalFitOptions& options, EvalStage& stage);
