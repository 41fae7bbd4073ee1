// The clips the mix reads, loaded ahead of it: the comment clips of the
// next windows, and the next music piece while the mix goes through the
// one before. The mix takes each in list order; a load's outcome tells
// only when the mix takes the clip.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assembly/mixing.h"
#include "assembly/plan.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/wav_image.h"
#include "base/worker_pool.h"

namespace kestrova {

// The result of loading one clip for the mix, as the mix sees it: the
// image is left empty on every failure.
AudioResult loadForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode);
AudioResult loadForMix(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode);

// The modes the mix loads comment clips and music pieces in.
constexpr LoadMode kCommentMixMode = LoadMode::Left;
constexpr LoadMode kMusicMixMode = LoadMode::Average;

// A failure that lack of memory explains (message 113 rather than 116).
bool lacksMemory(const AudioResult& load);

// A music piece as the mix takes it: loaded as stored and, when that gives
// two channels, loaded again with the two channels averaged. The second
// load alone gives the same image (a mono file loads alike in every mode),
// so the file is read once, in the averaging mode.
AudioResult loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image);

// The comment clips loaded ahead of the mix, in the list's order, one after
// another by a loader task of the worker pool: while the mix goes through
// a window, the clips of the next windows are loaded (a few dozen, within a
// bound on their memory: comment clips are small). take(j) waits for clip j
// when the mix reaches it, and runs the loader itself when no worker has
// begun it. The outcome is the load's as if it were made then: a failure
// only tells when the clip is taken, and clips never taken (the mix ended
// first) are dropped. Only the mix's thread calls take().
class CommentsAhead {
 public:
  // The windows of the plan; those without a clip are pauses.
  CommentsAhead(const std::string& folder, const std::vector<PlannedComment>& comments);
  // Stops the loader and waits for the clip it is loading.
  ~CommentsAhead();
  CommentsAhead(const CommentsAhead&) = delete;
  CommentsAhead& operator=(const CommentsAhead&) = delete;

  // Clip j (every entry is taken, in order) and the outcome of its load;
  // an entry without a clip leaves `image` empty.
  AudioResult take(std::size_t j, WavImage& image);

 private:
  // Clips held ahead of the mix: at most this many, and no new one started
  // once they hold this many bytes.
  static constexpr std::size_t kAheadClips = 32;
  static constexpr std::size_t kAheadBytes = std::size_t{64} << 20;

  struct Slot {
    bool done = false;
    AudioResult load;
    WavImage image;
  };

  // The loader: loads the next clips until a bound stops it, then ends
  // (take() starts it again).
  void load();
  // Starts the loader when it has ended and has clips left; under mutex_.
  void startLoader(std::unique_lock<std::mutex>& lock);

  const std::string& folder_;
  // The folder's clips, listed once for all the comments; only the loader
  // (one at a time) looks names up in it. None for the "=" folder.
  std::optional<ClipFolder> clips_;
  const std::vector<PlannedComment>& comments_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;    // the next entry the loader takes
  std::size_t taken_ = 0;   // entries the mix has taken
  std::size_t held_ = 0;    // bytes of the clips loaded and not yet taken
  bool loading_ = false;    // the loader task is queued or running
  bool stop_ = false;
  WorkerPool::Task loader_;  // last: ends first
};

// The music as one continuous stream: the pieces of the music list one
// after another, each with its amplification; 0 once the list is used up.
// Taken in runs: ensure() makes the current piece one with samples left
// (loading the next pieces as the current one is used up, exactly when a
// sample is first asked of it), fill() hands out the next samples. A piece
// the mix is sure to reach (the pieces before it end before the
// soundtrack's `total` samples) is loaded while the mix goes through the
// piece before; its outcome, as for comment clips, tells only when the mix
// takes it. So at most two pieces are in memory, and each piece from the
// third on reuses the block of the piece two before (a reuse scope around
// the mix).
class MusicStream {
 public:
  MusicStream(const std::string& folder, const std::vector<PlannedPiece>& pieces, uint64_t total)
      : folder_(folder), pieces_(pieces), total_(total) {}
  ~MusicStream() { ahead_.cancel(); }
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Loads the first piece (the list is not empty: the checks see to it).
  AudioResult start() { return loadPiece(0); }

  // On a failed load the name of the piece is in failedName().
  AudioResult ensure() {
    while (position_ >= length_ && !exhausted_) {
      const AudioResult load = loadPiece(index_ + 1);
      if (!load.ok()) return load;
    }
    return AudioResult();
  }

  // Samples the current piece still has (after ensure()); any number once
  // the list is used up.
  uint64_t available() const { return exhausted_ ? UINT64_MAX : length_ - position_; }

  // The next n clip samples, n <= available(), before the amplification.
  void fill(int32_t* out, std::size_t n) {
    if (exhausted_) {
      std::fill(out, out + n, 0);
      return;
    }
    fetchSamples(clip_, position_, n, out);
    position_ += n;
    streamed_ += n;
  }

  // The amplification of the current piece, percent (100 once the list is
  // used up: its samples are all 0).
  int32_t amplification() const { return exhausted_ ? 100 : amplification_; }

  const std::string& failedName() const { return failedName_; }

 private:
  AudioResult loadPiece(std::size_t index) {
    clip_.reset();
    index_ = index;
    position_ = 0;
    length_ = 0;
    if (index >= pieces_.size()) {
      exhausted_ = true;
      return AudioResult();
    }
    const PlannedPiece& piece = pieces_[index];
    amplification_ = piece.amplification;
    AudioResult load;
    if (aheadIndex_ == index && ahead_.valid()) {
      ahead_.wait();
      clip_ = std::move(aheadClip_);
      load = aheadLoad_;
    } else {
      load = loadMusicPiece(folder_, piece.name, clip_);
    }
    if (!load.ok()) {
      failedName_ = piece.name;
      return load;
    }
    length_ = clipSampleCount(clip_);
    // The next piece is sure to be needed when this one ends before the
    // soundtrack: it is loaded meanwhile, by a task of the worker pool
    // (or here when the mix reaches it before any worker has begun).
    if (index + 1 < pieces_.size() && streamed_ + length_ < total_) {
      aheadIndex_ = index + 1;
      const std::string& name = pieces_[index + 1].name;
      ahead_ = WorkerPool::shared().submit([this, &name] { aheadLoad_ = loadMusicPiece(folder_, name, aheadClip_); });
    }
    return AudioResult();
  }

  const std::string& folder_;
  const std::vector<PlannedPiece>& pieces_;
  const uint64_t total_;
  uint64_t streamed_ = 0;  // samples handed out so far
  std::size_t aheadIndex_ = SIZE_MAX;
  AudioResult aheadLoad_;  // written by the ahead task until it is waited for
  WavImage aheadClip_;
  WorkerPool::Task ahead_;  // after what it writes: ends first
  WavImage clip_;
  std::size_t index_ = 0;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  int32_t amplification_ = 100;
  bool exhausted_ = false;
  std::string failedName_;
};

}  // namespace kestrova
