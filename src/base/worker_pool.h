// One pool of worker threads for the short jobs a build runs side by side:
// the writer's coding of the soundtrack's blocks, the loader's reading of a
// large clip in ranges, the clips loaded ahead of the mix, and the clearing
// of a large image.
//
// Ownership, in three rules:
// - Who may submit: any thread, a task of the pool included. A task may
//   submit further tasks and wait for them.
// - How long a task may hold a reference: until its Task handle's wait()
//   has returned. Whoever submits keeps every object the task uses alive
//   until then; the handle's destructor waits, so a handle that goes out of
//   scope never leaves a task running on freed data.
// - How a failure reaches the caller: a task reports its result through
//   what it captured (read it after wait()); an exception it throws is kept
//   and thrown again by wait(), on the waiting thread.
//
// wait() runs the task on the waiting thread when no worker has started it
// yet, so waiting never depends on a free worker: a task that waits for its
// own tasks cannot deadlock the pool, and a pool without threads (none
// could be started) still runs everything, on the waiters. A task must not
// wait for anything but its own tasks and finite work: a wait on progress
// made elsewhere (the mix a writer follows, a disk sync) belongs on a
// thread of its own, not in the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova {

class WorkerPool {
  struct TaskState;

 public:
  // The handle of one submitted task. Move-only; an empty handle (default
  // built, moved from, or waited for) waits for nothing.
  class Task {
   public:
    Task() = default;
    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept {
      if (this != &other) {
        finish();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { finish(); }

    // Returns once the task has run: here, when no worker had started it.
    // Throws what the task threw. The handle is empty afterwards.
    void wait();
    // Drops the task when no thread has started it (it never runs);
    // otherwise waits for it as wait() does, without its exception. The
    // handle is empty afterwards.
    void cancel() noexcept;
    // Runs the task here when no thread has started it: true then (the
    // handle is empty afterwards); false, without waiting, when a worker
    // has it or the handle is empty.
    bool runIfQueued();
    bool valid() const { return state_ != nullptr; }

   private:
    friend class WorkerPool;
    explicit Task(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
    void finish() noexcept;  // wait() without the exception

    std::shared_ptr<TaskState> state_;
  };

  // A pool of `workers` threads (as many as the system gives; 0 is valid).
  explicit WorkerPool(std::size_t workers);
  // Lets every queued task run, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process's pool: one worker per processor the process may run on,
  // started when first asked for. (With glibc, a program that links the
  // pool has one malloc arena: see worker_pool.cpp.)
  static WorkerPool& shared();

  // Queues `work`. The handle must be waited for (or dropped, which waits)
  // before anything `work` refers to ends.
  Task submit(std::function<void()> work);

  std::size_t workers() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<TaskState>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Calls work(k) for k = 0 .. n - 1, `perTask` indices to a task of `pool`
// (in order within a task), and returns once every call has returned
// (a task no worker has begun runs on the calling thread).
template <typename Work>
void forEachOnPool(WorkerPool& pool, std::size_t n, std::size_t perTask, Work work) {
  perTask = perTask == 0 ? 1 : perTask;
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(n / perTask + 1);
  for (std::size_t at = 0; at < n; at += perTask) {
    const std::size_t end = n - at < perTask ? n : at + perTask;
    tasks.push_back(pool.submit([&work, at, end] {
      for (std::size_t k = at; k < end; ++k) work(k);
    }));
  }
  for (WorkerPool::Task& task : tasks) task.wait();
}

}  // namespace kestrova
