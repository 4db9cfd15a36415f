#include "train_model.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kMagic[8] = {'O', 'T', 'M', 'O', 'D', 'E', 'L', '1'};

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

float* StageWeights(EvalStage& s, int k) {
  float* w[9] = {&s.stone, &s.stoneGC, &s.frontier, &s.frontierGC, &s.mobility,
                 &s.mobilityGC, &s.parity, &s.edgeScale, &s.cornerScale};
  return w[k];
}

// The shortest text that reads back as the same float32.
std::string FloatText(float v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  std::string out(text, end);
  if (ec != std::errc() || float(std::strtod(out.c_str(), nullptr)) != v) {
    std::snprintf(text, sizeof text, "%.9g", double(v));
    out = text;
  }
  return out;
}

bool WriteFile(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string PatternHeader(const std::string& name, int size, const std::vector<int>& pogs) {
  std::string h = "/* kvpat.";
  h.append(name).append(".raw\n Version: Pattern v1.1\n Size: ").append(std::to_string(size));
  h.append("\n PogNb: ").append(std::to_string(pogs.size())).append("\n Pogs:");
  for (int p : pogs) h.append(" ").append(std::to_string(p));
  return h.append("\n*/\n");
}

}  // namespace

bool SaveModel(const std::string& path, const TrainedModel& model) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  Writer w{f};
  w.Bytes(kMagic, 8);
  w.Int(int32_t(model.stages.size()));
  for (const EvalStage& s : model.stages) {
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
  const bool ok = w.ok;
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool LoadModel(const std::string& path, TrainedModel& model) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  Reader r{f};
  char magic[8];
  r.Bytes(magic, 8);
  const int32_t count = r.Int();
  if (!r.ok || std::memcmp(magic, kMagic, 8) != 0 || count < 1 || count > 60) {
    std::fclose(f);
    return false;
  }
  model.stages.assign(size_t(count), EvalStage{});
  for (EvalStage& s : model.stages) {
    s.firstPly = r.Int();
    s.lastPly = r.Int();
    for (int k = 0; k < 9; ++k) *StageWeights(s, k) = r.Float();
    r.Bytes(s.edge.data(), s.edge.size());
    r.Bytes(s.corner.data(), s.corner.size());
  }
  r.Bytes(&model.order.scale, 8);
  for (auto& t : model.order.tables) r.Bytes(t.data(), t.size());
  std::fclose(f);
  return r.ok;
}

const EvalStage& StageOfPly(const TrainedModel& model, int ply) {
  for (const EvalStage& s : model.stages)
    if (ply >= s.firstPly && ply <= s.lastPly) return s;
  return model.stages.back();
}

std::string BrainText(const TrainedModel& model, const std::string& comment) {
  static const char* const kKinds[9] = {"stone", "stoneGC", "frontier", "frontierGC", "mobility",
                                        "mobilityGC", "parity", "edge8p2", "corner11"};
  bool knot[60] = {};
  for (const EvalStage& s : model.stages) {
    knot[s.firstPly] = true;
    knot[s.lastPly] = true;
  }
  std::string text = "/* default.brn\n Version: Brain v1.3\n Name: trained\n Id: 1\n Comment: " + comment +
                     "\n NeuronNb: 9\n*/\n";
  for (int k = 0; k < 9; ++k) {
    text += "/";
    text += kKinds[k];
    text += "/";
    for (int p = 0; p < 60; ++p) text += knot[p] ? '1' : '0';
    text += "/";
    bool first = true;
    for (int p = 0; p < 60; ++p) {
      if (!knot[p]) continue;
      EvalStage stage = StageOfPly(model, p);
      if (!first) text += ' ';
      first = false;
      text += FloatText(*StageWeights(stage, k));
    }
    text += "\n";
  }
  return text;
}

std::string EvalPatternFile(const TrainedModel& model, bool corner) {
  std::vector<int> pogs;
  for (const EvalStage& s : model.stages) pogs.push_back(s.firstPly);
  std::string out = PatternHeader(corner ? "corner11" : "edge8p2", corner ? 11 : 10, pogs);
  for (const EvalStage& s : model.stages) {
    const auto& t = corner ? s.corner : s.edge;
    out.append(reinterpret_cast<const char*>(t.data()), t.size());
  }
  return out;
}

std::string OrderPatternFile(const TrainedModel& model, int table) {
  std::string out = PatternHeader(kOrderTableNames[table], kOrderTableSquares[table], {0});
  const auto& t = model.order.tables[table];
  out.append(reinterpret_cast<const char*>(t.data()), t.size());
  return out;
}

std::string WriteDataFiles(const TrainedModel& model, const std::string& dir, const std::string& comment) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string brain = BrainText(model, comment);
  if (brain.size() > 8192) return "the brain text needs " + std::to_string(brain.size()) + " bytes, over 8192";
  if (!WriteFile(dir + "/default.brn", brain)) return "cannot write " + dir + "/default.brn";
  for (bool corner : {false, true}) {
    const std::string path = dir + (corner ? "/kvpat.corner11.raw" : "/kvpat.edge8p2.raw");
    if (!WriteFile(path, EvalPatternFile(model, corner))) return "cannot write " + path;
  }
  for (int t = 0; t < kOrderTables; ++t) {
    const std::string path = dir + "/kvpat." + kOrderTableNames[t] + ".raw";
    if (!WriteFile(path, OrderPatternFile(model, t))) return "cannot write " + path;
  }
  return {};
}
