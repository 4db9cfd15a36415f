/*
 * Turns brains, pattern tables, game libraries and ProbCut tables into the bytes of their files.
 * Each builder starts with a comment-style header, made mostly of addKey lines, checks the
 * header's length and then appends the values or raw blocks. The result is moved to the caller's
 * string only at the end, so on an error code that string is unchanged. KVFloatText supplies the
 * float texts, and KVWriteFile is the separate step that puts finished bytes on disk.
 */
#include "datawrite.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kvio.h"
#include "patterns.h"
#include "probcut.h"

namespace {

constexpr ErrorCode kWriteFailed = 17;

// Only a leading blank is refused; an empty value and blanks further in pass.
bool validValue(const char* value) {
  return value[0] != ' ' && std::strchr(value, '\n') == nullptr && std::strchr(value, '*') == nullptr;
}

// Appends "Key: value\n"; false for a value the header could not hold.
bool addKey(std::string& text, const char* key, const char* value) {
  // A null value leaves the key out and counts as success, which is how optional names and
  // comments are skipped.
  if (value == nullptr) return true;
  if (!validValue(value)) return false;
  text.append(key).append(" ").append(value).append("\n");
  return true;
}

// A number cannot hold a forbidden character, so this overload has nothing to report.
void addKey(std::string& text, const char* key, long long value) {
  text.append(key).append(" ").append(std::to_string(value)).append("\n");
}

// `kind` must be 0 to 8, and the slots must stay in the order of kBrainKinds, since KVBrainText
// writes the name and the values of a record by the same index.
const float* kindValues(const Brain& brain, int kind) {
  const float* const slots[9] = {brain.mobility,   brain.mobilityGC, brain.stone,   brain.stoneGC, brain.frontier,
                                 brain.frontierGC, brain.parity,     brain.edge8p2, brain.corner11};
  return slots[kind];
}

}  // namespace

std::string KVFloatText(float value) {
  char buffer[64];
  const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, shortest.ptr);
  // The loader goes through double; keep the shortest form only when that path agrees.
  double back = 0;
  const char* stop = nullptr;
  // The whole text must be consumed and the double, cast to float, must equal `value`: 0.1f gives
  // "0.1", which passes. Rounding first to double and then to float could otherwise land on a
  // neighbouring float.
  if (KVReadDecimal(text.data(), text.data() + text.size(), &back, &stop) && stop == text.data() + text.size() &&
      static_cast<float>(back) == value)
    return text;
  // Nine significant digits are enough to tell any two floats apart.
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  return buffer;
}

ErrorCode KVBrainText(const Brain& brain, const uint8_t (*usage)[60], std::string& text) {
  std::string out = "/* Brain file\n";
  bool ok = addKey(out, "Version:", kBrainVersion) && addKey(out, "Name:", brain.Name);
  addKey(out, "Id:", brain.Id);
  ok = ok && addKey(out, "Comment:", brain.Comment);
  if (!ok) return KV_ERR_PARAMETER;
  addKey(out, "NeuronNb:", 9);
  out += "*/\n";
  if (out.size() > KV_HEADER_SIZE - 1) return KV_ERR_RANGE;
  for (int kind = 0; kind < 9; ++kind) {
    const float* values = kindValues(brain, kind);
    out.append("/").append(kBrainKinds[kind]).append("/");
    for (int t = 0; t < 60; ++t) {
      if (t > 0 && t % 10 == 0) out += ' ';
      // One digit per ply in groups of ten, so the flags take 60 digits and 5 blanks.
      out += usage == nullptr || usage[kind][t] ? '1' : '0';
    }
    out += '/';
    // Counts values written, not plies, so skipped plies leave no gaps: the line feed comes before
    // the 11th, 21st and later tenth values, wherever their plies lie. The first value follows the
    // slash directly.
    int written = 0;
    for (int t = 0; t < 60; ++t) {
      if (usage != nullptr && !usage[kind][t]) continue;
      // Tested only for plies that are written; an unused ply may hold anything.
      if (!std::isfinite(values[t])) return KV_ERR_PARAMETER;
      // Exactly one separator between values: a blank, or a line end every ten.
      if (written > 0) out += written % 10 == 0 ? '\n' : ' ';
      out += KVFloatText(values[t]);
      ++written;
    }
    out += '\n';
  }
  // Measured on the finished text, as the length of each float varies.
  if (out.size() > KV_BRAIN_TEXT_SIZE) return KV_ERR_RANGE;
  text = std::move(out);
  return KV_OK;
}

