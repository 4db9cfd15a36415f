/*
 * Runs the stages that turn self-play games into data files: play, label, fit, write. Play and
 * labels start this same program again as worker processes and follow them by counting the records
 * in their files; the fit uses threads in this process. The stages hand over through files in the
 * run directory (openings.txt, the game and label files, then model.bin), so one can be run alone
 * once its input is there, and play and labels go on from records already written. RunRound chains
 * the stages, and RunAll repeats rounds, each playing with the files of the last.
 */
#include "train_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>

#include "dataset.h"
#include "patterns.h"
#include "startup.h"
#include "train_dataset.h"
#include "train_model.h"
#include "train_openings.h"
#include "train_play.h"
#include "train_probcut.h"
#include "train_process.h"
#include "train_progress.h"

namespace {

// Depth of the search that tells how level an opening is: shallow, since the
// master process scores every candidate opening alone.
constexpr int kBalanceDepth = 2;

// Sums the records over all worker files. These counts on disk are the measure of progress: they
// tell where a stage resumes, feed the progress display and give RunRound its number of new games.
size_t CountAll(const TrainSettings& s, bool labels) {
  size_t n = 0;
  for (int w = 0; w < s.workers; ++w)
    n += labels ? CountRecords(LabelsPath(s.dir, w), sizeof(LabelRecordFile))
                : CountRecords(GamesPath(s.dir, w), sizeof(GameRecordFile));
  return n;
}

}  // namespace

std::string RunWorkers(const TrainSettings& s, const std::string& self, const char* command, Progress& progress,
                       const std::function<size_t()>& done) {
  std::vector<long> running;
  for (int w = 0; w < s.workers; ++w) {
    std::vector<std::string> args = {command};
    const std::vector<std::string> rest = WorkerArguments(s);
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), {"--worker", std::to_string(w)});
    const long pid = StartProcess(self, args);
    if (pid < 0) {
      // Workers started before the failure would otherwise go on with nobody waiting for them.
      StopProcesses(running);
      return "cannot start a worker process";
    }
    running.push_back(pid);
  }
  int failures = 0;
  while (!running.empty()) {
    failures += ReapProcesses(running, 1000);
    progress.Update(done());
    // The first failure ends the whole stage: the other workers are stopped and the number of
    // failures becomes the error. Records already in the files stay there for a later run to
    // count.
    if (failures > 0) {
      StopProcesses(running);
      return std::to_string(failures) + " worker(s) failed";
    }
  }
  progress.Update(done(), true);
  return {};
}

