// The HTTP layer of othello-web. cpp-httplib parses and routes each request,
// but its own connections are not bounded here: its read timeout is per read,
// so a client sending a byte a second holds a thread for hours, and every
// other connection waits behind its fixed pool. So the sockets are this
// layer's own: a thread per connection up to a cap, a deadline for each whole
// request and each whole answer, a short wait between requests, and at the cap
// the connection that has waited or read longest is closed to make room.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "web_api.h"

// Connections open at once.
inline constexpr size_t WEB_CONNECTIONS_MAX = 128;
// Connections the system holds for the server while none of those open can go
// (beyond this it drops new ones, and their clients try again only after a second or more).
inline constexpr int WEB_LISTEN_QUEUE = 1024;
// A whole request from its first byte, and then the whole answer, each within this.
inline constexpr int WEB_REQUEST_MS = 3000;
// Before a connection's first request and between its requests.
inline constexpr int WEB_IDLE_MS = 2000;
// A request's line, headers and body together.
inline constexpr size_t WEB_REQUEST_BYTES_MAX = 32768;

class WebHttp {
 public:
  // Every request goes to `server`; with `log` set, one line per answer goes there.
  WebHttp(WebServer& server, FILE* log);
  ~WebHttp();
  WebHttp(const WebHttp&) = delete;
  WebHttp& operator=(const WebHttp&) = delete;
  // Listens on host:port (0: any free port), never sharing the port with
  // another program, and gives the server its address; false with `why` set.
  bool Listen(const std::string& host, int port, std::string& why);
  int Port() const;
  // Whether only this machine can reach the address listened on.
  bool Loopback() const;
  // Answers until Stop, then closes every connection and returns.
  void Serve();
  // From any thread (not from a signal handler).
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
