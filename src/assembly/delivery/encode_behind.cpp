/*
 * Hands sample blocks from the caller to one coding thread through a queue guarded by mutex_.
 * write() copies the frames in, run() codes them in order with the lock released, and used buffers
 * return through spare_. A failed write sticks in failed_, which later calls report.
 */
#include "assembly/delivery/encode_behind.h"

#include <system_error>

namespace kestrova {

EncodeBehind::EncodeBehind(SoundEncoder& encoder, unsigned channels) : encoder_(encoder), channels_(channels) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: write() codes each block itself.
  }
}

EncodeBehind::~EncodeBehind() {
  drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EncodeBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, nothing left
    std::vector<float> block = std::move(queue_.front());
    queue_.pop_front();
    // Marks the block that has left the queue but is still being coded; without it drain() would
    // see an empty queue and return too early.
    busy_ = true;
    const bool skip = failed_;
    lock.unlock();
    // After a failure blocks are still taken off but not coded, so a caller waiting in write() or
    // drain() wakes.
    const bool ok = skip || encoder_.write(block.data(), block.size() / channels_);
    lock.lock();
    busy_ = false;
    if (!ok) failed_ = true;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

bool EncodeBehind::write(const float* frames, std::size_t n) {
  if (!thread_.joinable()) {
    if (!failed_ && !encoder_.write(frames, n)) failed_ = true;
    return !failed_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Eight blocks may wait while a ninth is being coded.
  changed_.wait(lock, [&] { return queue_.size() < kBehind; });
  if (failed_) return false;
  std::vector<float> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  block.assign(frames, frames + n * channels_);
  queue_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

bool EncodeBehind::drain() {
  if (!thread_.joinable()) return !failed_;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  return !failed_;
}

}  // namespace kestrova
