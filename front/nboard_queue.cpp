/*
 * Hands command lines in order from a reading thread to an answering one, changing lines, counts
 * and flags under one mutex; the atomic flags can be polled without it.
 */
#include "nboard_queue.h"

#include <utility>

void NboardQueue::Count(NboardStop stop, int step) {
  if (stop == NboardStop::Hint) hintStops_ += step;
  if (stop == NboardStop::All || stop == NboardStop::Quit) allStops_ += step;
  stopGo_.store(allStops_ > 0);
  stopHint_.store(allStops_ > 0 || hintStops_ > 0);
}

void NboardQueue::Push(std::string line, NboardStop stop) {
  std::unique_lock lock(mutex_);
  // Counted before the wait for room: the think ahead stops while the queue is full too.
  Count(stop, 1);
  room_.wait(lock, [&] { return lines_.size() < capacity_; });
  lines_.push_back({std::move(line), stop});
  ready_.notify_one();
}

void NboardQueue::Finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
  ready_.notify_one();
}

std::optional<std::string> NboardQueue::Pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !lines_.empty() || finished_; });
  // Empty here means finished: lines pushed before Finish are still handed out first.
  if (lines_.empty()) return std::nullopt;
  Entry entry = std::move(lines_.front());
  lines_.pop_front();
  // Lowered as the line leaves, so it does not stop the think it starts itself; with two All lines
  // waiting, allStops_ drops from 2 to 1 and both flags stay up.
  Count(entry.stop, -1);
  room_.notify_one();
  return std::move(entry.line);
}
