/*
 * Shares one job between the calling thread and a fixed set of helpers. Run publishes the job
 * under the mutex and raises the generation count; each Serve loop notices the change and copies
 * the job, and the last helper to finish releases the caller. Both sides spin briefly before they
 * sleep on a condition variable.
 */
#include "work_threads.h"

#include <algorithm>
#include <chrono>

namespace {
// How long a thread spins for the next job, or the caller for the threads to finish.
constexpr auto kSpin = std::chrono::microseconds(300);

template <typename Done>
bool SpinFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (done()) return true;
    // The clock is read on every 64th turn only, so the other turns cost just the check.
    if ((i & 63) == 63) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
  }
}
}  // namespace

WorkThreads::WorkThreads(int threads) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Serve(i); });
}

WorkThreads::~WorkThreads() {
  {
    std::lock_guard hold(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkThreads::Run(int workers, const std::function<void(int)>& job) {
  const int helpers = std::min(workers - 1, Threads());
  if (helpers <= 0) return job(0);
  {
    std::lock_guard hold(mutex_);
    job_ = &job;
    wanted_ = helpers;
    running_.store(helpers);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  job(0);
  if (!SpinFor([this] { return running_.load(std::memory_order_acquire) == 0; })) {
    std::unique_lock hold(mutex_);
    done_.wait(hold, [this] { return running_.load() == 0; });
  }
}

void WorkThreads::Serve(int index) {
  unsigned seen = 0;
  for (;;) {
    auto ready = [&] { return quit_.load() || generation_.load(std::memory_order_acquire) != seen; };
    if (!SpinFor(ready)) {
      std::unique_lock hold(mutex_);
      wake_.wait(hold, ready);
    }
    if (quit_) return;
    const std::function<void(int)>* job = nullptr;
    int wanted = 0;
    {
      std::lock_guard hold(mutex_);
      seen = generation_.load();
      job = job_;
      wanted = wanted_;
    }
    // Helpers beyond the wanted count are not in running_ and must not decrement it: Run(3, job)
    // wants 2, so index 2 goes back to waiting.
    if (index >= wanted) continue;
    (*job)(index + 1);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Holding the mutex keeps this notify from falling between the caller's check of running_
      // and its sleep, where it would be lost.
      std::lock_guard hold(mutex_);
      done_.notify_one();
    }
  }
}
