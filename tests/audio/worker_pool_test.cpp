#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/worker_pool.h"

namespace kestrova {
namespace {

TEST(WorkerPool, EveryTaskRunsOnceWhateverTheWorkers) {
  for (std::size_t workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    WorkerPool pool(workers);
    EXPECT_EQ(pool.workers(), workers);
    std::vector<int> runs(200, 0);
    std::vector<WorkerPool::Task> tasks;
    for (std::size_t i = 0; i < runs.size(); ++i) tasks.push_back(pool.submit([&runs, i] { ++runs[i]; }));
    for (WorkerPool::Task& task : tasks) task.wait();
    EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));
  }
}

// forEachOnPool: every index once, done on return, whatever the workers and
// however the count divides into tasks (a count of 0, a share of 0 taken
// as 1, a last task short).
TEST(WorkerPool, ForEachOnPoolCallsEveryIndexOnce) {
  struct Case {
    std::size_t workers, n, perTask;
  };
  for (const Case c : {Case{0, 0, 4}, Case{0, 7, 0}, Case{1, 65, 64}, Case{3, 64, 64}, Case{4, 1000, 7}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.n) + " by " + std::to_string(c.perTask));
    WorkerPool pool(c.workers);
    std::vector<std::atomic<int>> runs(c.n);
    forEachOnPool(pool, c.n, c.perTask, [&runs](std::size_t k) { runs[k].fetch_add(1); });
    for (std::size_t k = 0; k < c.n; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
  }
}

// A task that waits for tasks of its own, on a pool whose one worker it
// holds: the waits run them, nothing deadlocks.
TEST(WorkerPool, ATaskWaitsForItsOwnTasksOnAFullPool) {
  WorkerPool pool(1);
  std::atomic<int> inner{0};
  WorkerPool::Task outer = pool.submit([&] {
    std::vector<WorkerPool::Task> mine;
    for (int i = 0; i < 8; ++i) mine.push_back(pool.submit([&] { ++inner; }));
    for (WorkerPool::Task& task : mine) task.wait();
  });
  outer.wait();
  EXPECT_EQ(inner.load(), 8);
}

TEST(WorkerPool, FailuresReachTheWaiterAndCancelledTasksNeverRun) {
  WorkerPool pool(0);  // nothing starts before it is waited for
  WorkerPool::Task failing = pool.submit([] { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.wait(), std::runtime_error);
  EXPECT_FALSE(failing.valid());

  bool ran = false;
  WorkerPool::Task dropped = pool.submit([&] { ran = true; });
  dropped.cancel();
  EXPECT_FALSE(ran);
  {
    WorkerPool::Task scoped = pool.submit([&] { ran = true; });
  }  // a handle that ends waits: the task has run
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, CancelWaitsForATaskAlreadyRunning) {
  WorkerPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  WorkerPool::Task task = pool.submit([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  });
  while (!started) std::this_thread::yield();
  task.cancel();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kestrova
