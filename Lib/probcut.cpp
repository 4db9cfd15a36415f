// The ProbCut loader. Every value is checked where it is read, so the search
// can take a loaded table as it is: slopes above 0 (the bounds divide by them),
// finite numbers, shallow depths below their deep ones, and exactly one line
// for each stage and depth.
#include "probcut.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Kvio.h"

namespace {

// Far more than the largest table (10 stages of 40 depths, a short line each).
constexpr size_t kMaxFileBytes = 1 << 20;

// A header value, or empty when the key is absent.
std::string headerValue(const char* header, const char* key) {
  char* value = KVHeaderValue(header, key, "");
  std::string text = value;
  KVFree(value);
  return text;
}

// Takes the text only if the number fills it: from_chars stops at the first foreign character, so
// "12x" fails on stop != end. Leading blanks, a plus sign and values beyond 32 bits fail too.
bool wholeNumber(std::string_view text, int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc{} && stop == end && !text.empty();
}

bool realNumber(std::string_view text, float& value) {
  double read = 0;
  const char* stop = nullptr;
  if (text.empty() || text.front() == ' ' || !KVReadDecimal(text.data(), text.data() + text.size(), &read, &stop) ||
      stop != text.data() + text.size())
    return false;
  value = static_cast<float>(read);
  // Tested after the narrowing, because a finite double can be too large for a float.
  return std::isfinite(value);
}

// The blank-separated fields of one line.
int splitFields(std::string_view line, std::string_view* fields, int most) {
  int n = 0;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    const size_t end = std::min(line.find(' ', at), line.size());
    // One more than `most` tells the caller there were too many fields without writing past the
    // array: a seventh field of a body line returns 7, which is not 6.
    if (n == most) return most + 1;
    fields[n++] = line.substr(at, end - at);
    at = end;
  }
  return n;
}

ErrorCode parseLine(std::string_view line, int stage, int depth, CutPair& pair) {
  std::string_view fields[6];
  if (splitFields(line, fields, 6) != 6) return KV_ERR_PARSE;
  int32_t lineStage = 0, lineDepth = 0;
  if (!wholeNumber(fields[0], lineStage) || !wholeNumber(fields[1], lineDepth) ||
      !wholeNumber(fields[2], pair.shallow) || !realNumber(fields[3], pair.slope) ||
      !realNumber(fields[4], pair.intercept) || !realNumber(fields[5], pair.sigma))
    return KV_ERR_PARSE;
  // The pairs are stored without their stage and depth and found again by position alone, so a
  // line out of order would give its numbers to another depth.
  if (lineStage != stage || lineDepth != depth) return KV_ERR_PARSE;
  if (pair.shallow < 0 || pair.shallow >= depth || !(pair.slope > 0) || !(pair.sigma >= 0)) return KV_ERR_RANGE;
  return KV_OK;
}

