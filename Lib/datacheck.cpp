/*
 * Checks one data file and returns an empty string when it is accepted, or a text naming the first
 * problem found. The file is read whole, its header's version selects a checker, and that checker
 * runs the parser for the format. Brain, pattern and game library files then get stricter tests
 * for things their parser lets through, such as bytes left over after the last item.
 */
#include "datacheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Kvio.h"
#include "brain.h"
#include "gamelib.h"
#include "kveorder.h"
#include "patterns.h"
#include "probcut.h"

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool readAll(FILE* stream, std::string& bytes) {
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  // The error state is taken first because rewind clears it. The stream must be back at its start,
  // since the pattern and game library checks parse it again.
  const bool ok = std::ferror(stream) == 0;
  std::rewind(stream);
  return ok;
}

std::string versionOf(const std::string& bytes) {
  std::string head = bytes.substr(0, KV_HEADER_SIZE - 1);
  head.resize(std::strlen(head.c_str()));
  // The value is an allocated string owned by the caller, so it is copied into result before being
  // freed.
  char* version = KVHeaderValue(head.c_str(), "Version:", "undefined");
  std::string result = version;
  KVFree(version);
  return result;
}

std::string bytesAfter(long count, const char* what) {
  return std::to_string(count) + (count == 1 ? " byte after the last " : " bytes after the last ") + what;
}

std::string loaderRefused(ErrorCode code) { return std::string("the loader refuses it: ") + KVErrorText(code); }

std::string checkBrain(const std::string& bytes) {
  // KVReadBrain stops after this many bytes, so the tail of a longer file would go unread.
  if (bytes.size() > static_cast<size_t>(KV_BRAIN_TEXT_SIZE))
    return std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(KV_BRAIN_TEXT_SIZE) +
           " the loader reads";
  const char* const begin = bytes.c_str();
  const char* const end = begin + bytes.size();
  {
    // First pass: the complete parse into a throwaway record, so that a refusal is reported with
    // the loader's own error. The second pass below walks the entries one by one to find what this
    // parse tolerates.
    Brain whole{};
    const char* cursor = begin;
    const ErrorCode code = KVParseBrain(&cursor, end, whole);
    KVFreeBrain(whole);
    if (code != KV_OK) return loaderRefused(code);
  }
  const char* cursor = begin;
  char header[KV_HEADER_SIZE];
  if (KVSplitHeader(&cursor, header) != KV_OK) return "malformed header";
  char* count = KVHeaderValue(header, "NeuronNb:", "");
  const bool given = count[0] != '\0';
  KVFree(count);
  if (!given) return "no NeuronNb: in the header";
  const int neurons = KVHeaderInt(header, "NeuronNb:", 0);
  if (neurons != 9) return "NeuronNb is " + std::to_string(neurons) + ", not 9 (one entry for each kind)";
  // Only KVParseNeuron fills this record; it sets weights and no strings, so there is nothing to
  // free on the returns below.
  Brain brain{};
  bool seen[9] = {};
  for (int n = 0; n < 9; ++n) {
    // The kind name as the entry parser finds it: between the first two slashes.
    const std::string_view rest(cursor, static_cast<size_t>(end - cursor));
    // For "x/parity/" the slashes are at 1 and 8, so the kind is the 6 characters from position 2.
    const size_t first = rest.find('/'), second = first == rest.npos ? rest.npos : rest.find('/', first + 1);
    if (second == rest.npos) return "entry " + std::to_string(n + 1) + " is missing";
    const std::string_view kind = rest.substr(first + 1, second - first - 1);
    int k = 0;
    while (k < 9 && kind != kBrainKinds[k]) ++k;
    // KVParseNeuron merely traces a warning for an unknown kind and discards its weights; here it
    // is an error.
    if (k == 9) return "entry " + std::to_string(n + 1) + ": unknown kind \"" + std::string(kind.substr(0, 64)) + "\"";
    // The parser would let a second entry overwrite the first. Nine entries, all known and none
    // repeated, also prove that no kind is missing.
    if (seen[k]) return "entry " + std::to_string(n + 1) + ": kind " + kBrainKinds[k] + " listed twice";
    seen[k] = true;
    if (KVParseNeuron(&cursor, end, brain) != KV_OK) return "entry " + std::to_string(n + 1) + " is malformed";
  }
  // Reading a weight also consumes the one space or newline that ends it, so after a last weight a
  // single newline passes, while a second one counts as 1 byte left over.
  if (cursor != end) return bytesAfter(static_cast<long>(end - cursor), "entry");
  for (int k = 0; k < 9; ++k) {
    const float* values = KVBrainSlot(brain, kBrainKinds[k]);
    // A weight such as 1e999 parses as infinity without an error, and KVSpreadPerPly carries it
    // into the plies around it, so all 60 are tested after the spreading.
    for (int t = 0; t < 60; ++t)
      if (!std::isfinite(values[t]))
        return std::string(kBrainKinds[k]) + " at ply " + std::to_string(t) + " is not a finite number";
  }
  return {};
}

