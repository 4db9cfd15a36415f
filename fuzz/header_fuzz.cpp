// Both header forms and every lookup on whatever text they cut off.
#include "Kvio.h"
#include "fuzz_input.h"
#include "patterns.h"

namespace {

void lookups(const char* header) {
  for (const char* key : {"Version:", "Name:", "Size:", "Pogs:", "0-Kind:", "127-RealSz:", ""}) {
    // The caller owns each result, default or not.
    KVFree(KVHeaderValue(header, key, "default"));
    KVFree(KVHeaderValue(header, key, nullptr));
    KVHeaderInt(header, key, -1);
  }
  KVHeaderVersion(header, kPatternVersion);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = InputText(data, size);
  char header[KV_HEADER_SIZE];
  const char* cursor = text.c_str();
  // The buffer starts uninitialised, so the lookups read it only after a successful split.
  if (KVSplitHeader(&cursor, header) == KV_OK) lookups(header);
  // The raw text meets the same lookups even when the split refused it.
  lookups(text.c_str());
  if (FILE* stream = InputStream(data, size)) {
    if (KVReadHeader(stream, header) == KV_OK) lookups(header);
    std::fclose(stream);
  }
  double value = 0;
  const char* stop = nullptr;
  // The range is given by pointers, so an embedded zero byte does not shorten it.
  KVReadDecimal(text.data(), text.data() + text.size(), &value, &stop);
  return 0;
}
