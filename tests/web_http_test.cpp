// othello-web's HTTP layer on a loopback socket, as a hostile client meets it:
// requests from other sites, ranges, malformed and oversized requests, slow
// and idle connections beyond the cap, a flood of new games, a port already
// taken; each answered as documented (errors as JSON, with the headers that
// keep other sites out) while another person's game stays as it was. Then a
// load of clients thinking at the strongest level while a probe's state
// requests go on being answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "shipped_session.h"
#include "temp_file.h"
#include "web_api.h"
#include "web_http.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A server on a free loopback port, answering on its own thread; --verbose's log in a file.
struct Served {
  WebServer server;
  FILE* log = TempFile();
  WebHttp http{server, log};
  std::thread serving;
  int port = 0;

  Served() {
    server.model = &ShippedSession();
    std::string why;
    EXPECT_TRUE(http.Listen("127.0.0.1", 0, why)) << why;
    port = http.Port();
    serving = std::thread([this] { http.Serve(); });
  }
  ~Served() {
    http.Stop();
    serving.join();
    std::fclose(log);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Log() {
    std::fflush(log);
    std::rewind(log);
    std::string text;
    for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
    return text;
  }
};

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed the connection, waiting up to `ms` for it.
bool ClosedWithin(int fd, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  char byte;
  for (;;) {
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd one{fd, POLLIN, 0};
    if (poll(&one, 1, left) > 0) {
      const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
      if (got <= 0) return true;
    }
  }
}

struct Raw {
  int status = 0;  // 0: no answer
  httplib::Headers headers;
  std::string body;
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// Sends the bytes as they are and reads one answer (by its Content-Length).
Raw Exchange(int port, const std::string& request) {
  Raw raw;
  const int fd = Connect(port);
  if (fd < 0) return raw;
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t wrote = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;  // the server may answer and close before it has read everything
    sent += static_cast<size_t>(wrote);
  }
  std::string text;
  char buffer[65536];
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  size_t headEnd = std::string::npos, length = 0;
  while (Clock::now() < deadline) {
    pollfd one{fd, POLLIN, 0};
    if (poll(&one, 1, 200) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (headEnd == std::string::npos && (headEnd = text.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = text.find("Content-Length: ");
      length = at < headEnd ? std::stoul(text.substr(at + 16)) : 0;
    }
    if (headEnd != std::string::npos && text.size() >= headEnd + 4 + length) break;
  }
  close(fd);
  if (headEnd == std::string::npos || text.rfind("HTTP/1.1 ", 0) != 0) return raw;
  raw.status = std::stoi(text.substr(9, 3));
  for (size_t at = text.find("\r\n") + 2; at < headEnd;) {
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) raw.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
    at = end + 2;
  }
  raw.body = text.substr(headEnd + 4);
  return raw;
}

std::string Request(const std::string& method, const std::string& target, const std::string& headers,
                    const std::string& body = {}) {
  return method + " " + target + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Another person's game, in the middle of play, and its state now.
struct Victim {
  std::string id;
  json state;
};

Victim MakeVictim(Served& served) {
  httplib::Client client("127.0.0.1", served.port);
  const auto made = client.Post("/api/new", R"({"side":"both"})", "application/json");
  EXPECT_TRUE(made && made->status == 201);
  Victim victim{json::parse(made->body)["game"], {}};
  const auto moved = client.Post("/api/move", json{{"game", victim.id}, {"move", "f5"}}.dump(), "application/json");
  EXPECT_TRUE(moved && moved->status == 200);
  victim.state = json::parse(moved->body);
  return victim;
}

void ExpectUnchanged(Served& served, const Victim& victim, const std::string& after) {
  httplib::Client client("127.0.0.1", served.port);
  const auto state = client.Get("/api/state?game=" + victim.id);
  ASSERT_TRUE(state) << after;
  ASSERT_EQ(state->status, 200) << after << ": the game is gone";
  EXPECT_EQ(json::parse(state->body), victim.state) << after;
}

TEST(WebHttp, HostileRequestsGetTheirAnswerAndChangeNobodysGame) {
  Served served;
  const Victim victim = MakeVictim(served);
  const std::string host = "Host: " + served.Host() + "\r\n";
  const std::string own = host + "Origin: http://" + served.Host() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string move = R"({"game":")" + victim.id + R"(","move":"d6"})";
  std::string ranges = "Range: bytes=0-";
  for (int i = 0; i < 2600; ++i) ranges += ",0-";
  ranges += "\r\n";

  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* reason;  // a part of the error; empty: not an error
  };
  const std::vector<Case> cases = {
      {"a name rebound to this machine", Request("POST", "/api/move", "Host: evil.example\r\n" + json, move), 403,
       "foreign Host"},
      {"the page for a rebound name", Request("GET", "/", "Host: evil.example:" + std::to_string(served.port) + "\r\n"),
       403, "foreign Host"},
      {"another site's page", Request("POST", "/api/move", host + "Origin: http://evil.example\r\n" + json, move), 403,
       "foreign Origin"},
      {"a no-cors text/plain post", Request("POST", "/api/move", host + "Content-Type: text/plain\r\n", move), 415,
       "application/json"},
      {"a form post", Request("POST", "/api/move", own + "Content-Type: application/x-www-form-urlencoded\r\n", move),
       415, "application/json"},
      {"a post without a length", "POST /api/state HTTP/1.1\r\n" + host + json + "\r\n", 405, "method not allowed"},
      {"a body over the bound", Request("POST", "/api/move", own + json, std::string(WEB_BODY_MAX + 1, ' ')), 413,
       "too large"},
      {"a request line that is not HTTP", "NONSENSE\r\n\r\n", 400, "malformed"},
      {"an unknown method", Request("BREW", "/", host), 400, "malformed"},
      {"a target over 8 KB", Request("GET", std::string("/").append(9000, 'a'), host), 414, "too long"},
      {"a malformed range", Request("GET", "/", host + "Range: lines=1-2\r\n"), 416, "range"},
      {"a route for another method", Request("PUT", "/api/move", own + json, move), 405, "method not allowed"},
      {"no such route", Request("GET", "/../etc/passwd", host), 404, "no such route"},
      {"2,600 ranges of the page", Request("GET", "/", host + ranges), 200, ""},
  };
  for (const Case& c : cases) {
    const Raw answer = Exchange(served.port, c.request);
    ASSERT_EQ(answer.status, c.status) << c.what << ": " << answer.body.substr(0, 200);
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff") << c.what;
    EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY") << c.what;
    EXPECT_NE(answer.Header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << c.what;
    if (*c.reason != '\0') {
      EXPECT_EQ(answer.Header("Content-Type"), "application/json") << c.what;
      const auto error = json::parse(answer.body, nullptr, false);
      ASSERT_TRUE(error.is_object()) << c.what << ": " << answer.body;
      EXPECT_NE(error.value("error", "").find(c.reason), std::string::npos) << c.what << ": " << answer.body;
    }
    ExpectUnchanged(served, victim, c.what);
  }
  // Ranges are not served: the whole page, once, under the page's own policy.
  const Raw page = Exchange(served.port, Request("GET", "/", host + ranges));
  EXPECT_EQ(page.body, std::string(WebPage()));
  EXPECT_EQ(page.Header("Content-Range"), "");
  EXPECT_EQ(page.Header("Content-Security-Policy"), WebPagePolicy());
  EXPECT_EQ(page.Header("Content-Security-Policy").find("unsafe-inline"), std::string::npos);

  // A flood of new games from another site makes none: the person's game stays.
  for (int i = 0; i < 3 * static_cast<int>(WEB_GAMES_MAX); ++i) {
    const Raw refused = Exchange(
        served.port,
        Request("POST", "/api/new", host + "Origin: http://evil.example\r\nContent-Type: text/plain\r\n", "{}"));
    ASSERT_EQ(refused.status, 403) << i;
  }
  EXPECT_EQ(served.server.games.size(), 1u);
  ExpectUnchanged(served, victim, "a flood of new games");
  // A post with no body and no length is an empty body: a new game with the defaults.
  const Raw bare = Exchange(served.port, "POST /api/new HTTP/1.1\r\n" + own + json + "\r\n");
  EXPECT_EQ(bare.status, 201) << bare.body;

  // --verbose: every answer has its line, those cpp-httplib gave before any route too.
  const std::string log = served.Log();
  for (const char* line :
       {"POST /api/move 403\n", "POST /api/move 415\n", "POST /api/state 405\n", "POST /api/move 413\n",
        "NONSENSE - 400\n", "BREW - 400\n", "- - 414\n", "GET / 416\n", "GET / 200\n", "POST /api/new 201\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log.substr(0, 2000);
}

// Connections that send a byte now and then, and connections that send
// nothing, holding on as long as they may and opened again when closed.
struct Attack {
  int port;
  size_t count;
  bool slow;
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  std::thread thread;

  Attack(int p, size_t n, bool s) : port(p), count(n), slow(s) {
    thread = std::thread([this] { Run(); });
  }
  ~Attack() {
    stop = true;
    thread.join();
  }
  void Run() {
    std::vector<int> fds(count, -1);
    const std::string start = "GET /api/levels HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    while (!stop) {
      for (int& fd : fds) {
        char byte;
        if (fd >= 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
          close(fd);
          fd = -1;
          ++reopened;
        }
        if (fd < 0) {
          fd = Connect(port);
          if (fd >= 0 && slow) send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        } else if (slow) {
          send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
};

struct Probed {
  int answered = 0;
  double worst = 0;    // ms
  std::string failed;  // how the first unanswered one failed
};

// State requests, each on a new connection.
Probed Probe(int port, const std::string& game, int count) {
  Probed probed;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    const auto state = client.Get("/api/state?game=" + game);
    if (state && state->status == 200)
      ++probed.answered;
    else if (probed.failed.empty())
      probed.failed = state ? "status " + std::to_string(state->status) : httplib::to_string(state.error());
    probed.worst = std::max(probed.worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return probed;
}

TEST(WebHttp, SlowAndIdleConnectionsBeyondTheCapStarveNobody) {
  Served served;
  const Victim victim = MakeVictim(served);
  // One of each, watched alone: the server ends each within its bound (and some margin).
  const int idle = Connect(served.port);
  const int slow = Connect(served.port);
  const std::string start = "GET / HTTP/1.1\r\nHost: " + served.Host() + "\r\nX-Slow: ";
  send(slow, start.data(), start.size(), MSG_NOSIGNAL);
  const auto opened = Clock::now();
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    while (dripping && send(slow, "a", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_TRUE(ClosedWithin(idle, WEB_IDLE_MS + 3000)) << "an idle connection stays open";
  EXPECT_TRUE(ClosedWithin(slow, WEB_REQUEST_MS + 3000)) << "a byte every 100 ms holds a connection";
  const double held = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
  EXPECT_LT(held, WEB_REQUEST_MS + 3000);
  dripping = false;
  drip.join();
  close(idle);
  close(slow);

  // Then more of both than the server keeps open: a probe is still answered, quickly.
  {
    Attack slowAttack(served.port, WEB_CONNECTIONS_MAX, true);
    Attack idleAttack(served.port, WEB_CONNECTIONS_MAX, false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Probed probed = Probe(served.port, victim.id, 50);
    EXPECT_EQ(probed.answered, 50) << probed.failed;
    EXPECT_LT(probed.worst, 2000) << "a state request waited behind the attack";
    EXPECT_GT(slowAttack.reopened + idleAttack.reopened, 0) << "no connection was closed to make room";
  }
  ExpectUnchanged(served, victim, "slow and idle connections");
}

TEST(WebHttp, APortInUseIsRefusedNotShared) {
  Served served;
  WebServer other;
  WebHttp second(other, nullptr);
  std::string why;
  EXPECT_FALSE(second.Listen("127.0.0.1", served.port, why));
  EXPECT_EQ(why, "Address already in use");
  // Nor a port that another program holds with SO_REUSEPORT, as cpp-httplib's own listener does.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  WebHttp third(other, nullptr);
  EXPECT_FALSE(third.Listen("127.0.0.1", ntohs(address.sin_port), why));
  EXPECT_EQ(why, "Address already in use");
  close(fd);
  EXPECT_FALSE(WebHttp(other, nullptr).Listen("no-such-host.invalid", 0, why));
  EXPECT_FALSE(why.empty());
}

// Many clients playing engine against engine at the strongest level: their
// engine requests are answered at once, and a probe's state requests are
// answered throughout (the figures: scripts/web-load.py).
TEST(WebHttp, StateRequestsAreAnsweredWhileManyClientsThinkAtTheStrongestLevel) {
  Served served;
  const Victim victim = MakeVictim(served);
  constexpr int kClients = 8, kMoves = 3;
  std::atomic<int> moves{0}, slowAnswers{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", served.port);
      client.set_read_timeout(60);
      const auto made = client.Post("/api/new", json{{"side", "none"}, {"level", kWebLevels.size()}}.dump(),
                                    "application/json");
      if (!made || made->status != 201) return;
      const std::string game = json::parse(made->body)["game"];
      for (int m = 0; m < kMoves; ++m) {
        const auto start = Clock::now();
        const auto queued = client.Post("/api/engine", json{{"game", game}}.dump(), "application/json");
        if (!queued || queued->status != 202) return;
        slowAnswers += Clock::now() - start > std::chrono::seconds(2);
        for (int wait = 0; wait < 6000; ++wait) {
          const auto state = client.Get("/api/state?game=" + game);
          if (!state || state->status != 200) return;
          if (!json::parse(state->body)["busy"]) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ++moves;
      }
    });
  const Probed probed = Probe(served.port, victim.id, 100);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(moves, kClients * kMoves);
  EXPECT_EQ(slowAnswers, 0) << "an engine request waited for the engine";
  EXPECT_EQ(probed.answered, 100) << probed.failed;
  EXPECT_LT(probed.worst, 2000) << "a state request waited for the engine";
  ExpectUnchanged(served, victim, "the load");
}

}  // namespace