namespace {

// Every worker's games (and with `labels` its labels) checked, so that no
// stage resumes on a damaged file.
std::string CheckRunFiles(const TrainSettings& s, bool labels) {
  for (int w = 0; w < s.workers; ++w) {
    std::vector<GameRecordFile> games;
    std::vector<LabelRecordFile> read;
    std::string error = LoadGames(GamesPath(s.dir, w), games);
    if (error.empty() && labels) error = LoadLabels(LabelsPath(s.dir, w), games, read);
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace

// Makes the openings once, then starts the self-play workers. An openings file already there is
// checked and kept, not drawn again, so a resumed run goes on with the openings its earlier games
// used.
std::string RunSelfPlay(const TrainSettings& s, const std::string& self) {
  const std::string openingsPath = s.dir + "/openings.txt";
  if (std::filesystem::exists(openingsPath)) {
    std::vector<std::vector<uint8_t>> openings;
    std::string error = ReadOpenings(openingsPath, openings);
    if (error.empty()) error = CheckRunFiles(s, false);
    if (!error.empty()) return error;
  } else {
    // Random openings, distinct up to symmetry; with a balance below 1 the most
    // level share of them by a search at the self-play depth, in their drawn order.
    const int wanted = std::max(1, s.games);
    // With 1000 games and a balance of 0.25 this draws 4000 candidates, of which the 1000 most
    // level are kept. With a balance of 1 it asks for just the 1000 and no scoring is done.
    auto openings = RandomOpenings(static_cast<int>(std::ceil(wanted / s.balance)), s.openingPlies, s.seed);
    if (s.balance < 1 && static_cast<int>(openings.size()) > wanted) {
      const std::string error = StartEngine(s, kBalanceDepth);
      if (!error.empty()) return error;
      Progress progress{"openings", "positions", openings.size(), 0};
      std::vector<std::pair<float, size_t>> scored;
      for (size_t i = 0; i < openings.size(); ++i) {
        scored.push_back({OpeningScore(openings[i]), i});
        progress.Update(i + 1, i + 1 == openings.size());
      }
      // The lowest scores come first; equal scores keep their drawn order, so the choice at the
      // cut does not depend on the sorting library.
      std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      scored.resize(static_cast<size_t>(wanted));
      // Sorting the kept ones by index brings back the drawn order, so the file does not list
      // openings ranked by score.
      std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      std::vector<std::vector<uint8_t>> kept;
      for (const auto& [score, i] : scored) kept.push_back(openings[i]);
      openings = std::move(kept);
    }
    if (!WriteOpenings(openingsPath, openings)) return "cannot write " + openingsPath;
    std::fprintf(stderr, "self-play: %zu openings of %d random plies, distinct up to symmetry\n", openings.size(),
                 s.openingPlies);
  }
  Progress progress{"self-play", "games", static_cast<size_t>(s.games), CountAll(s, false)};
  if (progress.resumedFrom >= static_cast<size_t>(s.games)) {
    std::fprintf(stderr, "self-play: all %d games done\n", s.games);
    return {};
  }
  return RunWorkers(s, self, "worker-selfplay", progress, [&s] { return CountAll(s, false); });
}

// Labels the games that exist, which may be fewer than s.games when self-play ended early. With no
// games at all both counts are 0, which passes as done, and it is RunFit that reports the lack of
// games.
std::string RunLabels(const TrainSettings& s, const std::string& self) {
  const std::string error = CheckRunFiles(s, true);
  if (!error.empty()) return error;
  Progress progress{"labels", "games", CountAll(s, false), CountAll(s, true)};
  if (progress.resumedFrom >= progress.total) {
    std::fprintf(stderr, "labels: all %zu games labelled\n", progress.total);
    return {};
  }
  return RunWorkers(s, self, "worker-labels", progress, [&s] { return CountAll(s, true); });
}

namespace {

#if defined(_WIN32)
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

// Runs a command through the shell, quoted for it; its exit status.
int RunCommand(std::string command) {
#if defined(_WIN32)
  command = "\"" + command + "\"";  // the command interpreter drops the outer quotes
#endif
  return std::system(command.c_str());
}

// The solver's nodes on the validation positions with the candidate tables, or
// infinity when the solve fails. Writes the tables and the solver's output into
// DIR/order-validate.
double ValidationNodes(const TrainSettings& s, const std::string& self, const OrderTables& tables) {
  // Candidates share one directory and overwrite each other's files, so two of these calls must
  // not run at once. RunFit hands this function to the ordering job only.
  const std::string dir = s.dir + "/order-validate";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  TrainedModel model;
  model.order = tables;
  for (int t = 0; t < kOrderTables; ++t) {
    const std::string text = OrderPatternFile(model, t);
    std::ofstream out(dir + "/kvpat." + kOrderLibs[t].name + ".raw", std::ios::binary);
    out << text;
    if (text.empty() || !out) return INFINITY;
  }
  const std::string solver =
      (std::filesystem::path(self).parent_path() / (std::string("othello-solve") + kExe)).string();
  const std::string output = dir + "/solve.txt";
  // Both output streams go to solve.txt, which is searched for the total line below. Infinity
  // ranks behind any real node count, so a candidate whose solve fails does not look cheap.
  if (RunCommand("\"" + solver + "\" --patterns \"" + SearchPathDir(dir) + "\" \"" + s.orderValidate + "\" >\"" +
                 output + "\" 2>&1") != 0)
    return INFINITY;
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long nodes = 0;
    int solved = 0;
    // A line such as "total: 40 solved, 123456 nodes" yields 123456. A total of 0 solved is passed
    // over, or its few nodes would make a failed run look best.
    if (std::sscanf(line.c_str(), "total: %d solved, %llu nodes", &solved, &nodes) == 2 && solved > 0)
      return static_cast<double>(nodes);
  }
  return INFINITY;
}

}  // namespace

// Loads the labelled games, builds the rows once, then fits the ordering tables and the stages in
// threads that only read those rows. Nothing is saved until all fits are done: model.bin first,
// which RunWrite needs, then the report.
std::string RunFit(const TrainSettings& s, const std::string& self) {
  const auto start = std::chrono::steady_clock::now();
  Dataset data;
  const std::string error = LoadDataset(s, data);
  if (!error.empty()) return error;
  if (data.games.empty()) return "no labelled games in " + s.dir;
  const std::vector<StageRange> ranges = StageRanges(s.stageWidth);
  const Samples samples = BuildSamples(data, s, ranges);
  std::fprintf(stderr, "fit: %zu games, %zu labelled positions, %zu stages\n", data.games.size(), samples.positions,
               ranges.size());

  TrainedModel model;
  // Sized before the threads start and not to be resized while they run: a stage job writes only
  // its own stage and report, and so needs no lock for them.
  model.stages.resize(ranges.size());
  std::vector<StageReport> reports(ranges.size());
  OrderReport orderReport;
  // Job 0 is the ordering fit and job j fits stage j - 1. A stage width of 10 gives 6 stages and 7
  // jobs.
  const int jobs = static_cast<int>(ranges.size()) + 1;
  int next = 0, finished = 0;
  std::mutex lock;
  Progress progress{"fit", "fits", static_cast<size_t>(jobs), 0};
  auto work = [&] {
    for (;;) {
      int job;
      {
        // The lock covers only the taking of a number, so a job goes to one thread and the fits
        // run side by side.
        std::lock_guard<std::mutex> guard(lock);
        if (next >= jobs) return;
        job = next++;
      }
      // The ordering tables first: the largest single fit.
      if (job == 0) {
        OrderFitOptions options;
        options.lambda = s.orderLambda;
        if (s.orderScale > 0) options.scales = {s.orderScale};
        options.iterations = s.iterations;
        // Measuring nodes with the solver is worth its time only when there is more than one scale
        // to choose from.
        if (!s.orderValidate.empty() && options.scales.size() > 1)
          options.validate = [&](const OrderTables& t) { return ValidationNodes(s, self, t); };
        orderReport = FitOrderTables(samples.orderTrain, samples.orderHeldOut, options, model.order);
      } else {
        const int r = job - 1;
        EvalFitOptions options;
        options.lambdaPattern = s.lambda;
        options.iterations = s.iterations;
        EvalStage& stage = model.stages[r];
        stage.firstPly = ranges[r].firstPly;
        stage.lastPly = ranges[r].lastPly;
        reports[r] = FitEvalStage(samples.stages[r].train, samples.stages[r].heldOut, options, stage);
      }
      std::lock_guard<std::mutex> guard(lock);
      ++finished;
      progress.Update(static_cast<size_t>(finished), finished == jobs);
    }
  };
  // With 7 jobs, no thread count set and 8 workers this starts 7 threads, since an eighth would
  // find no job.
  const int threads = std::max(1, std::min(jobs, s.threads > 0 ? s.threads : s.workers));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  // The report: held-out mean absolute errors in discs, before and after quantisation.
  std::string report = "stage plies   train  held-out  iters  MAE fitted  MAE stored  MAE train  GC(s,f,m)\n";
  char line[256];
  for (size_t r = 0; r < ranges.size(); ++r) {
    const StageReport& p = reports[r];
    const EvalStage& st = model.stages[r];
    std::snprintf(line, sizeof line, "%5zu %2d-%-2d %8zu %9zu %6d %11.3f %11.3f %10.3f  %g,%g,%g\n", r,
                  ranges[r].firstPly, ranges[r].lastPly, p.trainRows, p.heldOutRows, p.iterations, p.maeFitted,
                  p.maeQuantised, p.maeTrain, st.stoneGC, st.frontierGC, st.mobilityGC);
    report += line;
  }
  std::snprintf(line, sizeof line,
                "order tables: %zu train, %zu held-out rows, %d iterations, scale %g, held-out MAE %.3f fitted, "
                "%.3f stored, %.4f%% of used entries clipped, %zu rows outside +-1000\n",
                orderReport.trainRows, orderReport.heldOutRows, orderReport.iterations, model.order.scale,
                orderReport.maeFitted, orderReport.maeQuantised, 100 * orderReport.clipped, orderReport.outside);
  report += line;
  for (const auto& [scale, nodes] : orderReport.validated) {
    std::snprintf(line, sizeof line, "order scale %g: %.0f validation nodes\n", scale, nodes);
    report += line;
  }
  std::fputs(report.c_str(), stderr);
  if (!SaveModel(s.dir + "/model.bin", model)) return "cannot write " + s.dir + "/model.bin";
  const std::string written = KVWriteFileAtomic(s.dir + "/fit-report.txt", report);
  if (!written.empty()) return written;
  std::fprintf(stderr, "fit: done in %s\n",
               FormatDuration(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()).c_str());
  return {};
}

std::string RunWrite(const TrainSettings& s, const std::string& self) {
  TrainedModel model;
  std::string why;
  if (!LoadModel(s.dir + "/model.bin", model, &why))
    return why + (std::filesystem::exists(s.dir + "/model.bin") ? "" : " (run the fit first)");
  // The games are loaded again only to put their number in the comment, but a data set that fails
  // to load still stops the write here.
  Dataset data;
  why = LoadDataset(s, data);
  if (!why.empty()) return why;
  const std::string comment = "othello-train seed " + std::to_string(s.seed) + ", " +
                              std::to_string(data.games.size()) + " games";
  std::string error = WriteDataFiles(model, s.out, comment);
  if (!error.empty()) return error;
  std::fprintf(stderr, "write: default.brn, 11 pattern files and their MANIFEST in %s\n", s.out.c_str());
  // The data checker, when it was built next to this program.
#if defined(_WIN32)
  const char* const checkerName = "othello-data.exe";
#else
  const char* const checkerName = "othello-data";
#endif
  const std::string checker = (std::filesystem::path(self).parent_path() / checkerName).string();
  if (std::filesystem::exists(checker)) {
    std::string command = "\"" + checker + "\" check";
    for (const std::string& name : DataFileNames()) command += " \"" + s.out + "/" + name + "\"";
    command += " \"" + s.out + "/" + kManifestName + "\"";
    command += " >\"" + s.dir + "/check.txt\" 2>&1";
#if defined(_WIN32)
    command = "\"" + command + "\"";  // the command interpreter drops the outer quotes
#endif
    // A refusal comes after the files are written and does not remove them; the checker's own
    // words are in check.txt.
    if (std::system(command.c_str()) != 0)
      return "othello-data check refused the written files (see " + s.dir + "/check.txt)";
    std::fprintf(stderr, "write: othello-data check passed (%s/check.txt)\n", s.dir.c_str());
  }
  return {};
}

namespace {

// Plays, labels, fits and writes once. A budget sets the minutes of play and labels only: 7% of it
// is set aside for the fit, which is not cut off when it takes longer.
std::string RunRound(const TrainSettings& s, const std::string& self) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto minutesSince = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count() / 60; };
  std::string error;
  if (s.budget > 0) {
    // 1. A short run of both stages measures what a game costs in each.
    TrainSettings c = s;
    // A budget of 100 minutes gives a first run of 3; a budget of 5 would give 0.15 and is raised
    // to 0.2.
    c.minutes = std::max(0.2, 0.03 * s.budget);
    // A resumed directory may hold games already, so only those added by this run are set against
    // the time it took.
    const size_t before = CountAll(s, false);
    auto t = Clock::now();
    if (!(error = RunSelfPlay(c, self)).empty()) return error;
    const double playMinutes = minutesSince(t);
    const size_t played = CountAll(s, false) - before;
    const size_t labelledBefore = CountAll(s, true);
    c.minutes = 0;
    t = Clock::now();
    if (!(error = RunLabels(c, self)).empty()) return error;
    const double labelMinutes = minutesSince(t);
    const size_t labelled = CountAll(s, true) - labelledBefore;
    // 2. The rest of the budget, less a reserve for the fit, shared out in the
    // same proportion so that the games played are also labelled.
    const double left = 0.93 * s.budget - minutesSince(start);
    // The two counts are divisors below and must not be 0. When the directory was complete
    // already, nothing new was played and the round goes straight to the fit.
    if (played > 0 && labelled > 0 && left > 0) {
      const double perPlay = playMinutes / static_cast<double>(played),
                   perLabel = labelMinutes / static_cast<double>(labelled);
      // At 0.02 minutes to play a game and 0.03 to label it, 50 minutes left give 20 of play,
      // which is 1000 games, and leave the 30 that those need for labels.
      c.minutes = left * perPlay / (perPlay + perLabel);
      std::fprintf(stderr, "budget: %.2f min of self-play and %.2f min of labels per 1000 games; %.1f min left\n",
                   1000 * perPlay, 1000 * perLabel, left);
      t = Clock::now();
      if (!(error = RunSelfPlay(c, self)).empty()) return error;
      // Labels get what is really left after self-play, which may have taken more or less than
      // planned, and at least 0.1 minutes.
      c.minutes = std::max(0.1, 0.93 * s.budget - minutesSince(start));
      if (!(error = RunLabels(c, self)).empty()) return error;
    }
  } else {
    if (!(error = RunSelfPlay(s, self)).empty()) return error;
    if (!(error = RunLabels(s, self)).empty()) return error;
  }
  if (!(error = RunFit(s, self)).empty()) return error;
  error = RunWrite(s, self);
  std::fprintf(stderr, "round: done in %s\n", FormatDuration(60 * minutesSince(start)).c_str());
  return error;
}

}  // namespace

