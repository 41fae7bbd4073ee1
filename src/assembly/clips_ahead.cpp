#include "assembly/clips_ahead.h"

#include <algorithm>

namespace kestrova {

AudioResult loadForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  image.reset();
  const AudioResult result = loadClipForMix(folder, name, image, mode);
  if (result.ok() && image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile);
  return result;
}

bool lacksMemory(const AudioResult& load) {
  return load.kind == AudioFailure::NoMemory || load.kind == AudioFailure::TooLarge;
}

AudioResult loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image) {
  return loadForMix(folder, name, image, LoadMode::Average);
}

CommentsAhead::CommentsAhead(const std::string& folder, const std::vector<PlannedComment>& comments)
    : folder_(folder), comments_(comments), slots_(comments.size()) {
  for (std::size_t j = 0; j < comments_.size(); ++j) {
    // The loaded image: 16-bit mono at 22 050 Hz (or 8-bit, or at 11 025
    // Hz: smaller), as long as the probe says.
    slots_[j].bytes = comments_[j].hasClip() ? 2 * comments_[j].speechSamples() : 0;
  }
  startAhead();
}

CommentsAhead::~CommentsAhead() {
  for (Slot& slot : slots_) slot.task.cancel();
}

void CommentsAhead::startAhead() {
  while (started_ < comments_.size() && started_ < taken_ + kAheadClips) {
    Slot& slot = slots_[started_];
    // One load is always allowed, however large.
    if (started_ > taken_ && startedBytes_ + slot.bytes > kAheadBytes) break;
    if (comments_[started_].hasClip()) {
      const PlannedComment& comment = comments_[started_];
      slot.task = WorkerPool::shared().submit(
          [this, &slot, &comment] { slot.load = loadForMix(folder_, comment.name, slot.image, LoadMode::Left); });
      startedBytes_ += slot.bytes;
    }
    ++started_;
  }
}

AudioResult CommentsAhead::take(std::size_t j, WavImage& image) {
  Slot& slot = slots_[j];
  AudioResult load;
  if (j >= started_) {  // beyond the bounds: loaded now
    started_ = j + 1;
    if (comments_[j].hasClip()) load = loadForMix(folder_, comments_[j].name, image, LoadMode::Left);
  } else if (comments_[j].hasClip()) {
    slot.task.wait();
    image = std::move(slot.image);
    load = slot.load;
    startedBytes_ -= slot.bytes;
  }
  taken_ = j + 1;
  startAhead();
  return load;
}

}  // namespace kestrova
