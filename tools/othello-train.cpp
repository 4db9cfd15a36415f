// othello-train: makes the brain, the evaluation pattern files and the solver's
// ordering pattern files from the engine's own games. See Database/TRAINING.md.
#include "train/train_driver.h"

int main(int argc, char** argv) { return TrainMain(argc, argv); }
