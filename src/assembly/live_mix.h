// The specified mix played live: the soundtrack of a plan rendered from any
// sample on, in blocks, while it plays. The blocks are the very 16-bit
// samples the build codes into the soundtrack file (its PCM stage, before
// the IMA coding), yet no file is written and the soundtrack is never whole
// in memory: comment clips are loaded as their windows come, the music read
// in parts as the mix reaches them (music_parts.h), each block mixed by the
// build's own stretch mixer (mixStretch).
//
// A thread of its own renders a few seconds ahead of what is taken. A sound
// service takes the samples as it needs them (pull: from its callback,
// never waiting), or a controller takes whole blocks (nextBlock: waiting
// for the next one). To hear a change of level, slope or list where the
// listener is, make a new plan and a new LiveMix from the position reached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assembly/build.h"
#include "assembly/plan.h"

namespace kestrova {

class LiveMix {
 public:
  // Output samples per block (about 0.19 s), and blocks rendered ahead
  // (about 3 s).
  static constexpr std::size_t kBlockSamples = 4096;
  static constexpr std::size_t kBlocksAhead = 16;

  // Starts rendering `plan` (copied) from output sample `start` (the end
  // of the soundtrack at most).
  LiveMix(SoundtrackPlan plan, uint64_t start);
  // Stops the rendering and waits for its thread.
  ~LiveMix();
  LiveMix(const LiveMix&) = delete;
  LiveMix& operator=(const LiveMix&) = delete;

  // Up to n rendered samples into `out`, without waiting: the count given
  // (fewer when the rendering is behind, or at the end). For a sound
  // service's callback.
  std::size_t pull(int16_t* out, std::size_t n);

  // The next whole block (the last may be shorter), waiting for it: false
  // at the end of the soundtrack or after a failure (then `block` is empty).
  bool nextBlock(std::vector<int16_t>& block);

  // The output sample the next sample taken is.
  uint64_t position();
  // Every sample up to the soundtrack's end has been taken.
  bool finished();
  // The rendering stopped on a clip that could not be loaded: its outcome
  // (message 116 naming the clip, or 113); ok() otherwise.
  BuildOutcome failure();
  // The soundtrack's length in samples.
  uint64_t length() const { return plan_.outputSamples; }

 private:
  void render();
  // Places `samples` (rendered from `at`) in the queue, waiting for room.
  bool hand(std::vector<int16_t> samples);

  const SoundtrackPlan plan_;
  const uint64_t start_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> blocks_;  // rendered, not yet taken
  std::size_t takenOfFront_ = 0;             // samples of blocks_.front() already taken
  uint64_t position_ = 0;                    // the next sample taken
  bool rendered_ = false;                    // the rendering has ended (all blocks, or a failure)
  bool stop_ = false;
  BuildOutcome failure_;
  std::thread thread_;  // last: started once the rest is set
};

}  // namespace kestrova