std::string checkPatterns(FILE* stream, const std::string& path, std::string_view name, size_t size) {
  PatternLib* lib = nullptr;
  const ErrorCode code = KVReadPatternLib(stream, path.c_str(), &lib);
  if (code != KV_OK) return loaderRefused(code);
  // The position where the parser stopped; anything between it and the file size was not consumed.
  const long end = std::ftell(stream);
  const int libSize = lib->Size;
  KVFreePatternLib(lib);
  // The prefix takes 6 characters and the suffix 4, so more than 10 leaves a library name between
  // them: "kvpat.abc.raw" has 13 and gives the 3 characters "abc". A library that
  // KVRequiredPatternSize does not know returns -1, and its size goes unchecked.
  if (name.size() > 10 && name.substr(0, 6) == "kvpat." && name.substr(name.size() - 4) == ".raw") {
    const int wanted = KVRequiredPatternSize(name.substr(6, name.size() - 10));
    if (wanted >= 0 && libSize != wanted)
      return "Size " + std::to_string(libSize) + ", but " + std::string(name) + " must have Size " +
             std::to_string(wanted);
  }
  if (end < 0 || static_cast<size_t>(end) != size) return bytesAfter(static_cast<long>(size) - end, "table");
  return {};
}

std::string checkGameLib(FILE* stream, size_t size) {
  GameLib lib{};
  const ErrorCode code = KVReadGameLib(stream, lib);
  const long end = std::ftell(stream);
  // Copied out before the library is freed, which happens ahead of the error test so that a
  // refused file releases its memory too.
  const int infos = lib.InfoNb;
  KVFreeGameLib(lib);
  if (code != KV_OK) return loaderRefused(code);
  if (infos < 0) return "InfoNb " + std::to_string(infos) + " is negative";
  if (end < 0 || static_cast<size_t>(end) != size) return bytesAfter(static_cast<long>(size) - end, "block");
  return {};
}

}  // namespace

// Searches the evaluation libraries first, then the move-order ones; the first exact name match
// decides.
int KVRequiredPatternSize(std::string_view library) {
  for (const EvalLibInfo& info : {kEvalEdgeLib, kEvalCornerLib})
    if (library == info.name) return info.squares;
  for (const OrderLibInfo& info : kOrderLibs)
    if (library == info.name) return info.squares;
  return -1;
}

std::string KVCheckDataFile(const std::string& path, std::string_view name) {
  File stream(std::fopen(path.c_str(), "rb"));
  if (stream == nullptr) return "cannot be opened";
  std::string bytes;
  if (!readAll(stream.get(), bytes)) return "cannot be read";
  const std::string version = versionOf(bytes);
  if (version == kBrainVersion) return checkBrain(bytes);
  if (version == kPatternVersion) return checkPatterns(stream.get(), path, name, bytes.size());
  if (version == kGameLibVersion) return checkGameLib(stream.get(), bytes.size());
  if (version == kProbCutVersion) {
    // Its loader reads every byte and checks every value.
    ProbCutTable table;
    const ErrorCode code = KVParseProbCut(bytes.data(), bytes.size(), table);
    return code == KV_OK ? std::string() : loaderRefused(code);
  }
  // The version comes from the file and may be long, so at most 64 characters of it are shown.
  return "not a data file (Version: " + version.substr(0, 64) + ")";
}
