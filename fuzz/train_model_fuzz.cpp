// A model.bin file: an accepted model covers plies 0 to 59 with finite weights
// and its data files can be written.
#include <cmath>

#include "fuzz_input.h"
#include "train_fuzz.h"
#include "train_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrainedModel model;
  if (!ParseModel(InputText(data, size), model).empty()) return 0;
  FuzzCheck(!model.stages.empty() && model.stages.front().firstPly == 0 && model.stages.back().lastPly == 59);
  for (int t = 0; t < 60; ++t) FuzzCheck(std::isfinite(StageOfPly(model, t).stone));
  FuzzCheck(!BrainText(model, "fuzz").empty());
  return 0;
}
