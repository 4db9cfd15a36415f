// A labels-W.bin file over four sound games: every accepted record holds
// targets in range for the game's positions only.
#include "fuzz_input.h"
#include "train_dataset.h"
#include "train_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<GameRecordFile> games = {FuzzGame(1), FuzzGame(2), FuzzGame(3), FuzzGame(4)};
  std::vector<LabelRecordFile> labels;
  if (!ParseLabels(InputText(data, size), "labels-0.bin", games, labels).empty()) return 0;
  FuzzCheck(labels.size() <= games.size());
  Dataset set;
  for (size_t g = 0; g < labels.size(); ++g) {
    for (int k = 0; k <= 60; ++k) {
      const int t = labels[g].target[k];
      FuzzCheck(k <= games[g].moveNb ? t == kNoLabel || (t >= -64 && t <= 64) : t == kNoLabel);
    }
    set.games.push_back(games[g]);
    set.labels.push_back(labels[g]);
    set.numbers.push_back(static_cast<uint32_t>(g));
    set.orderOnly.push_back(0);
  }
  const TrainSettings s;
  BuildSamples(set, s, StageRanges(s.stageWidth));
  return 0;
}
