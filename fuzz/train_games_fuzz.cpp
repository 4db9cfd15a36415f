// A games-W.bin file: every record the reader accepts replays to the end of its
// game and turns into training rows without reading past a record.
#include "fuzz_input.h"
#include "train_dataset.h"
#include "train_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<GameRecordFile> games;
  if (!ParseGames(InputText(data, size), "games-0.bin", games).empty()) return 0;
  Dataset set;
  for (const GameRecordFile& game : games) {
    FuzzCheck(game.moveNb <= 60 && game.perfectFrom <= game.moveNb);
    Grid grid;
    FuzzCheck(ReplayGame(game, game.moveNb, grid) && grid.turn == END_OF_GAME);
    LabelRecordFile label{};
    for (int k = 0; k <= 60; ++k) label.target[k] = k <= game.moveNb ? game.result : kNoLabel;
    FuzzCheck(CheckLabelRecord(label, game).empty());
    set.games.push_back(game);
    set.labels.push_back(label);
    set.numbers.push_back(static_cast<uint32_t>(set.numbers.size()));
    set.orderOnly.push_back(0);
  }
  const TrainSettings s;
  BuildSamples(set, s, StageRanges(s.stageWidth));
  return 0;
}
