// The person's lines: whole games between two people read from arbitrary bytes,
// shown before every move. The end of the input is the usual fatal end; the hook
// turns it into an exception so the next input can run.
#include <cstdlib>

#include "errors.h"
#include "fuzz_input.h"
#include "game.h"
#include "libinit.h"
#include "match.h"
#include "random.h"

namespace {

struct FatalEnd {
  int status;
};

[[noreturn]] void ThrowFatal(int status) { throw FatalEnd{status}; }

Match gMatch;  // far too large for the stack
GameRecord gRecord;

bool Init() {
  KVLibInit();
  KVSetFatalHook(ThrowFatal);
  // The board displays and fatal reports would only flood the fuzzer's log.
  static FILE* sink = std::fopen("/dev/null", "w");
  KVSetFatalStream(sink);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  FILE* input = size == 0 ? std::fopen("/dev/null", "rb") : InputStream(data, size);
  if (input == nullptr) std::abort();
  MatchDefaults(gMatch);
  gMatch.brainFile[0] = nullptr;  // two people: no engine, no data files
  KVSrand(1);                     // the random moves of empty lines, the same every run
  SetHumanInput(input);
  Grid grid;
  bool ended = false;
  try {
    PlayGame(gMatch, gRecord, grid);
    ended = true;
  } catch (const FatalEnd& end) {
    // Only the end of the input may stop a game: every line is a move or is refused.
    if (end.status != 1 || !std::feof(input)) std::abort();
  }
  if (ended && grid.turn != END_OF_GAME) std::abort();
  SetHumanInput(nullptr);
  std::fclose(input);
  return 0;
}
