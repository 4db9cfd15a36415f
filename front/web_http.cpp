#include "web_http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// Requests answered on one connection before it is closed.
constexpr int kRequestsPerConnection = 100;
// A connection's first moments of waiting or reading, in which it is not closed to make room.
constexpr std::chrono::milliseconds kGrace{50};

int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Whether the socket is ready before the deadline; never once it has passed, so
// a byte now and then cannot stretch a request beyond its time.
bool Wait(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (Clock::now() >= deadline) return false;
    pollfd one{fd, events, 0};
    const int ready = poll(&one, 1, MsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
    port = ntohs(six.sin6_port);
  } else {
    const auto& four = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &four.sin_addr, text, sizeof text);
    port = ntohs(four.sin_port);
  }
  ip = text;
}

// What a connection does now; only one that waits or reads may be closed to make room.
enum class Phase { kIdle, kReading, kWriting };

// One connection's socket as cpp-httplib reads and writes it: reads buffered,
// within the request's deadline and byte budget; writes whole, within the
// answer's deadline. A read or write past either returns -1, which ends the
// request and the connection.
class Connection final : public httplib::Stream {
 public:
  // Not closable to make room until its thread has begun to wait for a request.
  explicit Connection(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }

  // Waits for the first byte of the next request; false when none came in time.
  bool AwaitRequest() {
    if (since_.load() == 0) Enter(Phase::kIdle);
    return begin_ < end_ || Wait(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(WEB_IDLE_MS));
  }
  void StartRequest() {
    readBy_ = Clock::now() + std::chrono::milliseconds(WEB_REQUEST_MS);
    writeBy_ = readBy_ + std::chrono::milliseconds(WEB_REQUEST_MS);  // until the first write sets it
    budget_ = WEB_REQUEST_BYTES_MAX;
    Enter(Phase::kReading);
  }
  // Between requests, after one answered.
  void Idle() {
    answered_.store(true);
    Enter(Phase::kIdle);
  }
  // Whether it may be closed to make room: not while it writes an answer, nor
  // in its first moments of waiting or reading (a client's request is in by
  // then, however busy the machine, so a flood of new connections cannot push
  // it out before it is read). The first to go is one that has never had an
  // answer (a client that has had one is most likely a page coming back),
  // then the one waiting or reading since longest.
  bool Closable(std::pair<bool, Clock::rep>& order) const {
    const Clock::rep since = since_.load();
    if (since == 0 || phase_.load() == Phase::kWriting) return false;
    if (Clock::now().time_since_epoch().count() - since < Clock::duration(kGrace).count()) return false;
    order = {answered_.load(), since};
    return true;
  }

  bool is_readable() const override { return begin_ < end_ || Wait(fd_, POLLIN, readBy_); }
  bool is_writable() const override { return Wait(fd_, POLLOUT, writeBy_); }

  ssize_t read(char* out, size_t size) override {
    if (begin_ == end_) {
      if (budget_ == 0 || !Wait(fd_, POLLIN, readBy_)) return -1;
      const ssize_t got = recv(fd_, buffer_.data(), std::min(buffer_.size(), budget_), 0);
      if (got <= 0) return -1;
      budget_ -= static_cast<size_t>(got);
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* data, size_t size) override {
    if (phase_.load() != Phase::kWriting) {
      writeBy_ = Clock::now() + std::chrono::milliseconds(WEB_REQUEST_MS);
      Enter(Phase::kWriting);
    }
    size_t sent = 0;
    while (sent < size) {
      const ssize_t wrote = send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
      if (wrote > 0)
        sent += static_cast<size_t>(wrote);
      else if (wrote < 0 && errno == EINTR)
        continue;
      else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Wait(fd_, POLLOUT, writeBy_))
        continue;
      else
        return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  void Enter(Phase phase) {
    since_.store(Clock::now().time_since_epoch().count());
    phase_.store(phase);
  }

  const int fd_;
  std::array<char, 4096> buffer_;
  size_t begin_ = 0, end_ = 0;  // the bytes read and not yet taken
  size_t budget_ = 0;           // bytes the request may still send
  Clock::time_point readBy_{}, writeBy_{};
  std::atomic<Phase> phase_{Phase::kIdle};
  std::atomic<Clock::rep> since_{0};
  std::atomic<bool> answered_{false};
};

// cpp-httplib's parser and router, reached through its entry for one request on a stream.
struct Router : httplib::Server {
  using httplib::Server::process_request;
};

// The reason of an error cpp-httplib answers before any route.
const char* Reason(int status) {
  switch (status) {
    case 400: return "the request is malformed";
    case 404: return "no such route";
    case 405: return "method not allowed";
    case 413: return "the body is too large";
    case 414: return "the request line is too long";
    case 416: return "the range is refused";
    default: return "the request failed";
  }
}

// Set when cpp-httplib answered an error of its own: the request may not have
// been read to its end, so the connection closes after the answer.
thread_local bool tMalformed = false;

// Range requests are answered whole, and a POST without a length has an empty body.
void Prepare(httplib::Request& request) {
  request.ranges.clear();
  const auto range = request.headers.find("Range");
  if (range != request.headers.end()) request.headers.erase(range);
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
    request.set_header("Content-Length", "0");
}

}  // namespace

struct WebHttp::State {
  struct Slot {
    std::unique_ptr<Connection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
    bool closing = false;  // shut down to make room, its thread on its way out
  };

