// The engine behind a web page: a small local HTTP server whose page plays a
// person against the engine; its JSON API is answered by WebHandle.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <pthread.h>

#include "clock.h"
#include "program_start.h"
#include "session.h"
#include "startup.h"
#include "web_api.h"
#include "web_http.h"

namespace {

struct Options {
  FrontOptions front;
  std::string host = "127.0.0.1";
  int port = 8080;
};

// The options of every front end, with --depth and --endgame for the default
// level, and where to listen.
void AddOptions(cli::App& app, Options& o) {
  app.add_option("--port", o.port, "TCP port to listen on (0: any free port)")
      ->type_name("N")
      ->transform(cli::Whole(0, 65535))
      ->capture_default_str();
  app.add_option("--host", o.host,
                 "address to listen on (127.0.0.1: this machine only; an address beyond loopback lets everyone who "
                 "reaches the port play in, read and end every game)")
      ->type_name("ADDRESS")
      ->capture_default_str();
  AddFrontOptions(app, o.front, "search depth of the default level (its endgame ply: --endgame)",
                  "one line per request on standard error");
  AddValueThreadsOption(app, o.front);
}

// The loaded data files, which every game's session shares.
GameSession gModel;

}  // namespace

int main(int argc, char** argv) {
  StartOutputCheck();
  Options options;
  cli::App app("Plays the engine in a web page: a small HTTP server on this machine; open the address it prints.",
               "othello-web");
  AddOptions(app, options);
  if (const int status = cli::Parse(app, argc, argv); status >= 0) return status;
  SessionLoad load;
  if (const int status = StartFront(app, options.front, gModel, load); status >= 0) return status;

  // SIGINT and SIGTERM stop the server: blocked in every thread (each inherits
  // the mask), and waited for here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  WebServer server;
  server.model = &gModel;
  server.valueThreads = options.front.valueThreads;
  WebLevel& normal = server.levels[kWebDefaultLevel - 1];
  normal.depth = options.front.start.settings.depth;
  normal.endgamePly = options.front.start.settings.endgamePly;
  if (options.front.moveMs > 0) normal.moveMs = options.front.moveMs;
  WebHttp http(server, options.front.verbose ? stderr : nullptr);
  std::string why;
  if (!http.Listen(options.host, options.port, why)) {
    std::fprintf(stderr, "othello-web: cannot listen on %s port %d: %s\n", options.host.c_str(), options.port,
                 why.c_str());
    return 1;
  }
  if (!http.Loopback())
    std::fprintf(stderr,
                 "othello-web: warning: %s is not this machine's loopback address: everyone who can reach port %d "
                 "can play in, read and end every game\n",
                 options.host.c_str(), http.Port());
  std::printf("othello-web: listening on http://%s:%d/\n", options.host.c_str(), http.Port());
  std::fflush(stdout);
  std::thread serving([&http] { http.Serve(); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  // The connections close, then the engine's thread finishes the think it runs and is joined.
  http.Stop();
  serving.join();
  if (options.front.verbose) std::fprintf(stderr, "othello-web: stopped by signal %d\n", signal);
  return 0;
}
