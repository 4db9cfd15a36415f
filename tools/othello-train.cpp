// othello-train: makes the brain, the evaluation pattern files and the solver's
// ordering pattern files from the engine's own games. See Database/TRAINING.md.
#include "startup.h"
#include "train/train_driver.h"

int main(int argc, char** argv) {
  StartOutputCheck();
  return TrainMain(argc, argv);
}
