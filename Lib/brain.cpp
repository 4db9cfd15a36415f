// The brain loader. The text is scanned with an explicit end (files may hold
// zero bytes), and the kind name is compared in place, so no entry of any
// length can overrun a buffer.
#include "brain.h"

#include <cstring>
#include <string_view>

#include "Kvio.h"

namespace {

constexpr const char* kSource = "Lib/Kvio";

// The text of an entry ends at `end` or at its first zero byte, whichever comes first.
const char* textEnd(const char* from, const char* end) {
  const void* zero = std::memchr(from, '\0', static_cast<size_t>(end - from));
  return zero != nullptr ? static_cast<const char*>(zero) : end;
}

const char* findChar(const char* from, const char* end, char c) {
  const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
  return static_cast<const char*>(at);
}

float* slotOf(Brain& brain, std::string_view kind) {
  float* const slots[9] = {brain.mobility,   brain.mobilityGC, brain.stone,   brain.stoneGC, brain.frontier,
                           brain.frontierGC, brain.parity,     brain.edge8p2, brain.corner11};
  for (int k = 0; k < 9; ++k)
    if (kind == kBrainKinds[k]) return slots[k];
  return nullptr;
}

}  // namespace

float* KVBrainSlot(Brain& brain, const char* kind) { return kind != nullptr ? slotOf(brain, kind) : nullptr; }

void KVSpreadPerPly(float values[60], const uint8_t flags[60]) {
  int last = -1;
  for (int t = 0; t < 60; ++t) {
    if (!flags[t]) continue;
    if (last < 0) {
      for (int u = 0; u < t; ++u) values[u] = 0.0f;
    } else {
      const double from = values[last], to = values[t];
      for (int u = last + 1; u < t; ++u) values[u] = static_cast<float>(from + ((to - from) * (u - last)) / (t - last));
    }
    last = t;
  }
  if (last < 0) {
    for (int t = 0; t < 60; ++t) values[t] = 0.0f;
    return;
  }
  // After the last given ply the weight falls linearly to exactly 0 at ply 59.
  const double from = values[last];
  for (int t = last + 1; t < 60; ++t) values[t] = static_cast<float>(from + ((-from) * (t - last)) / (59 - last));
}

ErrorCode KVParseNeuron(const char** cursor, const char* end, Brain& brain) {
  const char* const stop = textEnd(*cursor, end);
  auto begins = [stop](const char* field) { return field < stop; };

  const char* slash = findChar(*cursor, stop, '/');
  if (slash == nullptr || !begins(slash + 1)) return KV_ERR_READ;
  const char* kind = slash + 1;
  slash = findChar(kind, stop, '/');
  if (slash == nullptr || !begins(slash + 1)) return KV_ERR_READ;
  const std::string_view kindName(kind, static_cast<size_t>(slash - kind));

  float scratch[60];
  float* target = slotOf(brain, kindName);
  if (target == nullptr) {
    // Kind names of 1024 characters or more are shown cut, as the name buffer would hold them.
    const int shown = kindName.size() > 1023 ? 1023 : static_cast<int>(kindName.size());
    KVTrace(1, "Warning: neuron %.*s (in brain %s) is not usable with this version of library (skiping it).", shown,
            kind, brain.Name != nullptr ? brain.Name : "");
    target = scratch;
  }
  for (int t = 0; t < 60; ++t) target[t] = 0.0f;

  uint8_t flags[60];
  const char* p = slash + 1;
  for (int t = 0; t < 60; ++t) {
    while (p < stop && (*p == ' ' || *p == '\t' || *p == '\b')) ++p;
    if (p >= stop || (*p != '0' && *p != '1')) return KV_ERR_READ;
    flags[t] = *p++ == '1' ? 1 : 0;
  }
  slash = findChar(p, stop, '/');
  if (slash == nullptr || !begins(slash + 1)) return KV_ERR_READ;
  p = slash + 1;
  for (int t = 0; t < 60; ++t) {
    if (!flags[t]) continue;
    double value = 0;
    const char* after = nullptr;
    if (!KVReadDecimal(p, stop, &value, &after)) return KV_ERR_READ;
    target[t] = static_cast<float>(value);
    // The separator is looked for from the end of this number, so a run of
    // separators never makes a value read twice.
    while (after < stop && *after != ' ' && *after != '\n') ++after;
    p = after < stop ? after + 1 : stop;
  }
  KVSpreadPerPly(target, flags);
  *cursor = p;
  return KV_OK;
}

ErrorCode KVParseBrain(const char** cursor, const char* end, Brain& brain) {
  char header[KV_HEADER_SIZE];
  const ErrorCode split = KVSplitHeader(cursor, header);
  if (split != KV_OK) return split;
  if (!KVHeaderVersion(header, kBrainVersion)) return KV_ERR_BAD_BRAIN;
  brain.Name = KVHeaderValue(header, "Name:", "no name");
  brain.Id = KVHeaderInt(header, "Id:", 0);
  brain.Comment = KVHeaderValue(header, "Comment:", "");
  brain.NeuronNb = KVHeaderInt(header, "NeuronNb:", 0);
  for (int n = 0; n < brain.NeuronNb; ++n) {
    const ErrorCode code = KVParseNeuron(cursor, end, brain);
    if (code != KV_OK) {
      KVErrorReport(kSource, 881, code);
      return code;
    }
  }
  return KV_OK;
}

ErrorCode KVReadBrain(FILE* stream, Brain& brain) {
  char text[KV_BRAIN_TEXT_SIZE + 1] = {};
  const size_t length = std::fread(text, 1, KV_BRAIN_TEXT_SIZE, stream);
  text[length] = '\0';
  const char* cursor = text;
  return KVParseBrain(&cursor, text + length, brain);
}

ErrorCode KVLoadBrain(const char* name, const char* path, Brain& brain) {
  if (name == nullptr || std::strcmp(name, "none") == 0) return KV_OK;
  char* fullName = nullptr;
  ErrorCode code = KVFindFile(name, path, &fullName);
  if (code != KV_OK) {
    KVErrorReport(kSource, 1118, code);
    return code;
  }
  FILE* stream = nullptr;
  code = KVOpenFile(fullName, &stream);
  KVFree(fullName);
  if (code != KV_OK) {
    KVErrorReport(kSource, 1119, code);
    return code;
  }
  code = KVReadBrain(stream, brain);
  std::fclose(stream);
  if (code != KV_OK) KVErrorReport(kSource, 1120, code);
  return code;
}

void KVFreeBrain(Brain& brain) {
  KVFree(brain.Name);
  KVFree(brain.Comment);
  brain = Brain{};
}
