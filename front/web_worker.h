// The engine's one thread: the solver's state is process-wide, so every think
// of every game runs here, one at a time, while the request threads go on
// answering.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class WebWorker {
 public:
  WebWorker();
  ~WebWorker();
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;
  // Runs the job on the engine thread after those queued before it, and
  // returns when it is done.
  void Run(std::function<void()> job);

 private:
  void Loop();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};
