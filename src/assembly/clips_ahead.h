// The clips the mix reads, loaded ahead of it: the comment clips of the
// next windows (the music's parts: music_parts.h). The mix takes each in
// list order; a load's outcome tells only when the mix takes the clip.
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
  // The windows of the plan from window `first` on; those without a clip
  // are pauses.
  CommentsAhead(const std::string& folder, const std::vector<PlannedComment>& comments, std::size_t first = 0);
  // Stops the loader and waits for the clip it is loading.
  ~CommentsAhead();
  CommentsAhead(const CommentsAhead&) = delete;
  CommentsAhead& operator=(const CommentsAhead&) = delete;

  // Clip j (every entry from the first is taken, in order) and the
  // outcome of its load; an entry without a clip leaves `image` empty.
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
  std::size_t next_ = 0;   // the next entry the loader takes
  std::size_t taken_ = 0;  // entries the mix has taken
  std::size_t held_ = 0;   // bytes of the clips loaded and not yet taken
  bool loading_ = false;   // the loader task is queued or running
  bool stop_ = false;
  WorkerPool::Task loader_;  // last: ends first
};

}  // namespace kestrova