std::string RunAll(const TrainSettings& s, const std::string& self, const std::vector<std::string>& given) {
  if (s.generations == 1) return RunRound(s, self);
  // Round g plays with the files round g - 1 wrote and fits on the games of
  // every round so far; the last round writes to --out.
  std::vector<std::string> roundGiven;
  // Each round has its own data and dir, so these two no longer count as given by the user.
  for (const std::string& g : given)
    if (g != "data" && g != "dir") roundGiven.push_back(g);
  std::string data = s.data;
  std::vector<std::string> dirs;
  for (int g = 1; g <= s.generations; ++g) {
    TrainSettings r = s;
    r.dir = s.dir + "/round" + std::to_string(g);
    r.data = data;
    r.out = g == s.generations ? s.out : r.dir + "/data";
    r.budget = s.budget / s.generations;
    r.poolDirs = dirs;
    std::string error = ReconcileConfig(r, roundGiven);
    if (error.empty()) {
      std::fprintf(stderr, "round %d of %d: %s, playing with %s\n", g, s.generations, r.dir.c_str(), r.data.c_str());
      error = RunRound(r, self);
    }
    if (!error.empty()) return error;
    // Newest first: round 3 pools round 2, then round 1.
    dirs.insert(dirs.begin(), r.dir);
    data = SearchPathDir(r.out);
  }
  return {};
}

