// Threads kept for jobs shared out beside the calling thread. Move values come
// depth after depth a few hundred microseconds apart: a thread waits for the
// next job spinning a little before it sleeps, since waking a sleeping thread
// takes about as long as a small job.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkThreads {
 public:
  explicit WorkThreads(int threads);  // threads beside the caller
  ~WorkThreads();
  WorkThreads(const WorkThreads&) = delete;
  WorkThreads& operator=(const WorkThreads&) = delete;

  int Threads() const { return static_cast<int>(threads_.size()); }
  // Runs job(0) on the calling thread and job(1) .. job(workers - 1) on as
  // many of the threads (workers at most Threads() + 1); returns when every
  // one has returned.
  void Run(int workers, const std::function<void(int worker)>& job);

 private:
  void Serve(int index);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int wanted_ = 0;                // threads the current job wants
  std::atomic<int> running_{0};   // of them, those not finished
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
};
