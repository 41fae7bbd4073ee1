// The delivery mix: the soundtrack's timeline at an output rate R (22 050,
// 44 100 or 48 000 Hz) in 32-bit float, mono or stereo, handed out in order
// a block at a time, so that no length of soundtrack is ever whole in
// memory.
//
// The timeline is the one of the historic mix with a tenth of a second
// being R / 10 frames: window j starts after the windows before it; the
// music is one stream of pieces from the first frame (pieces without
// frames skipped, silence once the list is used up); under speech the
// music sounds at the music level and the comment at the comment level;
// in the rest of a window the music rises along a straight ramp of `slope`
// tenths from the music level to full level and falls back along a ramp of
// the same length before the window ends (in a pause shorter than two ramps
// it rises for the first half and falls for the second). Clips are
// resampled once to R (ClipStream); stereo music stays stereo, a mono clip
// sounds the same on both channels of a stereo output, and a mono output
// takes the mean of a stereo clip's channels.
//
// Beyond the historic mix: the music can fade out over the soundtrack's
// last frames, consecutive pieces can cross-fade (equal power), and clips
// can be levelled to a common loudness first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/delivery/clip_stream.h"
#include "assembly/plan.h"

namespace kestrova {

struct DeliveryMixOptions {
  uint32_t rate = 44100;
  unsigned channels = 2;
  int32_t fadeOutTenths = 0;
  int32_t crossfadeTenths = 0;
  bool levelClips = false;
};

// Frames of `tenths` tenths of a second at `rate`.
uint64_t framesOfTenths(int64_t tenths, uint32_t rate);

// The loudness every clip is brought to when clips are levelled.
constexpr double kLevelledClipLufs = -23.0;

class DeliveryMix {
 public:
  DeliveryMix(const SoundtrackPlan& plan, const DeliveryMixOptions& options, BuildObserver* observer = nullptr);
  ~DeliveryMix();
  DeliveryMix(const DeliveryMix&) = delete;
  DeliveryMix& operator=(const DeliveryMix&) = delete;

  // The soundtrack's length: R / 10 frames for each tenth of the windows.
  uint64_t totalFrames() const { return total_; }
  uint64_t position() const { return g_; }
  // The window being mixed (from 0), -1 before the first.
  int currentWindow() const { return static_cast<int>(j_) - 1; }

  // Up to maxFrames next frames into `out` (interleaved, `channels` wide);
  // returns how many, 0 at the end or on a failure (then failed() is set
  // and the outcome tells which clip).
  std::size_t render(float* out, std::size_t maxFrames);
  bool failed() const { return failed_; }
  // On a failure: message 113 (no memory) or 116 naming the clip.
  const BuildOutcome& failure() const { return failure_; }

 private:
  struct Music;
  bool startWindow();
  bool fail(const AudioResult& load, const std::string& name);
  void toOutput(const float* in, unsigned inChannels, std::size_t n, float* out) const;

  const SoundtrackPlan& plan_;
  DeliveryMixOptions options_;
  BuildObserver* observer_;
  std::unique_ptr<Music> music_;
  uint64_t total_ = 0;
  uint64_t g_ = 0;
  uint64_t fadeFrames_ = 0;
  int64_t ramp_ = 0;          // K at R
  std::size_t j_ = 0;         // the current window
  bool inWindow_ = false;
  int64_t i_ = 0;             // position within the window
  int64_t P_ = 0;             // the window's frames
  int64_t O_ = 0;             // its spoken frames
  ClipStream comment_;
  bool started_ = false;
  bool failed_ = false;
  BuildOutcome failure_;
  std::vector<float> musicBuf_, speechBuf_, tmp_;
};

}  // namespace kestrova
