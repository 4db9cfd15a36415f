// Brain text as the loader reads it: at most 8192 bytes, zero-terminated.
#include "brain.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = InputText(data, size < KV_BRAIN_TEXT_SIZE ? size : KV_BRAIN_TEXT_SIZE);
  Brain brain{};
  const char* cursor = text.c_str();
  KVParseBrain(&cursor, text.c_str() + text.size(), brain);
  KVFreeBrain(brain);
  return 0;
}