ErrorCode parse(const char* text, size_t size, ProbCutTable& table) {
  if (size > kMaxFileBytes || std::memchr(text, '\0', size) != nullptr) return KV_ERR_PARSE;
  // The copy ends in a NUL, which the header splitter's plain char pointer relies on; `text`
  // itself need not have one. An embedded NUL was refused above, so the string ends where the data
  // does.
  const std::string whole(text, size);
  const char* cursor = whole.c_str();
  char header[KV_HEADER_SIZE];
  if (const ErrorCode split = KVSplitHeader(&cursor, header); split != KV_OK) return split;
  if (!KVHeaderVersion(header, kProbCutVersion)) return KV_ERR_BAD_VERSION;
  float threshold = 0;
  if (!wholeNumber(headerValue(header, "StageWidth:"), table.stageWidth) ||
      !wholeNumber(headerValue(header, "MinDepth:"), table.minDepth) ||
      !wholeNumber(headerValue(header, "MaxDepth:"), table.maxDepth) ||
      !realNumber(headerValue(header, "Threshold:"), threshold))
    return KV_ERR_PARSE;
  table.threshold = threshold;
  // The width must be known to be at least 1 before the division below.
  if (table.stageWidth < 1 || table.stageWidth > 60 || table.minDepth < 1 || table.maxDepth < table.minDepth ||
      table.maxDepth > kProbCutMaxDepth || threshold < 0 || threshold > 10)
    return KV_ERR_RANGE;

  // One line per stage and depth, each ended by a line feed, and nothing after.
  std::string_view body(cursor, static_cast<size_t>(whole.c_str() + whole.size() - cursor));
  // Rounded up so that a short last stage gets its lines: width 7 gives 66 / 7 = 9 stages, the
  // last for plies 56 to 59.
  const int stages = (60 + table.stageWidth - 1) / table.stageWidth;
  for (int stage = 0; stage < stages; ++stage) {
    for (int depth = table.minDepth; depth <= table.maxDepth; ++depth) {
      const size_t end = body.find('\n');
      if (end == body.npos) return KV_ERR_PARSE;
      CutPair pair{};
      if (const ErrorCode code = parseLine(body.substr(0, end), stage, depth, pair); code != KV_OK) return code;
      table.pairs.push_back(pair);
      body.remove_prefix(end + 1);
    }
  }
  return body.empty() ? KV_OK : KV_ERR_PARSE;
}

}  // namespace

bool KVCutPairAt(const ProbCutTable& table, int ply, int depth, CutPair& pair) {
  if (table.pairs.empty() || depth < table.minDepth || ply < 0 || ply >= 60) return false;
  int given = depth;
  if (depth > table.maxDepth) {
    // With maxDepth 10, depth 13 is 3 beyond, an odd number, so it takes the pair of depth 9, and
    // its shallow depth grows by 4. Depth 14 takes the pair of 10, also plus 4. When minDepth
    // equals maxDepth, an odd excess finds no pair.
    given = table.maxDepth - ((depth - table.maxDepth) & 1);
    if (given < table.minDepth) return false;
  }
  // The division by the stage width comes first and drops the remainder. With width 6 and depths 3
  // to 10, ply 13 at depth 5 is stage 2, so the index is 2 * 8 + 2 = 18.
  const size_t index = static_cast<size_t>(ply / table.stageWidth * (table.maxDepth - table.minDepth + 1) + given -
                                           table.minDepth);
  if (index >= table.pairs.size()) return false;
  pair = table.pairs[index];
  pair.shallow += depth - given;
  return true;
}

// The parser fills the table as it goes, so a bad line late in the body would leave earlier pairs
// behind; the second reset keeps a failed table empty.
ErrorCode KVParseProbCut(const char* text, size_t size, ProbCutTable& table) {
  table = ProbCutTable{};
  const ErrorCode code = parse(text, size, table);
  if (code != KV_OK) table = ProbCutTable{};
  return code;
}

ErrorCode KVReadProbCut(FILE* stream, ProbCutTable& table) {
  table = ProbCutTable{};
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    text.append(buffer, got);
    // Checked after each chunk, so an oversized stream is given up early instead of being read to
    // its end.
    if (text.size() > kMaxFileBytes) return KV_ERR_PARSE;
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(stream)) return KV_ERR_READ;
  return KVParseProbCut(text.data(), text.size(), table);
}

ErrorCode KVLoadProbCut(const char* name, const char* path, ProbCutTable& table) {
  table = ProbCutTable{};
  // Success with an empty table, for which KVCutPairAt finds no pair at any depth.
  if (name == nullptr || std::strcmp(name, "none") == 0) return KV_OK;
  char* fullName = nullptr;
  ErrorCode code = KVFindFile(name, path, &fullName);
  if (code != KV_OK) return code;
  FILE* stream = nullptr;
  code = KVOpenFile(fullName, &stream);
  KVFree(fullName);
  if (code != KV_OK) return code;
  code = KVReadProbCut(stream, table);
  std::fclose(stream);
  return code;
}
