/*
 * Measures how well a shallow search predicts a deeper one and turns that into the pruning table
 * of the timed search. The parent and its workers each derive the same list of positions from the
 * run's games; a worker searches its share at increasing depths and appends one record per
 * position. Once the workers are done, the parent reads the records back, fits a line and its
 * spread for each stage and depth, and writes a report and the data file. The records on disk are
 * also the progress count and the point from which a stopped run resumes.
 */
#include "train_probcut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataset.h"
#include "datawrite.h"
#include "startup.h"
#include "think.h"
#include "timed_search.h"
#include "train_driver.h"
#include "train_fit.h"
#include "train_play.h"
#include "train_process.h"
#include "train_progress.h"

namespace {

// Fewer unsolved positions than this give no regression of their own.
constexpr size_t kMinSamples = 20;
// The pair of a stage without data of its own or before it: never prunes.
constexpr CutPair kNeverPrunes = {0, 1.0f, 0.0f, 1000.0f};

// Joins the games in worker order. CutPosition::game is an index into this joined list, so a
// changed worker count or added games can make existing cut records refer to other games.
std::string LoadRunGames(const TrainSettings& s, std::vector<GameRecordFile>& games) {
  games.clear();
  for (int w = 0; w < s.workers; ++w) {
    std::vector<GameRecordFile> part;
    if (std::string error = LoadGames(GamesPath(s.dir, w), part); !error.empty()) return error;
    games.insert(games.end(), part.begin(), part.end());
  }
  return games.empty() ? "no games in " + s.dir + " (run selfplay first)" : std::string();
}

size_t CountAllCut(const TrainSettings& s) {
  size_t n = 0;
  for (int w = 0; w < s.workers; ++w) n += CountRecords(CutRecordsPath(s.dir, w), sizeof(CutRecordFile));
  return n;
}

// The position after `ply` moves of the game, when the game goes on there.
bool PositionOf(const GameRecordFile& game, int ply, Grid& grid) {
  // The move count is tested first: a game of 58 moves offers plies 0 to 57, since after its last
  // move there is nothing to search.
  return ply < game.moveNb && ReplayGame(game, ply, grid) && grid.turn != END_OF_GAME && grid.ply == ply;
}

bool ReadCutRecords(const TrainSettings& s, std::vector<CutRecordFile>& records, std::string& error) {
  records.clear();
  for (int w = 0; w < s.workers; ++w) {
    const std::vector<CutRecordFile> part = ReadRecords<CutRecordFile>(CutRecordsPath(s.dir, w));
    for (const CutRecordFile& r : part) {
      // FitProbCut reads values up to index depths - 1 and uses ply to choose the stage, so both
      // are bounded before a record is accepted.
      if (r.depths > 61 || r.ply >= 60) {
        error = CutRecordsPath(s.dir, w) + ": a record with ply " + std::to_string(r.ply) + " and " +
                std::to_string(r.depths) + " depths";
        return false;
      }
    }
    records.insert(records.end(), part.begin(), part.end());
  }
  return true;
}

}  // namespace

std::string CutRecordsPath(const std::string& dir, int worker) {
  return dir + "/probcut-" + std::to_string(worker) + ".bin";
}

// About half the depth, lowered by one where needed to keep the parity of the deep search: 8 gives
// 4 and 5 gives 3, but 6 gives first 3 and then 2.
int CutShallowDepth(int depth) {
  int shallow = (depth + 1) / 2;
  if ((depth - shallow) % 2 != 0) --shallow;
  return std::max(shallow, depth % 2);
}

std::vector<CutPosition> CutPositions(const std::vector<GameRecordFile>& games, const TrainSettings& s) {
  std::vector<CutPosition> positions;
  if (games.empty()) return positions;
  const size_t count = games.size();
  Grid grid;
  for (int first = 0; first < 60; first += s.cutStageWidth) {
    const int width = std::min(s.cutStageWidth, 60 - first);
    // With 1000 games and 100 positions per stage, k = 3 picks game 30 in the stage starting at
    // ply 0 and game 40 in the one starting at ply 10. Multiplying before dividing keeps the
    // spread even.
    for (int k = 0; k < s.cutPositions; ++k) {
      // Spread over the games, a different game for each stage.
      const size_t game =
          (static_cast<size_t>(k) * count / static_cast<size_t>(s.cutPositions) + static_cast<size_t>(first)) % count;
      // The plies of a stage are taken in turn: with first 8 and width 4, k = 0 to 4 gives 8, 9,
      // 10, 11, 8. A game that has ended by that ply adds no position, so the list can be shorter
      // than asked.
      const int ply = first + k % width;
      if (PositionOf(games[game], ply, grid))
        positions.push_back({static_cast<uint32_t>(game), static_cast<uint8_t>(ply)});
    }
  }
  return positions;
}

