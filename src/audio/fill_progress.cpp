// The hand-over between the filler of an image and its writer.
#include "audio/write_while_filled.h"

namespace kestrova {

// Passes frame counts between threads under one mutex: markReusable() raises the count
// waitUntilReusable() waits for, and advance() the one waitFor() waits for. A smaller or equal
// count is ignored, so neither goes back.
void FillProgress::markReusable(uint64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames <= reusableFrames_) return;
  reusableFrames_ = frames;
  reusable_.notify_all();
}

uint64_t FillProgress::waitUntilReusable(uint64_t frames) {
  std::unique_lock<std::mutex> lock(mutex_);
  reusable_.wait(lock, [&] { return reusableFrames_ >= frames; });
  return reusableFrames_;
}

void FillProgress::advance(uint64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames <= final_) return;
  final_ = frames;
  changed_.notify_all();
}

void FillProgress::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  all_ = true;
  changed_.notify_all();
}

void FillProgress::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

uint64_t FillProgress::finalFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After finish() any count is reached, whatever final_ says.
  return all_ ? UINT64_MAX : final_;
}

bool FillProgress::waitFor(uint64_t frames) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return abandoned_ || all_ || final_ >= frames; });
  // Abandoning wins even when the frames asked for are already final.
  return !abandoned_;
}

}  // namespace kestrova
