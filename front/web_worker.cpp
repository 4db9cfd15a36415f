#include "web_worker.h"

#include <utility>

WebWorker::WebWorker() : thread_([this] { Loop(); }) {}

WebWorker::~WebWorker() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WebWorker::Run(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  std::future<void> done = task.get_future();
  {
    std::lock_guard hold(lock_);
    jobs_.push_back(std::move(task));
  }
  wake_.notify_one();
  done.get();
}

void WebWorker::Loop() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      task = std::move(jobs_.front());
      jobs_.pop_front();
    }
    task();
  }
}
