// A ProbCut file read from a stream; a table that loads is then asked for the
// pair of every ply and depth, as the search asks.
#include "fuzz_input.h"
#include "probcut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = InputStream(data, size);
  if (stream == nullptr) return 0;
  ProbCutTable table;
  if (KVReadProbCut(stream, table) == KV_OK) {
    volatile float sum = 0;
    CutPair pair;
    for (int ply = 0; ply < 60; ++ply)
      for (int depth = 0; depth <= 60; ++depth)
        if (KVCutPairAt(table, ply, depth, pair)) sum = sum + pair.slope + static_cast<float>(pair.shallow);
  }
  std::fclose(stream);
  return 0;
}