// Fits deep = slope * shallow + intercept by stage and depth. Pairs are appended stage by stage
// with the depths ascending, and the fallback below depends on that order.
ProbCutTable FitProbCut(const std::vector<CutRecordFile>& records, const TrainSettings& s, std::string& report) {
  ProbCutTable table;
  table.stageWidth = s.cutStageWidth;
  table.minDepth = s.cutMinDepth;
  table.maxDepth = s.cutDepth;
  table.threshold = static_cast<float>(s.cutThreshold);
  report = "stage plies depth shallow positions   slope intercept   sigma\n";
  const int stages = (60 + s.cutStageWidth - 1) / s.cutStageWidth;
  const int depths = s.cutDepth - s.cutMinDepth + 1;
  for (int stage = 0; stage < stages; ++stage) {
    const int first = stage * s.cutStageWidth, last = std::min(59, first + s.cutStageWidth - 1);
    for (int depth = s.cutMinDepth; depth <= s.cutDepth; ++depth) {
      const int shallow = CutShallowDepth(depth);
      std::vector<double> x, y;
      for (const CutRecordFile& r : records) {
        if (r.ply < first || r.ply > last || r.depths < depth) continue;
        const float deep = r.values[depth - 1];
        const float near = r.values[shallow - 1];
        // Solved scores lie on a scale of their own, and a few of them would dominate the squared
        // error.
        if (std::fabs(deep) >= KV_SOLVED_BASE || std::fabs(near) >= KV_SOLVED_BASE) continue;
        x.insert(x.end(), {near, 1.0});
        y.push_back(deep);
      }
      // Stepping back by the number of depths finds the same depth one stage earlier. With depths
      // 3 to 8 there are six per stage, so stage 1 at depth 3 starts from pair 0. An inherited
      // pair can pass on through several stages.
      CutPair pair = stage > 0 ? table.pairs[table.pairs.size() - static_cast<size_t>(depths)] : kNeverPrunes;
      pair.shallow = std::min(pair.shallow, depth - 1);
      std::vector<double> w;
      // Too few samples, a failed fit or a nearly flat or falling line all leave the inherited
      // pair in place.
      if (y.size() >= kMinSamples && FitDense(2, x, y, 1e-9, w) && w[0] > 0.05) {
        double squares = 0;
        for (size_t i = 0; i < y.size(); ++i) squares += std::pow(w[0] * x[2 * i] + w[1] - y[i], 2);
        // sigma is the root mean square of the residuals: 1, -1, 2 and -2 give sqrt(10 / 4), about
        // 1.58.
        pair = {shallow, static_cast<float>(w[0]), static_cast<float>(w[1]),
                static_cast<float>(std::sqrt(squares / static_cast<double>(y.size())))};
      }
      table.pairs.push_back(pair);
      char line[160];
      // The positions column counts this stage's own samples even when the pair beside it was
      // inherited.
      std::snprintf(line, sizeof line, "%5d %2d-%-2d %5d %7d %9zu %7.4f %9.4f %7.4f\n", stage, first, last, depth,
                    pair.shallow, y.size(), static_cast<double>(pair.slope), static_cast<double>(pair.intercept),
                    static_cast<double>(pair.sigma));
      report += line;
    }
  }
  return table;
}

