/*
 * Loads comment clips in a pool task ahead of the mix, which collects them in order through
 * take(). Both sides share the slots and counters under mutex_, which is released while a clip is
 * read. The loader ends when it reaches a bound, and each take() makes room and starts it again.
 */
#include "assembly/clips_ahead.h"

#include <algorithm>

namespace kestrova {

namespace {

template <typename Folder>
AudioResult loadIntoMix(Folder& folder, const std::string& name, WavImage& image, LoadMode mode) {
  image.reset();
  const AudioResult result = loadClipForMix(folder, name, image, mode);
  // A load that succeeds without giving an image counts as a failure, so success here means there
  // are samples to mix.
  if (result.ok() && image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile);
  return result;
}

}  // namespace

AudioResult loadForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  return loadIntoMix(folder, name, image, mode);
}

AudioResult loadForMix(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode) {
  return loadIntoMix(folder, name, image, mode);
}

bool lacksMemory(const AudioResult& load) {
  return load.kind == AudioFailure::NoMemory || load.kind == AudioFailure::TooLarge;
}

AudioResult loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image) {
  return loadForMix(folder, name, image, kMusicMixMode);
}

CommentsAhead::CommentsAhead(const std::string& folder, const std::vector<PlannedComment>& comments, std::size_t first)
    : folder_(folder), comments_(comments), slots_(comments.size()) {
  // Entries before `first` count as taken, so the bound on clips ahead is measured from `first`.
  next_ = taken_ = std::min(first, comments.size());
  if (folder_ != "=") clips_.emplace(folder_);
  std::unique_lock<std::mutex> lock(mutex_);
  startLoader(lock);
}

CommentsAhead::~CommentsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Called without the lock: a running load() needs mutex_ to see stop_ and finish.
  loader_.cancel();
}

void CommentsAhead::startLoader(std::unique_lock<std::mutex>& lock) {
  if (loading_ || stop_ || next_ >= comments_.size()) return;
  // Set before the lock is released, so that a second loader is not submitted meanwhile.
  loading_ = true;
  lock.unlock();
  loader_ = WorkerPool::shared().submit([this] { load(); });  // the loader before has ended
  lock.lock();
}

void CommentsAhead::load() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With 3 entries taken, the last one that may begin is index 34. Bytes are checked before a
  // load, so the last clip can carry held_ past its bound.
  while (!stop_ && next_ < comments_.size() && next_ < taken_ + kAheadClips && held_ < kAheadBytes) {
    const std::size_t j = next_++;
    // The reference stays good while unlocked because slots_ is never resized.
    Slot& slot = slots_[j];
    if (comments_[j].hasClip()) {
      lock.unlock();
      WavImage image;
      const AudioResult load = clips_ ? loadForMix(*clips_, comments_[j].name, image, kCommentMixMode)
                                      : loadForMix(folder_, comments_[j].name, image, kCommentMixMode);
      lock.lock();
      held_ += image.blockSize();
      slot.image = std::move(image);
      slot.load = load;
    }
    slot.done = true;
    changed_.notify_all();
  }
  loading_ = false;
  changed_.notify_all();
}

AudioResult CommentsAhead::take(std::size_t j, WavImage& image) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!slots_[j].done) {
    startLoader(lock);  // when a bound had stopped it before clip j
    lock.unlock();
    // Not begun by any worker: the loader runs here, up to its bounds.
    const bool ranHere = loader_.runIfQueued();
    lock.lock();
    // Also wakes when the loader ends, so the loop can restart one that stopped short of clip j.
    // With clips taken in order, nothing is held while j is not loaded, so no bound stops the new
    // loader before it.
    if (!ranHere) changed_.wait(lock, [&] { return slots_[j].done || !loading_; });
  }
  Slot& slot = slots_[j];
  // Counted before the move, while the slot still has its image.
  held_ -= slot.image.blockSize();
  image = std::move(slot.image);
  taken_ = j + 1;
  startLoader(lock);
  return slot.load;
}

}  // namespace kestrova
