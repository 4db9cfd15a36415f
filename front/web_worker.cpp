/*
 * Posted jobs pass through one locked queue to a fixed set of threads, which take them in posting
 * order.
 */
#include "web_worker.h"

#include <utility>

WebWorker::WebWorker(size_t threads, size_t jobsMax) : jobsMax_(jobsMax) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

WebWorker::~WebWorker() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WebWorker::Post(std::function<void()> job) {
  {
    std::lock_guard hold(lock_);
    // Running jobs count too: at a limit of 32, one running and 31 waiting refuse the next.
    if (stopping_ || jobs_.size() + running_ >= jobsMax_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WebWorker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    // The lock is released by now, so Post need not wait for a long job.
    job();
    std::lock_guard hold(lock_);
    --running_;
  }
}
