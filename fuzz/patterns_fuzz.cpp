// A pattern file read from a stream, then every ply's table touched at both ends.
#include "fuzz_input.h"
#include "patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = InputStream(data, size);
  if (stream == nullptr) return 0;
  PatternLib* lib = nullptr;
  if (KVReadPatternLib(stream, "fuzz", &lib) == KV_OK) {
    volatile int sum = 0;
    for (const int8_t* table : lib->PlyTable) sum = sum + table[0] + table[kPowersOfThree[lib->Size] - 1];
    KVFreePatternLib(lib);
  }
  std::fclose(stream);
  return 0;
}
