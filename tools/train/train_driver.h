// The stages of othello-train and its command line.
#pragma once
#include <string>

#include "train_settings.h"

// Each returns an empty string or the error text.
std::string RunSelfPlay(const TrainSettings& s, const std::string& self);
std::string RunLabels(const TrainSettings& s, const std::string& self);
std::string RunFit(const TrainSettings& s);
std::string RunWrite(const TrainSettings& s, const std::string& self);
// The four in turn; with a budget, self-play and labels share it by what a game
// costs in each, measured on a first short run.
std::string RunAll(const TrainSettings& s, const std::string& self);

// The program: othello-train STAGE [options]; returns the exit status.
int TrainMain(int argc, char** argv);
