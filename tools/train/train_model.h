// The trained model between the fit and write stages: every evaluation stage
// and the nine ordering tables, as the engine and the solver will use them.
// Stored in the run directory as model.bin (magic "OTMODEL1", then the stage
// count, each stage's plies, nine float32 weights and its two tables, then the
// ordering scale and the nine ordering tables; little-endian).
#pragma once
#include <string>
#include <vector>

#include "train_eval.h"
#include "train_order.h"

struct TrainedModel {
  std::vector<EvalStage> stages;  // in ply order, covering plies 0..59
  OrderTables order;
};

bool SaveModel(const std::string& path, const TrainedModel& model);
// Checks what it reads: the stages cover plies 0..59 in order, every weight and
// the ordering scale are finite, and nothing follows the last table. The reason
// of a refusal (with the file's name) goes to *why.
bool LoadModel(const std::string& path, TrainedModel& model, std::string* why = nullptr);
std::string ParseModel(const std::string& bytes, TrainedModel& model);

// The stage that serves a ply.
const EvalStage& StageOfPly(const TrainedModel& model, int ply);

// The data files of the model in their shipped formats (empty when the writer
// refuses the values): the brain text, with knots at both ends of every stage
// so the loader's interpolation gives back each stage's weights unchanged, and
// the pattern files, one pog per stage or a single pog for the ordering tables.
std::string BrainText(const TrainedModel& model, const std::string& comment);
std::string EvalPatternFile(const TrainedModel& model, bool corner);
std::string OrderPatternFile(const TrainedModel& model, int table);

// The names of the files WriteDataFiles writes: default.brn and the eleven kvpat files.
std::vector<std::string> DataFileNames();
// Writes them into `dir` as one data set (KVWriteDataSet: all or nothing, with
// its MANIFEST); an empty string or the error.
std::string WriteDataFiles(const TrainedModel& model, const std::string& dir, const std::string& comment);