int TrainMain(int argc, char** argv) {
  TrainSettings s;
  std::string stage;
  std::vector<std::string> given;
  // A negative status means go on; any other is the exit status of a command line that ends here.
  if (const int status = ParseOptions(argc, argv, s, stage, given); status >= 0) return status;
  // Worker stages leave before ReconcileConfig: the master process that started them has done that
  // step and passes them their settings as arguments. Whatever a worker needs therefore has to be
  // in WorkerArguments.
  if (stage == "worker-selfplay") return SelfPlayWorker(s);
  if (stage == "worker-labels") return LabelWorker(s);
  if (stage == "worker-probcut") return ProbCutWorker(s);

  const std::string self = SelfPath(argv[0]);
  // The stages that write --out refuse at once, not after the games, when it
  // holds a data set that was not asked to be replaced.
  if (stage == "write" || stage == "all")
    if (const std::string why = KVCheckDataSetTarget(s.out, DataFileNames(), s.force); !why.empty()) {
      std::fprintf(stderr, "othello-train: --out: %s\n", why.c_str());
      return 2;
    }
  // Only the stages that play start a run directory.
  std::string error = ReconcileConfig(s, given, stage == "selfplay" || stage == "all");
  if (error.empty()) {
    if (stage == "selfplay") {
      error = RunSelfPlay(s, self);
    } else if (stage == "labels") {
      error = RunLabels(s, self);
    } else if (stage == "fit") {
      error = RunFit(s, self);
    } else if (stage == "write") {
      error = RunWrite(s, self);
    } else if (stage == "probcut") {
      error = RunProbCut(s, self);
    } else {
      error = RunAll(s, self, given);
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "othello-train: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
