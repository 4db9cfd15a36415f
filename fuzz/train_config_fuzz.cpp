// A config.txt file: accepted settings keep the worker shares and the held-out
// test within range.
#include "fuzz_input.h"
#include "train_dataset.h"
#include "train_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrainSettings s;
  if (!ApplyRunConfig(InputText(data, size), s, {}).empty()) return 0;
  FuzzCheck(s.workers >= 1 && s.workers <= 256 && s.games >= 0 && s.heldOutEvery >= 2);
  for (int w = 0; w < s.workers; ++w) FuzzCheck(WorkerFirstGame(s, w) <= WorkerFirstGame(s, w + 1));
  IsHeldOut(s, static_cast<uint32_t>(s.games));
  StageRanges(s.stageWidth);
  return 0;
}
