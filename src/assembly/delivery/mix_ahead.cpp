/*
 * Renders blocks on one thread into a bounded queue, from which next() takes them in order.
 * Emptied buffers travel back through spare_ to be filled again. The thread ends when a render
 * gives no frames or the destructor sets stop_.
 */
#include "assembly/delivery/mix_ahead.h"

#include <system_error>

namespace kestrova {

MixAhead::MixAhead(DeliveryMix& mix, unsigned channels, std::size_t blockFrames)
    : mix_(mix), channels_(channels), blockFrames_(blockFrames) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: next() mixes each block itself.
  }
}

MixAhead::~MixAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool MixAhead::produce(Block& block) {
  block.frames.resize(blockFrames_ * channels_);
  const std::size_t n = mix_.render(block.frames.data(), blockFrames_);
  block.frames.resize(n * channels_);
  // Read right after the render, on the same thread, because by the time the caller takes this
  // block the mix may be several blocks further on.
  block.window = mix_.currentWindow();
  return n > 0;
}

void MixAhead::run() {
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
      if (stop_) return;
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // Mixed without the lock, so next() can take finished blocks meanwhile.
    const bool more = produce(block);
    std::lock_guard<std::mutex> lock(mutex_);
    if (more) ready_.push_back(std::move(block));
    if (!more) done_ = true;
    changed_.notify_all();
    if (!more) return;
  }
}

const std::vector<float>& MixAhead::next(int& window) {
  if (!thread_.joinable()) {
    produce(taken_);
    window = taken_.window;
    return taken_.frames;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The caller's previous block is recycled here, so the reference next() returned holds only
  // until the following call.
  if (!taken_.frames.empty() || taken_.frames.capacity() > 0) spare_.push_back(std::move(taken_));
  taken_ = Block();
  // Blocks still queued are handed out before done_ counts; after them each call gives an empty
  // block.
  changed_.wait(lock, [&] { return !ready_.empty() || done_; });
  if (!ready_.empty()) {
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
  }
  window = taken_.window;
  return taken_.frames;
}

}  // namespace kestrova
