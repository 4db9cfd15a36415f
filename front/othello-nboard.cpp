// The engine behind the NBoard protocol, for Othello GUIs: answers commands on
// standard input until quit or the end of the input. Messages go to standard
// output, notes about refused commands and data files to standard error.
#include <cstdio>

#include "nboard.h"
#include "program_start.h"
#include "startup.h"

namespace {

// Far too large for the stack: the session holds the think context.
NboardEngine gEngine;

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  FrontOptions options;
  cli::App app(
      "The engine behind the NBoard protocol (version 2), for Othello GUIs: answers commands on standard "
      "input until quit or the end of the input.",
      "othello-nboard");
  // The same options as othello-gtp's.
  AddFrontOptions(app, options, "midgame search depth in plies, until the GUI sets one",
                  "the data files loaded, on standard error");
  AddValueThreadsOption(app, options);
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  // No time allowance of the context's own: only a GGF clock limits a think.
  options.start.settings.timeAllowance = 0;
  NboardInit(gEngine);
  SessionLoad load;
  if (const int status = StartFront(app, options, gEngine.game, load); status >= 0) return status;
  gEngine.out = stdout;
  gEngine.log = stderr;
  return NboardServe(gEngine, stdin);
}
