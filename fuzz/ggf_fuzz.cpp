// The GGF reader: arbitrary bytes as a game record. A record read is written
// and read back to the same text; a refused one leaves the game as it was and
// says why on one line; the games of a file read one after another never read
// past its end.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "ggf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = InputText(data, size);
  GgfGame game;
  GgfClear(game);
  std::string_view rest = text;
  for (int games = 0; games < 8 && !rest.empty(); ++games) {
    const std::string before = GgfWrite(game);
    std::string error;
    size_t used = 0;
    if (!GgfRead(rest, game, error, &used)) {
      if (error.empty() || error.find('\n') != std::string::npos) std::abort();
      if (GgfWrite(game) != before) std::abort();
      break;
    }
    if (used == 0 || used > rest.size()) std::abort();
    rest.remove_prefix(used);
    const std::string written = GgfWrite(game);
    GgfGame again;
    if (!GgfRead(written, again, error) || GgfWrite(again) != written) std::abort();
    const GgfPosition end = GgfFinal(game);
    if (end.toMove != END_OF_GAME && end.toMove != BLACK && end.toMove != WHITE) std::abort();
    if (end.toMove != END_OF_GAME && end.grid.mobility[end.toMove] == 0 && !GgfMayPass(end.grid, end.toMove))
      std::abort();
  }
  return 0;
}
