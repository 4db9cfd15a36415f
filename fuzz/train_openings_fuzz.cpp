// An openings.txt file: every accepted opening replays legally from the start
// and leaves the game going.
#include "fuzz_input.h"
#include "train_fuzz.h"
#include "train_openings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> openings;
  if (!ParseOpenings(InputText(data, size), openings).empty()) return 0;
  FuzzCheck(!openings.empty());
  for (const auto& line : openings) {
    Grid grid;
    KVGridStart(grid);
    for (uint8_t square : line) FuzzCheck(grid.turn != END_OF_GAME && KVPlay(grid, grid.turn, square) == 0);
    FuzzCheck(grid.turn != END_OF_GAME);
  }
  return 0;
}
