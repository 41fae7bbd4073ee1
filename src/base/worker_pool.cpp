#include "base/worker_pool.h"

#include <system_error>

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/cores.h"

namespace kestrova {

// A task's work and where it stands. Whoever moves it from Queued to
// Running (a worker, or the waiter) runs it; the others wait for Done.
struct WorkerPool::TaskState {
  enum class Stage { Queued, Running, Done };

  explicit TaskState(std::function<void()> w) : work(std::move(w)) {}

  // Claims the task for the calling thread: true when it was still queued.
  bool claim() {
    std::lock_guard<std::mutex> lock(mutex);
    if (stage != Stage::Queued) return false;
    stage = Stage::Running;
    return true;
  }

  void runClaimed() {
    std::exception_ptr caught;
    try {
      work();
    } catch (...) {
      caught = std::current_exception();
    }
    work = nullptr;  // what the work captured is released before Done
    std::lock_guard<std::mutex> lock(mutex);
    error = caught;
    stage = Stage::Done;
    done.notify_all();
  }

  std::mutex mutex;
  std::condition_variable done;
  Stage stage = Stage::Queued;
  std::function<void()> work;
  std::exception_ptr error;
};

void WorkerPool::Task::finish() noexcept {
  if (!state_) return;
  std::shared_ptr<TaskState> state = std::move(state_);
  if (state->claim()) {
    state->runClaimed();
    return;
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  state->done.wait(lock, [&] { return state->stage == TaskState::Stage::Done; });
}

void WorkerPool::Task::cancel() noexcept {
  if (!state_) return;
  if (!state_->claim()) {
    finish();
    return;
  }
  const std::shared_ptr<TaskState> state = std::move(state_);
  state->work = nullptr;  // claimed: no other thread touches it
  std::lock_guard<std::mutex> lock(state->mutex);
  state->stage = TaskState::Stage::Done;
  state->done.notify_all();
}

bool WorkerPool::Task::runIfQueued() {
  if (!state_ || !state_->claim()) return false;
  const std::shared_ptr<TaskState> state = std::move(state_);
  state->runClaimed();
  if (state->error) std::rethrow_exception(state->error);  // Done: no other thread touches it
  return true;
}

void WorkerPool::Task::wait() {
  if (!state_) return;
  std::shared_ptr<TaskState> state = state_;
  finish();
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->error) std::rethrow_exception(state->error);
}

WorkerPool::WorkerPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t t = 0; t < workers; ++t) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // as many workers as the system gives
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

namespace {

#if defined(__GLIBC__)
// One malloc arena for the process, set when the program starts, before
// any thread does its first allocation. Otherwise each worker that loads a
// clip gets an arena of its own, and a clip image the mix frees goes back
// to the arena of the worker that made it, where it stays: on a one-hour
// build that kept up to 10 MB more at the peak, and the build ran no
// faster.
const int kOneArena = mallopt(M_ARENA_MAX, 1);
#endif

// Set in a child process forked after the shared pool was made.
bool forkedChild = false;

}  // namespace

WorkerPool& WorkerPool::shared() {
  // Never deleted: the workers outlive every static destructor.
  static WorkerPool& pool = []() -> WorkerPool& {
    static WorkerPool* const made = new WorkerPool(usableCores());
    // A process forked from this one (the tests' children under a
    // file-size limit) has none of the workers, and its copies of the
    // queue's lock and condition may be in the state a worker left them
    // in: the fork waits for the lock, and the child queues nothing, its
    // waiters running its tasks.
    pthread_atfork([] { made->mutex_.lock(); }, [] { made->mutex_.unlock(); },
                   [] {
                     forkedChild = true;
                     made->mutex_.unlock();
                   });
    return *made;
  }();
  return pool;
}

WorkerPool::Task WorkerPool::submit(std::function<void()> work) {
  auto state = std::make_shared<TaskState>(std::move(work));
  if (!threads_.empty() && !forkedChild) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(state);
    queued_.notify_one();
  }
  return Task(std::move(state));
}

void WorkerPool::run() {
  for (;;) {
    std::shared_ptr<TaskState> state;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped, and nothing left
      state = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task its waiter has taken over is only dropped here.
    if (state->claim()) state->runClaimed();
  }
}

}  // namespace kestrova