  WebServer& server;
  FILE* log;
  Router router;
  int listening = -1;
  int port = 0;
  bool loopback = false;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::list<Slot> slots;  // only the serving thread touches the list

  State(WebServer& s, FILE* l) : server(s), log(l) {}

  void Answer(const httplib::Request& request, httplib::Response& response) {
    WebRequest web{request.method,
                   request.path,
                   {},
                   request.body,
                   request.get_header_value("Host"),
                   std::nullopt,
                   request.get_header_value("Content-Type")};
    if (request.has_header("Origin")) web.origin = request.get_header_value("Origin");
    for (const auto& [key, value] : request.params) web.query.emplace(key, value);
    const WebAnswer answer = WebHandle(server, web);
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
    const bool page = answer.type.starts_with("text/html");
    response.set_header("Content-Security-Policy", page ? WebPagePolicy() : std::string(WEB_DATA_POLICY));
  }

  void Configure() {
    router.set_payload_max_length(WEB_BODY_MAX);
    router.set_keep_alive_max_count(kRequestsPerConnection);
    router.set_keep_alive_timeout(WEB_IDLE_MS / 1000);
    router.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}});
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
    };
    router.Get(".*", handle);
    router.Post(".*", handle);
    router.Put(".*", handle);
    router.Delete(".*", handle);
    router.Patch(".*", handle);
    router.Options(".*", handle);
    // The errors cpp-httplib answers itself are JSON like every other.
    router.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
          if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          tMalformed = true;
          response.set_content(nlohmann::json{{"error", Reason(response.status)}}.dump(), "application/json");
          if (!response.has_header("Content-Security-Policy"))
            response.set_header("Content-Security-Policy", std::string(WEB_DATA_POLICY));
          return httplib::Server::HandlerResponse::Handled;
        }));
    router.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
      response.status = 500;
      response.set_content(nlohmann::json{{"error", "the server failed"}}.dump(), "application/json");
    });
    if (log != nullptr)
      router.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(log, "%s %s %d\n", request.method.empty() ? "-" : request.method.c_str(),
                     request.path.empty() ? "-" : request.path.c_str(), response.status);
        std::fflush(log);
      });
  }

  // One connection's requests, until it closes, errs, waits too long or the server stops.
  void Run(Slot& slot) {
    Connection& connection = *slot.connection;
    for (int served = 1; !stopping.load(); ++served) {
      if (!connection.AwaitRequest() || stopping.load()) break;
      connection.StartRequest();
      bool closed = false;
      const bool last = served >= kRequestsPerConnection;
      tMalformed = false;
      if (!router.process_request(connection, last, closed, Prepare) || closed || last || tMalformed) break;
      connection.Idle();
    }
    // The peer sees the end at once; the socket is closed when the thread is joined.
    shutdown(connection.Fd(), SHUT_RDWR);
    slot.done.store(true);
  }

  void Reap() {
    for (auto it = slots.begin(); it != slots.end();) {
      if (!it->done.load()) {
        ++it;
        continue;
      }
      it->thread.join();
      close(it->connection->Fd());
      it = slots.erase(it);
    }
  }

  // Room for one more connection: at the cap one that waits or reads is shut
  // down (see Closable). False when none may be: the next connection then
  // waits in the listening queue, first come first served, not refused.
  bool MakeRoom() {
    size_t open = 0;
    Slot* oldest = nullptr;
    std::pair<bool, Clock::rep> oldestOrder;
    for (Slot& slot : slots) {
      if (slot.closing || slot.done.load()) continue;
      ++open;
      std::pair<bool, Clock::rep> order;
      if (slot.connection->Closable(order) && (oldest == nullptr || order < oldestOrder)) {
        oldest = &slot;
        oldestOrder = order;
      }
    }
    if (open < WEB_CONNECTIONS_MAX) return true;
    if (oldest == nullptr) return false;
    oldest->closing = true;
    shutdown(oldest->connection->Fd(), SHUT_RDWR);
    return true;
  }

  void Accept() {
    const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int yes = 1;
    // An answer is written in pieces: without this each waits for the client's delayed ACK.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Slot& slot = slots.emplace_back();
    slot.connection = std::make_unique<Connection>(fd);
    try {
      slot.thread = std::thread([this, &slot] { Run(slot); });
    } catch (const std::system_error&) {
      close(fd);
      slots.pop_back();
    }
  }
};

