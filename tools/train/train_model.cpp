/*
 * Stores the trained model in a binary file of its own and turns it into the data files the engine
 * loads. Saving and parsing share one field order: the magic, the stage count, each stage's plies,
 * weights and tables, then the ordering scale and tables. Parsing insists that the stages cover
 * plies 0 to 59 without gaps, and the export relies on that when it looks up a stage for every
 * ply. For the export, every file is first built as a string in memory, and an empty string marks
 * a file that could not be built.
 */
#include "train_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "brain.h"
#include "dataset.h"
#include "datawrite.h"
#include "patterns.h"
#include "startup.h"

namespace {

// Eight bytes with no terminator, so it is compared by length and not as a string.
constexpr char kMagic[8] = {'O', 'T', 'M', 'O', 'D', 'E', 'L', '1'};

// The first failure sticks in `ok` and turns later writes into no-ops, so a caller can write
// everything and test once at the end.
struct Writer {
  FILE* f;
  bool ok = true;
  void Bytes(const void* p, size_t n) { ok = ok && std::fwrite(p, 1, n, f) == n; }
  void Int(int32_t v) { Bytes(&v, 4); }
  void Float(float v) { Bytes(&v, 4); }
};
struct Reader {
  FILE* f;
  bool ok = true;
  void Bytes(void* p, size_t n) { ok = ok && std::fread(p, 1, n, f) == n; }
  int32_t Int() {
    int32_t v = 0;
    Bytes(&v, 4);
    return v;
  }
  float Float() {
    float v = 0;
    Bytes(&v, 4);
    return v;
  }
};

// This order is the file's order of the nine weights, used by both SaveModel and ParseModel.
// Reordering it would make existing model files load with their weights swapped.
float* StageWeights(EvalStage& s, int k) {
  float* w[9] = {&s.stone,      &s.stoneGC, &s.frontier,  &s.frontierGC, &s.mobility,
                 &s.mobilityGC, &s.parity,  &s.edgeScale, &s.cornerScale};
  return w[k];
}

// The brain record of the model: every ply gets its stage's weights.
void FillBrain(const TrainedModel& model, Brain& brain) {
  for (int t = 0; t < 60; ++t) {
    EvalStage stage = StageOfPly(model, t);
    // Slots and values are paired by position, so the two lists must change together. Their order
    // differs from that of StageWeights, which does not matter here.
    float* const slots[9] = {brain.mobility,   brain.mobilityGC, brain.stone,   brain.stoneGC, brain.frontier,
                             brain.frontierGC, brain.parity,     brain.edge8p2, brain.corner11};
    const float values[9] = {stage.mobility,   stage.mobilityGC, stage.stone,     stage.stoneGC,    stage.frontier,
                             stage.frontierGC, stage.parity,     stage.edgeScale, stage.cornerScale};
    for (int k = 0; k < 9; ++k) slots[k][t] = values[k];
  }
}

}  // namespace

// Writes to a temporary file and renames it at the end, so a failed write does not damage a model
// already at `path`. Numbers are stored in the machine's own byte order.
bool SaveModel(const std::string& path, const TrainedModel& model) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  Writer w{f};
  w.Bytes(kMagic, 8);
  w.Int(static_cast<int32_t>(model.stages.size()));
  for (const EvalStage& s : model.stages) {
    // StageWeights needs a mutable stage, while the model here is const.
    EvalStage copy = s;
    w.Int(s.firstPly);
    w.Int(s.lastPly);
    for (int k = 0; k < 9; ++k) w.Float(*StageWeights(copy, k));
    w.Bytes(s.edge.data(), s.edge.size());
    w.Bytes(s.corner.data(), s.corner.size());
  }
  double scale = model.order.scale;
  w.Bytes(&scale, 8);
  for (const auto& t : model.order.tables) w.Bytes(t.data(), t.size());
  // The close comes first because it flushes buffered data and can still fail. The rename happens
  // only when the close and every write succeeded.
  const bool ok = std::fclose(f) == 0 && w.ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

