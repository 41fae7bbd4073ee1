#include "assembly/live_mix.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "assembly/mix_loop.h"
#include "base/byteio.h"
#include "resources/strings.h"

namespace kestrova {

LiveMix::LiveMix(SoundtrackPlan plan, uint64_t start)
    : plan_(std::move(plan)), start_(std::min(start, plan_.outputSamples)), position_(start_) {
  failure_.ok = true;
  try {
    thread_ = std::thread([this] { render(); });
  } catch (const std::system_error&) {
    failure_.ok = false;
    failure_.messageId = IDS_NO_MEMORY;  // no thread to render on
    rendered_ = true;
  }
}

LiveMix::~LiveMix() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LiveMix::render() {
  const uint64_t L = plan_.outputSamples;
  const std::vector<PlannedComment>& comments = plan_.comments;
  // The windows from the one holding the start on (every window at or
  // after the end when the start is there).
  std::size_t next = windowAt(plan_, start_);
  if (next >= comments.size()) {
    next = static_cast<std::size_t>(
        std::lower_bound(comments.begin(), comments.end(), start_,
                         [](const PlannedComment& w, uint64_t at) { return w.firstSample + w.samples <= at; }) -
        comments.begin());
  }
  HeldMixClips clips(plan_, L, next);
  BuildOutcome failure;
  bool ok = clips.startMusic(start_, failure);
  std::vector<uint8_t> bytes(2 * kBlockSamples);
  for (uint64_t g = start_; ok && g < L;) {
    const uint64_t b = std::min<uint64_t>(g + kBlockSamples, L);
    // Every window that starts before the block's end, and the music up to it.
    while (ok && next < comments.size() && comments[next].firstSample < b) ok = clips.takeWindow(next++, failure);
    while (ok && !clips.musicUsedUp() && clips.musicEnd() < b) ok = clips.takeMusicPart(failure);
    if (!ok) break;
    const std::size_t n = static_cast<std::size_t>(b - g);
    mixStretch(plan_, clips.clipsFor(g, b), g, b, bytes.data());
    std::vector<int16_t> block(n);
    for (std::size_t t = 0; t < n; ++t) block[t] = getI16(bytes.data() + 2 * t);
    if (!hand(std::move(block))) return;
    clips.releaseBefore(b);
    g = b;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ok) failure_ = failure;
  rendered_ = true;
  changed_.notify_all();
}

bool LiveMix::hand(std::vector<int16_t> samples) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || blocks_.size() < kBlocksAhead; });
  if (stop_) return false;
  blocks_.push_back(std::move(samples));
  changed_.notify_all();
  return true;
}

std::size_t LiveMix::pull(int16_t* out, std::size_t n) {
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
  position_ += given;
  if (given) changed_.notify_all();
  return given;
}

bool LiveMix::nextBlock(std::vector<int16_t>& block) {
  block.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !blocks_.empty() || rendered_; });
  if (blocks_.empty()) return false;
  block.assign(blocks_.front().begin() + static_cast<std::ptrdiff_t>(takenOfFront_), blocks_.front().end());
  blocks_.pop_front();
  takenOfFront_ = 0;
  position_ += block.size();
  changed_.notify_all();
  return true;
}

uint64_t LiveMix::position() {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

bool LiveMix::finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_ && blocks_.empty() && failure_.ok;
}

BuildOutcome LiveMix::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace kestrova
