// The engine behind the Go Text Protocol, for GUIs and match runners: answers
// commands on standard input until quit or the end of the input.
#include <cstdio>
#include <string>

#include "gtp.h"
#include "program_start.h"
#include "startup.h"

namespace {

// The help ends with the GTP commands.
std::string CommandsHelp() {
  std::string commands = "GTP commands:\n";
  for (const GtpCommand& command : KVGtpCommands()) {
    char line[256];
    const std::string left = std::string(command.name) + " " + std::string(command.arguments);
    std::snprintf(line, sizeof line, "  %-45s %.*s\n", left.c_str(), static_cast<int>(command.help.size()),
                  command.help.data());
    commands += line;
  }
  return commands;
}

// Far too large for the stack: the session holds the think context.
GtpSession gSession;

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  FrontOptions options;
  cli::App app(
      "The engine behind the Go Text Protocol: answers commands on standard input until quit or the end "
      "of the input.",
      "othello-gtp");
  AddFrontOptions(app, options, "search depth in plies", "diagnostics on standard error");
  app.footer(CommandsHelp());
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  KVGtpInit(gSession);
  SessionLoad load;
  if (const int status = StartFront(app, options, gSession.game, load); status >= 0) return status;
  gSession.diagnostics = options.verbose ? stderr : nullptr;
  return KVGtpServe(gSession, stdin, stdout);
}
