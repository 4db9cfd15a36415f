// The NBoard engine's bounded queue of command lines between the thread that
// reads them and the one that answers them, with the stop flags a running
// hint or go polls: a flag is up while a line that supersedes that think waits
// in the queue (or waits for room in it), so a stop comes at once and a think
// that starts behind its own successor ends at once too.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// What a command stops when it arrives while the engine thinks.
enum class NboardStop {
  None,  // waits its turn
  Hint,  // a running hint
  All,   // a running hint or go
  Quit,  // as All, and nothing after it is read
};

class NboardQueue {
 public:
  explicit NboardQueue(size_t capacity) : capacity_(capacity) {}

  // Raises the flags the line's stop asks for, then waits for room.
  void Push(std::string line, NboardStop stop);
  // No more lines come.
  void Finish();
  // The next line, waiting for one; none once finished and empty.
  std::optional<std::string> Pop();

  const std::atomic<bool>& StopHint() const { return stopHint_; }
  const std::atomic<bool>& StopGo() const { return stopGo_; }

 private:
  struct Entry {
    std::string line;
    NboardStop stop;
  };
  void Count(NboardStop stop, int step);

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Entry> lines_;
  bool finished_ = false;
  int hintStops_ = 0, allStops_ = 0;  // lines waiting that stop a hint only, or both
  std::atomic<bool> stopHint_{false}, stopGo_{false};
};
