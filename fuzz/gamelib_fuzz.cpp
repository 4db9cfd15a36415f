// A game library read from a stream, then every item of every typed info decoded.
#include "fuzz_input.h"
#include "gamelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = InputStream(data, size);
  if (stream == nullptr) return 0;
  GameLib lib{};
  if (KVReadGameLib(stream, lib) == KV_OK) {
    for (int n = 0; n < lib.InfoNb; ++n) {
      const GameLibInfo& info = *lib.Infos[n];
      if (info.Decode == nullptr) continue;
      ValueCell cell{};
      for (int i = 0; i + info.ItemSize <= info.RealSz; i += info.ItemSize) info.Decode(info.Data + i, &cell);
    }
  }
  KVFreeGameLib(lib);
  std::fclose(stream);
  return 0;
}
