// Data-file access. Every buffer here has a fixed size; anything that would not
// fit is refused (or, for a search candidate, skipped) rather than cut, because a
// cut name or header can silently mean another file or another value.
#include "Kvio.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "numeric.h"
#include "platform.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ErrorCode KVFindFile(const char* name, const char* path, char** fullName) {
  *fullName = nullptr;
  if (path == nullptr) path = "";
  if (name == nullptr) name = "";
  const size_t nameLength = std::strlen(name);
  char candidate[KV_NAME_SIZE];
  for (const char* segment = path; *path != '\0';) {
    const char* colon = std::strchr(segment, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - segment) : std::strlen(segment);
    const bool slash = length > 0 && segment[length - 1] == '/';
    const size_t total = length + (slash ? 0 : 1) + nameLength;
    // A candidate that does not fit the buffer is skipped, never truncated.
    if (total < sizeof candidate) {
      std::memcpy(candidate, segment, length);
      size_t at = length;
      if (!slash) candidate[at++] = '/';
      std::memcpy(candidate + at, name, nameLength + 1);
      // Only a regular file counts: a directory, FIFO or device of that name is
      // passed over for the next candidate.
      if (KVIsRegularFile(candidate)) {
        *fullName = KVStrdup(candidate);
        return KV_OK;
      }
    }
    if (colon == nullptr || colon[1] == '\0') break;
    segment = colon + 1;
  }
  KVTrace(1, "Error: Unable to find file '%s\" in path \"%s\".\n", name, path);
  return KV_ERR_NOT_FOUND;
}

ErrorCode KVOpenFile(const char* fullName, FILE** stream) {
  *stream = nullptr;
  // fopen of a directory succeeds on some systems and only the reads fail.
  if (KVIsDirectory(fullName)) {
    KVTrace(1, "Error: fopen(%s, \"r\") failed with errno %d.\n", fullName, EISDIR);
    return KV_ERR_OPEN;
  }
  errno = 0;
  FILE* file = std::fopen(fullName, "rb");
  if (file == nullptr) {
    KVTrace(1, "Error: fopen(%s, \"r\") failed with errno %d.\n", fullName, errno);
    return KV_ERR_OPEN;
  }
  *stream = file;
  return KV_OK;
}

ErrorCode KVReadHeader(FILE* stream, char* header) {
  constexpr size_t kMaxText = KV_HEADER_SIZE - 2;
  std::memset(header, 0, KV_HEADER_SIZE);
  size_t length = 0;
  for (;;) {
    // A full buffer without the end marker can never be completed.
    if (length >= kMaxText) return KV_ERR_READ;
    char* piece = header + length;
    if (std::fgets(piece, static_cast<int>(kMaxText - length + 1), stream) == nullptr) return KV_ERR_READ;
    const size_t pieceLength = std::strlen(piece);
    const char* star = std::strchr(piece, '*');
    if (star != nullptr && star[1] == '/') {
      // A marker line cut by the buffer would leave the stream inside the header.
      const bool whole = pieceLength > 0 && piece[pieceLength - 1] == '\n';
      return whole || std::feof(stream) || std::fgetc(stream) == EOF ? KV_OK : KV_ERR_READ;
    }
    length += pieceLength;
  }
}

ErrorCode KVSplitHeader(const char** cursor, char* header) {
  const char* text = *cursor;
  if (*text == '\0') return KV_ERR_READ;
  const char* star = std::strchr(text, '*');
  for (;;) {
    if (star == nullptr) return KV_ERR_BAD_HEADER;
    if (star[1] == '\0') return KV_ERR_READ;
    if (star[1] == '/') break;
    star = std::strchr(star + 1, '*');
  }
  const char* lineFeed = std::strchr(star + 1, '\n');
  if (lineFeed == nullptr) return KV_ERR_READ;
  const size_t length = static_cast<size_t>(lineFeed - text) + 1;
  if (length > KV_HEADER_SIZE - 1) return KV_ERR_READ;
  std::memcpy(header, text, length);
  header[length] = '\0';
  *cursor = lineFeed + 1;
  return KV_OK;
}

char* KVHeaderValue(const char* header, const char* key, const char* deflt) {
  const size_t keyLength = std::strlen(key);
  // The first line is never searched.
  for (const char* lineFeed = std::strchr(header, '\n'); lineFeed != nullptr;) {
    const char* line = lineFeed + 1;
    while (*line == ' ') ++line;
    if (std::strncmp(line, key, keyLength) == 0) {
      const char* value = line + keyLength;
      while (*value == ' ') ++value;
      const char* end = std::strchr(value, '\n');
      const size_t length = end != nullptr ? static_cast<size_t>(end - value) : std::strlen(value);
      auto* copy = static_cast<char*>(KVMalloc(length + 1));
      std::memcpy(copy, value, length);
      copy[length] = '\0';
      return copy;
    }
    lineFeed = std::strchr(line, '\n');
  }
  if (deflt != nullptr) return KVStrdup(deflt);
  KVTrace(1, "Incomplete header. \"%s\" not found.\n", key);
  return nullptr;
}

int32_t KVHeaderInt(const char* header, const char* key, int32_t deflt) {
  char* value = KVHeaderValue(header, key, nullptr);
  if (value == nullptr) return deflt;
  double number = 0;
  const char* stop = nullptr;
  const bool parsed = KVReadDecimal(value, value + std::strlen(value), &number, &stop);
  KVFree(value);
  // Out-of-range values saturate, so the callers' range checks refuse them.
  return parsed ? KVTruncInt(number) : deflt;
}

int KVHeaderVersion(const char* header, const char* expected) {
  char* value = KVHeaderValue(header, "Version:", "undefined");
  const int same = std::strcmp(value, expected) == 0 ? 1 : 0;
  KVFree(value);
  return same;
}

bool KVReadDecimal(const char* text, const char* end, double* value, const char** stop) {
  const char* p = text;
  while (p < end && isSpace(*p)) ++p;
  const char* start = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < end && isDigit(*p)) ++p;
  bool any = p > digits;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && isDigit(*p)) ++p;
    any = any || p > fraction;
  }
  if (!any) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && isDigit(*q)) {
      while (q < end && isDigit(*q)) ++q;
      p = q;
    }
  }
  // from_chars takes no leading '+'.
  const char* first = *start == '+' ? start + 1 : start;
  double number = 0;
  const auto result = std::from_chars(first, p, number, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // The span is plain decimal, so strtod reads exactly it and gives the
    // overflow or underflow value.
    const std::string copy(start, p);
    number = std::strtod(copy.c_str(), nullptr);
  }
  *value = number;
  if (stop != nullptr) *stop = p;
  return true;
}

int64_t KVBytesLeft(FILE* stream) {
  const long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long last = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0 || last < here) return -1;
  return static_cast<int64_t>(last) - here;
}
