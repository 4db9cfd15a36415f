// The stages of othello-train and its command line.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "train_settings.h"

// Each returns an empty string or the error text.
std::string RunSelfPlay(const TrainSettings& s, const std::string& self);
std::string RunLabels(const TrainSettings& s, const std::string& self);
// `self` is this program's path; othello-solve beside it measures the ordering
// candidates when --order-validate is given.
std::string RunFit(const TrainSettings& s, const std::string& self);
std::string RunWrite(const TrainSettings& s, const std::string& self);
// The four in turn; with a budget, self-play and labels share it by what a game
// costs in each, measured on a first short run. With several generations, each
// round plays with the files of the round before and fits on all rounds' games;
// `given` names the options set on the command line.
std::string RunAll(const TrainSettings& s, const std::string& self, const std::vector<std::string>& given);

// Starts one worker process per share of the run (`command` is the worker's
// stage) and shows the progress, `done()` records of it, until all have ended.
struct Progress;
std::string RunWorkers(const TrainSettings& s, const std::string& self, const char* command, Progress& progress,
                       const std::function<size_t()>& done);

// The program: othello-train STAGE [options]; returns the exit status.
int TrainMain(int argc, char** argv);
