// The engine's threads: every think of every game runs on one of them while
// the request threads go on answering. One thread today, since the solver's
// state is process-wide; the count is the one setting to raise once engines
// can run side by side.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Engine threads: one, because the endgame solver's board and tables are process-wide.
inline constexpr size_t WEB_ENGINE_THREADS = 1;
// Thinks waiting or running at once, over every game.
inline constexpr size_t WEB_THINKS_MAX = 32;

class WebWorker {
 public:
  explicit WebWorker(size_t threads = WEB_ENGINE_THREADS, size_t jobsMax = WEB_THINKS_MAX);
  // Drops the jobs not started and waits for those running.
  ~WebWorker();
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;
  // Queues the job after those before it; false (and nothing queued) when
  // jobsMax jobs already wait or run.
  bool Post(std::function<void()> job);

 private:
  void Loop();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t jobsMax_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