ErrorCode KVPatternText(const char* title, int size, int pogNb, const int32_t* pogs, const int8_t* body,
                        std::string& bytes) {
  // The first table must start at ply 0, and `size` is checked before it indexes kPowersOfThree.
  if (size < 0 || size > 15 || pogNb < 1 || pogNb > 60 || pogs == nullptr || body == nullptr || pogs[0] != 0)
    return KV_ERR_BAD_PATTERN;
  std::string list;
  for (int j = 0; j < pogNb; ++j) {
    if (pogs[j] < 0 || pogs[j] > 60) return KV_ERR_BAD_PATTERN;
    if (j > 0) list += ' ';
    list += std::to_string(pogs[j]);
  }
  std::string out = "/* Pattern file";
  if (title != nullptr) {
    // The title continues the opening line and is no key, so it may begin with a blank, which
    // addKey would refuse.
    if (std::strchr(title, '\n') != nullptr || std::strchr(title, '*') != nullptr) return KV_ERR_PARAMETER;
    out.append(" ").append(title);
  }
  out += "\n";
  addKey(out, "Version:", kPatternVersion);
  addKey(out, "Size:", size);
  addKey(out, "PogNb:", pogNb);
  // The list holds only digits and single blanks and begins with 0, as in "0 20 40", so addKey
  // cannot refuse it.
  addKey(out, "Pogs:", list.c_str());
  out += "*/\n";
  if (out.size() > KV_HEADER_SIZE - 2) return KV_ERR_RANGE;
  // `body` must hold all tables one after another, one byte per entry: size 2 with 3 pogs copies 9
  // * 3 = 27 bytes.
  out.append(reinterpret_cast<const char*>(body),
             static_cast<size_t>(kPowersOfThree[size]) * static_cast<size_t>(pogNb));
  bytes = std::move(out);
  return KV_OK;
}

ErrorCode KVGameLibText(const GameLib& lib, std::string& bytes) {
  if (lib.InfoNb < 0 || lib.InfoNb > KV_MAX_INFOS || lib.UsedNb <= 0 || lib.Block == nullptr) return KV_ERR_BAD_GAMELIB;
  std::string out = "/* Game library\n";
  bool ok = addKey(out, "Version:", kGameLibVersion) && addKey(out, "Name:", lib.Name);
  addKey(out, "Id:", lib.Id);
  ok = ok && addKey(out, "Comment:", lib.Comment);
  addKey(out, "Compact:", lib.Compact);
  addKey(out, "Growing:", lib.Growing);
  addKey(out, "GameNb:", lib.GameNb);
  addKey(out, "MoveNb:", lib.MoveNb);
  addKey(out, "UsedNb:", lib.UsedNb);
  addKey(out, "InfoNb:", lib.InfoNb);
  for (int n = 0; n < lib.InfoNb && ok; ++n) {
    const GameLibInfo* info = lib.Infos[n];
    // Data is required, auxiliary data is not: an AuxSz of 0 goes with any Aux pointer, null
    // included.
    if (info == nullptr || info->RealSz <= 0 || info->Data == nullptr || info->AuxSz < 0 ||
        (info->AuxSz > 0 && info->Aux == nullptr))
      return KV_ERR_BAD_GAMELIB;
    // The index keeps the keys of the infos apart: info 2 gets "2-Name:", "2-Kind:" and so on.
    const std::string prefix = std::to_string(n) + "-";
    ok = addKey(out, (prefix + "Name:").c_str(), info->Name) && addKey(out, (prefix + "Kind:").c_str(), info->Kind);
    addKey(out, (prefix + "Location:").c_str(), info->Location);
    addKey(out, (prefix + "AuxSz:").c_str(), info->AuxSz);
    addKey(out, (prefix + "RealSz:").c_str(), info->RealSz);
  }
  // The loop above ends early on a refused value, so this return must come before the blocks are
  // copied: past it, every info has been checked.
  if (!ok) return KV_ERR_PARAMETER;
  out += "*/\n";
  if (out.size() > KV_HEADER_SIZE - 2) return KV_ERR_RANGE;
  // The blocks follow without padding. With UsedNb 100 and an info 0 of RealSz 10 and AuxSz 4, the
  // data of info 1 starts 114 bytes after the header.
  out.append(reinterpret_cast<const char*>(lib.Block), static_cast<size_t>(lib.UsedNb));
  for (int n = 0; n < lib.InfoNb; ++n) {
    const GameLibInfo* info = lib.Infos[n];
    out.append(reinterpret_cast<const char*>(info->Data), static_cast<size_t>(info->RealSz));
    if (info->AuxSz > 0) out.append(reinterpret_cast<const char*>(info->Aux), static_cast<size_t>(info->AuxSz));
  }
  bytes = std::move(out);
  return KV_OK;
}