int ProbCutWorker(const TrainSettings& s) {
  ParentAlive();
  std::string error = StartEngine(s, 1);
  std::vector<GameRecordFile> games;
  if (error.empty()) error = LoadRunGames(s, games);
  if (!error.empty()) {
    std::fprintf(stderr, "othello-train: worker %d: %s\n", s.worker, error.c_str());
    return 1;
  }
  const std::vector<CutPosition> positions = CutPositions(games, s);
  const std::string path = CutRecordsPath(s.dir, s.worker);
  // This worker's share: every workers-th position. A resumed share must be
  // the one its records were made for.
  std::vector<uint32_t> share;
  // Worker 1 of 3 takes positions 1, 4, 7 and so on, so the shares do not overlap and each spans
  // all stages.
  for (size_t i = static_cast<size_t>(s.worker); i < positions.size(); i += static_cast<size_t>(s.workers))
    share.push_back(static_cast<uint32_t>(i));
  const size_t done = CountRecords(path, sizeof(CutRecordFile), true);
  const std::vector<CutRecordFile> made = ReadRecords<CutRecordFile>(path);
  // Record j must belong to share[j], because the search below resumes at index done and relies on
  // the earlier entries being finished.
  for (size_t j = 0; j < made.size(); ++j) {
    if (j >= share.size() || made[j].position != share[j] || made[j].game != positions[share[j]].game ||
        made[j].ply != positions[share[j]].ply) {
      std::fprintf(stderr, "othello-train: %s was made with other --cut settings (remove it to start again)\n",
                   path.c_str());
      return 1;
    }
  }
  // Every depth of the timed search without pruning, the book or the solver,
  // each position from an empty table so that its values do not depend on the
  // ones before.
  Engine& engine = TrainEngine();
  Limits limits;
  limits.kind = SearchKind::Timed;
  limits.depth = s.cutDepth;
  limits.timed.probCut = limits.timed.book = limits.timed.solve = false;
  for (size_t j = done; j < share.size(); ++j) {
    if (!ParentAlive()) break;
    const CutPosition& p = positions[share[j]];
    Grid grid;
    PositionOf(games[p.game], p.ply, grid);
    CutRecordFile record{};
    record.position = share[j];
    record.game = p.game;
    record.ply = p.ply;
    engine.NewGame();
    // Depth d is stored at values[d - 1], and depths ends as the last depth reported. A search
    // that ends early therefore leaves a shorter record, which FitProbCut skips for the depths it
    // lacks.
    engine.Deepen(grid, limits, [&record](const Result& result) {
      record.values[result.depth - 1] = result.score;
      record.depths = static_cast<uint8_t>(result.depth);
      return true;
    });
    if (!AppendRecord(path, &record, sizeof record)) {
      std::fprintf(stderr, "othello-train: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

std::string RunProbCut(const TrainSettings& s, const std::string& self) {
  std::vector<GameRecordFile> games;
  if (std::string error = LoadRunGames(s, games); !error.empty()) return error;
  const size_t total = CutPositions(games, s).size();
  std::fprintf(stderr, "probcut: %zu positions of %zu games, searched to depth %d\n", total, games.size(), s.cutDepth);
  Progress progress{"probcut", "positions", total, CountAllCut(s)};
  // When the records are already complete no worker starts, and only the fit and the writing are
  // repeated.
  if (progress.resumedFrom < total) {
    if (std::string error = RunWorkers(s, self, "worker-probcut", progress, [&s] { return CountAllCut(s); });
        !error.empty())
      return error;
  }
  std::vector<CutRecordFile> records;
  std::string error;
  if (!ReadCutRecords(s, records, error)) return error;
  std::string report;
  const ProbCutTable table = FitProbCut(records, s, report);
  std::fputs(report.c_str(), stderr);
  // The report is written before the table is converted, so it is there to consult even when
  // KVProbCutText refuses the values.
  if (std::string written = KVWriteFileAtomic(s.dir + "/probcut-report.txt", report); !written.empty()) return written;
  std::string text;
  const std::string comment = "othello-train probcut, " + std::to_string(records.size()) + " positions of " +
                              std::to_string(games.size()) + " games";
  if (const ErrorCode code = KVProbCutText(table, "timed search pruning", comment.c_str(), text); code != KV_OK)
    return std::string("the fitted table cannot be written: ") + KVErrorText(code);
  if (std::string written = KVWriteDataSet(s.out, {{kDefaultProbCutFile, text}}); !written.empty()) return written;
  std::fprintf(stderr, "probcut: %s and its MANIFEST entry in %s\n", kDefaultProbCutFile, s.out.c_str());
  return {};
}
