// The threads kept for shared-out jobs: every worker of a run runs exactly
// once and its work is done when Run returns, however many workers a run asks
// for, run after run (some soon after the last, some after the threads slept).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "work_threads.h"

TEST(WorkThreads, EachWorkerRunsOnceAndIsDoneWhenRunReturns) {
  WorkThreads threads(3);
  ASSERT_EQ(threads.Threads(), 3);
  for (int run = 0; run < 300; ++run) {
    const int workers = 1 + run % 5;  // 5: more than there are, so four run
    std::vector<int> calls(5, 0);
    std::atomic<int> total{0};
    threads.Run(workers, [&](int worker) {
      ++calls[static_cast<size_t>(worker)];  // each worker its own slot: no race
      total += worker;
    });
    const int ran = std::min(workers, 4);
    for (int w = 0; w < 5; ++w) EXPECT_EQ(calls[static_cast<size_t>(w)], w < ran ? 1 : 0) << run;
    EXPECT_EQ(total.load(), ran * (ran - 1) / 2);
    if (run % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the threads sleep
  }
}