WebHttp::WebHttp(WebServer& server, FILE* log) : state_(std::make_unique<State>(server, log)) {
  state_->Configure();
  if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) state_->wake[0] = state_->wake[1] = -1;
}

WebHttp::~WebHttp() {
  for (const int fd : {state_->listening, state_->wake[0], state_->wake[1]})
    if (fd >= 0) close(fd);
}

bool WebHttp::Listen(const std::string& host, int port, std::string& why) {
  State& st = *state_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
    why = gai_strerror(error);
    return false;
  }
  why = "no address";
  for (const addrinfo* at = found; at != nullptr && st.listening < 0; at = at->ai_next) {
    // Non-blocking: an accept finds the queue empty when the client has gone meanwhile.
    const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    // Reuse of a port left in TIME_WAIT only: never SO_REUSEPORT, which would
    // let two servers share the port and split its requests between them.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, WEB_LISTEN_QUEUE) == 0) {
      st.listening = fd;
    } else {
      why = std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (st.listening < 0 || st.wake[0] < 0) return false;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(st.listening, reinterpret_cast<sockaddr*>(&bound), &length);
  std::string ip;
  Address(bound, ip, st.port);
  bool any = false;
  if (bound.ss_family == AF_INET6) {
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(bound).sin6_addr;
    any = IN6_IS_ADDR_UNSPECIFIED(&six);
    st.loopback = IN6_IS_ADDR_LOOPBACK(&six);
  } else {
    const uint32_t four = ntohl(reinterpret_cast<const sockaddr_in&>(bound).sin_addr.s_addr);
    any = four == INADDR_ANY;
    st.loopback = (four >> 24) == 127;
  }
  std::lock_guard hold(st.server.lock);
  st.server.address = {host, st.port, any};
  return true;
}

int WebHttp::Port() const { return state_->port; }

bool WebHttp::Loopback() const { return state_->loopback; }

void WebHttp::Serve() {
  State& st = *state_;
  // Set while a connection waits for room: the listening socket is then not
  // watched, and room is looked for again shortly.
  bool waiting = false;
  while (!st.stopping.load() && st.listening >= 0) {
    st.Reap();
    if (waiting && st.MakeRoom()) {
      waiting = false;
      st.Accept();
    }
    std::array<pollfd, 2> ready{pollfd{st.wake[0], POLLIN, 0}, pollfd{st.listening, POLLIN, 0}};
    const int count = poll(ready.data(), waiting ? 1 : 2, waiting ? 10 : 1000);
    if (!waiting && count > 0 && (ready[1].revents & POLLIN) != 0 && !st.stopping.load()) {
      if (st.MakeRoom())
        st.Accept();
      else
        waiting = true;
    }
  }
  for (State::Slot& slot : st.slots) shutdown(slot.connection->Fd(), SHUT_RDWR);
  for (State::Slot& slot : st.slots) {
    slot.thread.join();
    close(slot.connection->Fd());
  }
  st.slots.clear();
}

void WebHttp::Stop() {
  state_->stopping.store(true);
  if (state_->wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t wrote = ::write(state_->wake[1], &byte, 1);
  }
}