ErrorCode KVWriteFile(const char* fileName, const std::string& bytes) {
  FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) return kWriteFailed;
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close is tested first, so it happens even after a short write, and its failure counts as
  // well.
  return std::fclose(file) == 0 && complete ? KV_OK : kWriteFailed;
}

ErrorCode KVProbCutText(const ProbCutTable& table, const char* name, const char* comment, std::string& text) {
  std::string out = "/* ProbCut regressions of the timed search\n";
  if (!addKey(out, "Version:", kProbCutVersion) || !addKey(out, "Name:", name) || !addKey(out, "Comment:", comment))
    return KV_ERR_PARAMETER;
  addKey(out, "StageWidth:", table.stageWidth);
  addKey(out, "MinDepth:", table.minDepth);
  addKey(out, "MaxDepth:", table.maxDepth);
  out.append("Threshold: ").append(KVFloatText(table.threshold)).append("\n*/\n");
  if (out.size() > KV_HEADER_SIZE - 1) return KV_ERR_RANGE;
  // Must come before the division by stageWidth below.
  if (table.stageWidth < 1 || table.stageWidth > 60 || table.minDepth < 1 || table.maxDepth < table.minDepth)
    return KV_ERR_RANGE;
  // Stages are rounded up so that the last may be shorter: a width of 25 gives 84 / 25 = 3 stages.
  // Depths include both ends, so 3 to 8 are 6, and the table then needs 18 pairs.
  const int stages = (60 + table.stageWidth - 1) / table.stageWidth, depths = table.maxDepth - table.minDepth + 1;
  if (table.pairs.size() != static_cast<size_t>(stages * depths)) return KV_ERR_RANGE;
  for (size_t i = 0; i < table.pairs.size(); ++i) {
    const CutPair& pair = table.pairs[i];
    // The pairs run through all depths of one stage before the next. With 6 depths from 3, pair 7
    // is stage 1, depth 4.
    out.append(std::to_string(static_cast<int>(i) / depths))
        .append(" ")
        .append(std::to_string(table.minDepth + static_cast<int>(i) % depths))
        .append(" ")
        .append(std::to_string(pair.shallow))
        .append(" ")
        .append(KVFloatText(pair.slope))
        .append(" ")
        .append(KVFloatText(pair.intercept))
        .append(" ")
        .append(KVFloatText(pair.sigma))
        .append("\n");
  }
  // Values the loader would refuse (a slope of 0, a shallow depth too deep) give its code.
  ProbCutTable back;
  const ErrorCode code = KVParseProbCut(out.data(), out.size(), back);
  if (code != KV_OK) return code;
  text = std::move(out);
  return KV_OK;
}