// Everything is read into a local model, and `model` is replaced only once the last check has
// passed. The returned text is the reason for a refusal, or empty.
std::string ParseModel(const std::string& bytes, TrainedModel& model) {
  size_t at = 0;
  auto take = [&](void* p, size_t n) {
    // `at` never passes the end, so the subtraction cannot wrap, whereas adding `n` to `at` could
    // overflow.
    if (bytes.size() - at < n) return false;
    std::memcpy(p, bytes.data() + at, n);
    at += n;
    return true;
  };
  char magic[8];
  int32_t count = 0;
  if (!take(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return "not a model file (no OTMODEL1 at its start)";
  // The count is checked before it sizes the stage list, so a corrupt value cannot cause a huge
  // allocation.
  if (!take(&count, 4) || count < 1 || count > 60) return "stage count " + std::to_string(count) + " is not 1..60";
  TrainedModel read;
  read.stages.assign(static_cast<size_t>(count), EvalStage{});
  int nextPly = 0;
  for (int r = 0; r < count; ++r) {
    EvalStage& s = read.stages[static_cast<size_t>(r)];
    const std::string where = "stage " + std::to_string(r) + ": ";
    if (!take(&s.firstPly, 4) || !take(&s.lastPly, 4)) return where + "cut short";
    // Each stage has to start right after the previous one. If stage 0 covers 0-19, then stage 1
    // must start at 20; a start of 22 is refused because plies 20 and 21 would have no weights.
    if (s.firstPly != nextPly || s.lastPly < s.firstPly || s.lastPly > 59)
      return where + "plies " + std::to_string(s.firstPly) + "-" + std::to_string(s.lastPly) + " do not follow ply " +
             std::to_string(nextPly - 1) + " within 0-59";
    nextPly = s.lastPly + 1;
    for (int k = 0; k < 9; ++k) {
      float v = 0;
      if (!take(&v, 4)) return where + "cut short";
      if (!std::isfinite(v)) return where + "weight " + std::to_string(k) + " is not a finite number";
      *StageWeights(s, k) = v;
    }
    if (!take(s.edge.data(), s.edge.size()) || !take(s.corner.data(), s.corner.size())) return where + "cut short";
  }
  // Together with the check in the loop this proves that each ply from 0 to 59 belongs to exactly
  // one stage.
  if (nextPly != 60) return "the stages end at ply " + std::to_string(nextPly - 1) + ", not 59";
  if (!take(&read.order.scale, 8)) return "cut short before the ordering scale";
  if (!std::isfinite(read.order.scale) || read.order.scale <= 0) return "the ordering scale is not a positive number";
  for (auto& t : read.order.tables)
    if (!take(t.data(), t.size())) return "cut short in the ordering tables";
  // Left-over bytes mean that the file's layout is not the one read here, even though every field
  // passed.
  if (at != bytes.size()) return std::to_string(bytes.size() - at) + " bytes after the end of the model";
  model = std::move(read);
  return {};
}

// `why` may be null; otherwise it receives the reason, or an empty string on success. A failure
// leaves `model` unchanged.
bool LoadModel(const std::string& path, TrainedModel& model, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string error = "cannot read " + path;
  if (in) {
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    error = ParseModel(bytes, model);
    if (!error.empty()) error = path + ": " + error;
  }
  if (why != nullptr) *why = error;
  return error.empty();
}

// The reference points into `model` and lasts only as long as its stage list. A ply outside every
// stage gets the last stage, so the model must have at least one.
const EvalStage& StageOfPly(const TrainedModel& model, int ply) {
  for (const EvalStage& s : model.stages)
    if (ply >= s.firstPly && ply <= s.lastPly) return s;
  return model.stages.back();
}

std::string BrainText(const TrainedModel& model, const std::string& comment) {
  // Knots at both ends of every stage: the loader's interpolation between two
  // equal knots gives each ply of the stage exactly the stage's weight.
  uint8_t usage[9][60] = {};
  // Stages 0-19 and 20-59 give knots at 0, 19, 20 and 59. All nine rows are marked alike, so the
  // order of the weights plays no part; a one-ply stage sets a single knot.
  for (const EvalStage& s : model.stages)
    for (int k = 0; k < 9; ++k) usage[k][s.firstPly] = usage[k][s.lastPly] = 1;
  Brain brain{};
  brain.Id = 1;
  brain.Name = const_cast<char*>("default");
  // The brain only borrows the text of `comment`, which outlives this local record.
  brain.Comment = const_cast<char*>(comment.c_str());
  FillBrain(model, brain);
  std::string text;
  return KVBrainText(brain, usage, text) == KV_OK ? text : std::string();
}

// The stages' tables are laid end to end in the same order as their first plies, so entry i of
// `pogs` belongs to the i-th table of `body`.
std::string EvalPatternFile(const TrainedModel& model, bool corner) {
  std::vector<int32_t> pogs;
  std::vector<int8_t> body;
  for (const EvalStage& s : model.stages) {
    pogs.push_back(s.firstPly);
    const auto& t = corner ? s.corner : s.edge;
    body.insert(body.end(), t.begin(), t.end());
  }
  std::string bytes;
  const ErrorCode e = KVPatternText(corner ? "kvpat.corner11.raw" : "kvpat.edge8p2.raw", corner ? 11 : 10,
                                    static_cast<int>(pogs.size()), pogs.data(), body.data(), bytes);
  return e == KV_OK ? bytes : std::string();
}

std::string OrderPatternFile(const TrainedModel& model, int table) {
  // Ordering tables do not vary by stage, so one table starting at ply 0 is written.
  const int32_t pogs[1] = {0};
  const std::string title = std::string("kvpat.") + kOrderLibs[table].name + ".raw";
  std::string bytes;
  const ErrorCode e = KVPatternText(title.c_str(), kOrderLibs[table].squares, 1, pogs, model.order.tables[table].data(),
                                    bytes);
  return e == KV_OK ? bytes : std::string();
}

// The order matters to WriteDataFiles, which picks names by position: brain, edge, corner, then
// the ordering tables from index 3 in the order of kOrderLibs.
std::vector<std::string> DataFileNames() {
  std::vector<std::string> names = {kDefaultBrainFile, std::string("kvpat.") + kEvalEdgeLib.name + ".raw",
                                    std::string("kvpat.") + kEvalCornerLib.name + ".raw"};
  for (const OrderLibInfo& lib : kOrderLibs) names.push_back(std::string("kvpat.") + lib.name + ".raw");
  return names;
}

std::string WriteDataFiles(const TrainedModel& model, const std::string& dir, const std::string& comment) {
  const std::vector<std::string> names = DataFileNames();
  std::vector<DataSetFile> files = {{names[0], BrainText(model, comment)},
                                    {names[1], EvalPatternFile(model, false)},
                                    {names[2], EvalPatternFile(model, true)}};
  for (int t = 0; t < kOrderTables; ++t) files.push_back({names[3 + t], OrderPatternFile(model, t)});
  // Checked before anything is written, so one refused file leaves the whole data set in `dir` as
  // it was.
  for (const DataSetFile& f : files)
    if (f.bytes.empty()) return "the writer refused " + f.name;
  return KVWriteDataSet(dir, files);
}
