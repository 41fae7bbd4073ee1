// What live play takes its sound from: a soundtrack rendered from some point
// of a plan on a thread of its own, a few seconds ahead of what is taken,
// as 16-bit interleaved frames at the source's rate and channels. Two
// sources render it: LiveMix (the specified 22 050 Hz mono mix) and
// LiveDelivery (the delivery mix of output settings, its loudness gain,
// limiter and room tone included); whoever plays them (the window's live
// play) does not tell them apart.
//
// A sound service takes the samples as it needs them (pull: from its
// callback, never waiting), or a caller takes whole blocks (nextBlock:
// waiting for the next one). Positions are the plan's output samples
// (22 050 Hz), whatever the source's rate.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "assembly/build.h"

namespace kestrova {

class LiveSource {
 public:
  virtual ~LiveSource();
  LiveSource(const LiveSource&) = delete;
  LiveSource& operator=(const LiveSource&) = delete;

  uint32_t rate() const { return rate_; }
  unsigned channels() const { return channels_; }

  // Up to n rendered samples (whole frames, interleaved) into `out`,
  // without waiting: the count given (fewer when the rendering is behind,
  // or at the end). For a sound service's callback.
  std::size_t pull(int16_t* out, std::size_t n);

  // The next whole block (the last may be shorter), waiting for it: false
  // at the end of the soundtrack or after a failure (then `block` is empty).
  bool nextBlock(std::vector<int16_t>& block);

  // The plan's output sample of the next frame taken.
  uint64_t position();
  // Every frame up to the soundtrack's end has been taken.
  bool finished();
  // The rendering stopped on a clip that could not be loaded: its outcome
  // (message 116 naming the clip, or 113); ok() otherwise.
  BuildOutcome failure();
  // The soundtrack's length in the plan's output samples.
  uint64_t length() const { return length_; }

 protected:
  // Blocks rendered ahead: the queue holds at most this many.
  LiveSource(uint32_t rate, unsigned channels, uint64_t length, std::size_t blocksAhead);
  // From the end of the derived constructor: starts the rendering thread.
  void begin();
  // From the derived destructor: stops the rendering and waits for it.
  void end();
  // On the rendering thread: hand(), then rendered() once.
  virtual void render() = 0;
  // The plan's output sample of frame `taken` (counted from the first one
  // rendered).
  virtual uint64_t sampleAt(uint64_t taken) const = 0;
  // Places `samples` in the queue, waiting for room: false when stopped.
  bool hand(std::vector<int16_t> samples);
  // The rendering ended: at the soundtrack's end, or on `failure`.
  void rendered(const BuildOutcome& failure);

 private:
  void run();

  const uint32_t rate_;
  const unsigned channels_;
  const uint64_t length_;
  const std::size_t blocksAhead_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> blocks_;  // rendered, not yet taken
  std::size_t takenOfFront_ = 0;             // samples of blocks_.front() already taken
  uint64_t taken_ = 0;                       // frames taken
  bool rendered_ = false;                    // the rendering has ended (all blocks, or a failure)
  bool stop_ = false;
  BuildOutcome failure_;
  std::thread thread_;
};

}  // namespace kestrova
