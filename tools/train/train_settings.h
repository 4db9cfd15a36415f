// Settings of a training run, parsed from one option table. The settings that
// decide what the games and labels are (seed, number of games and workers, the
// play settings) are kept in the run directory's config.txt by the first run
// and must match when a stage is resumed or a later stage runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TrainSettings {
  std::string dir = "train-run";  // run directory: games, labels, model, report
  std::string data = "Database";  // data files the engine plays and solves with
  std::string out = "Database";   // where "write" puts the trained files
  bool force = false;             // "write" may replace the data set in `out`
  int games = 20000;
  int workers = 2;
  uint64_t seed = 1;
  int openingPlies = 8;               // random moves from the start
  double balance = 0.5;               // keep this share of the random openings, the most level ones
  int depth = 4;                      // search depth of self-play
  double randomShare = 0.04;          // share of middle-game moves played at random
  int oneSided = 0;                   // 1: only one side of each game, drawn per game, plays the random moves
  int perfectEmpties = 14;            // the solver plays every move from this many empties on
  int labelEmpties = 16;              // positions up to this many empties get exact solver labels
  int hashMb = 16;                    // solver hash table per worker
  double minutes = 0;                 // self-play and labels start no game after this long (0: no limit)
  double budget = 0;                  // "all": minutes for the whole run, shared out between the stages
  int stageWidth = 4;                 // plies per evaluation stage
  int stageOverlap = 2;               // training window beyond each side of a stage, plies
  double lambda = 3.0;                // ridge of the evaluation tables
  double orderLambda = 0.3;           // ridge of the ordering tables
  double orderScale = 0;              // ordering evaluation units per disc (0: the best of a few)
  int orderMinEmpties = 11;           // ordering rows: Black to move with this many empties ...
  int orderMaxEmpties = 39;           // ... up to this many
  int iterations = 300;               // conjugate-gradient iterations per fit
  int threads = 0;                    // fit threads (0: as many as workers)
  int heldOutEvery = 10;              // every n-th game is held out of the fits
  int generations = 1;                // "all": rounds of self-play, each playing with the last round's files
  int worker = -1;                    // internal: this process is worker n
  std::string pool;                   // "fit": run directories (comma-separated) whose games join the fit
  std::vector<std::string> poolDirs;  // earlier rounds, whose labelled games join the fit
  std::string orderPool;              // "fit": run directories whose games join the ordering fit only
  std::vector<std::string> orderPoolDirs;
  std::string orderValidate;  // "fit": positions (.obf) whose solver nodes choose the ordering scale
  int cutPositions = 200;     // "probcut": positions per stage
  int cutDepth = 14;          // "probcut": each position searched to this depth
  int cutMinDepth = 3;        // "probcut": the shallowest depth that is pruned
  int cutStageWidth = 6;      // "probcut": plies per stage of the regressions
  double cutThreshold = 1.5;  // "probcut": sigmas beyond the window that cut a node off
};

// The stages a person runs ("all" runs the first four in turn; "probcut" fits
// the timed search's pruning on a run's games).
inline constexpr const char* kStages[] = {"selfplay", "labels", "fit", "write", "all", "probcut"};

// Parses "othello-train STAGE --name value ..." into `stage` and `s`; `given`
// receives the names of the options given. Returns -1 when the run goes on,
// otherwise the exit status (0 after the help, 2 after a refusal, which is
// told on standard error); nothing is written before.
int ParseOptions(int argc, char** argv, TrainSettings& s, std::string& stage, std::vector<std::string>& given);

// Command-line form of every persisted setting plus dir and data, for a worker.
std::vector<std::string> WorkerArguments(const TrainSettings& s);

// Reads config.txt of the run directory into `s` (where present) and checks that
// the settings given on the command line agree with it; writes it when missing
// and `create` is set (else a directory without it is no run and an error).
// A line that is not "name = value" of a stored setting, a value that does not
// parse, or settings out of range refuse the file, naming the line.
std::string ReconcileConfig(TrainSettings& s, const std::vector<std::string>& given, bool create = true);

// config.txt's text applied to `s` (the error without the file's name).
std::string ApplyRunConfig(const std::string& text, TrainSettings& s, const std::vector<std::string>& given);
// Why the stored settings cannot be a run's, or empty.
std::string CheckRunSettings(const TrainSettings& s);

// The settings of an existing run directory, from its config.txt.
std::string ReadRunSettings(const std::string& dir, TrainSettings& s);

// A directory as the data loaders' search paths can hold it: absolute, without
// a drive name.
std::string SearchPathDir(const std::string& dir);

// The games of worker w: [first, end).
int WorkerFirstGame(const TrainSettings& s, int w);
