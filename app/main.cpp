// The console program: one game with the compiled-in settings.
#include "game.h"
#include "match.h"
#include "startup.h"

namespace {
// Far too large for the stack: the Match holds both players' think contexts.
Match gMatch;
GameRecord gRecord;
Grid gGrid;
}  // namespace

int main() {
  StartLibrary();
  MatchDefaults(gMatch);
  LoadPlayers(gMatch);
  SizeEndgameHash(gMatch);
  PlayGame(gMatch, gRecord, gGrid);
  return 0;
}
