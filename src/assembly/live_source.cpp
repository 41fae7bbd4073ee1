/*
 * Passes 16-bit blocks from a rendering thread to a consumer through a bounded queue, under one
 * mutex and one condition variable. The renderer waits while the queue is full and reports its end
 * once; the consumer copies samples out or takes a block at a time, which wakes the renderer.
 * Blocks still queued when the rendering ends are delivered first.
 */
#include "assembly/live_source.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "resources/strings.h"

namespace kestrova {

LiveSource::LiveSource(uint32_t rate, unsigned channels, uint64_t length, std::size_t blocksAhead)
    : rate_(rate),
      channels_(std::max(1u, channels)),
      length_(length),
      blocksAhead_(std::max<std::size_t>(1, blocksAhead)) {
  // rendered() stores only a failure, so finished() relies on success being the starting value.
  failure_.ok = true;
}

LiveSource::~LiveSource() { end(); }

void LiveSource::begin() {
  try {
    thread_ = std::thread([this] { render(); });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_.ok = false;
    failure_.messageId = IDS_NO_MEMORY;  // no thread to render on
    // Lets nextBlock() return false at once instead of waiting for a block that never comes.
    rendered_ = true;
  }
}

void LiveSource::end() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The derived destructor must get here first, while render() can still use its members; the base
  // destructor's call then finds no thread to join.
  if (thread_.joinable()) thread_.join();
}

bool LiveSource::hand(std::vector<int16_t> samples) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || blocks_.size() < blocksAhead_; });
  if (stop_) return false;
  if (!samples.empty()) blocks_.push_back(std::move(samples));
  changed_.notify_all();
  return true;
}

void LiveSource::rendered(const BuildOutcome& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure.ok) failure_ = failure;
  rendered_ = true;
  changed_.notify_all();
}

std::size_t LiveSource::pull(int16_t* out, std::size_t n) {
  // Keeps frames whole: with two channels, a request for 7 samples becomes 6.
  n -= n % channels_;
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t given = 0;
  while (given < n && !blocks_.empty()) {
    const std::vector<int16_t>& front = blocks_.front();
    const std::size_t take = std::min(n - given, front.size() - takenOfFront_);
    std::memcpy(out + given, front.data() + takenOfFront_, take * sizeof(int16_t));
    given += take;
    takenOfFront_ += take;
    if (takenOfFront_ == front.size()) {
      blocks_.pop_front();
      takenOfFront_ = 0;
    }
  }
  taken_ += given / channels_;
  if (given) changed_.notify_all();
  return given;
}

bool LiveSource::nextBlock(std::vector<int16_t>& block) {
  block.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !blocks_.empty() || rendered_; });
  if (blocks_.empty()) return false;
  // Only what pull() left of the front block is given.
  block.assign(blocks_.front().begin() + static_cast<std::ptrdiff_t>(takenOfFront_), blocks_.front().end());
  blocks_.pop_front();
  takenOfFront_ = 0;
  taken_ += block.size() / channels_;
  changed_.notify_all();
  return true;
}

uint64_t LiveSource::position() {
  uint64_t taken = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = taken_;
  }
  return std::min(sampleAt(taken), length_);
}

bool LiveSource::finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a failure this stays false even once the queue is empty.
  return rendered_ && blocks_.empty() && failure_.ok;
}

BuildOutcome LiveSource::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace kestrova
