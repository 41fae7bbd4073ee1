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
// sounds the same on both channels of a stereo output, a mono output takes
// the mean of a stereo clip's channels, and a clip of more channels is
// folded down (downmix.h).
//
// Beyond the historic mix: the music can fade out over the soundtrack's
// last frames, consecutive pieces can cross-fade (equal power), clips can
// be levelled to a common loudness as they will sound, every clip can
// have short fades at its ends, the comments a high-pass that takes their
// DC away and a compressor of their peaks, and the music can stay up
// through the silent windows after a comment (bridged pauses: it falls
// only before the next speech and at the soundtrack's end, the ramps of
// that longer pause being the historic ones).
//
// With every option off, the delivery mix of clips at 22 050 Hz at a
// 22 050 Hz mono output is the exact mix within one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/delivery/clip_stream.h"
#include "assembly/plan.h"
#include "project/output_settings.h"

namespace kestrova {

struct DeliveryMixOptions {
  uint32_t rate = 44100;
  unsigned channels = 2;
  int32_t fadeOutTenths = 0;
  int32_t crossfadeTenths = 0;
  bool levelClips = false;
  bool cleanEdges = false;      // ClipShaping::edgeFades on every clip
  bool speechHighPass = false;  // ClipShaping::highPass on the comments
  bool compressSpeech = false;  // the comments' peaks compressed
  bool bridgePauses = false;    // the music up through the silent windows after a comment
};

// The delivery mix of output settings (every clip with its edge fades).
DeliveryMixOptions deliveryMixOptionsOf(const OutputSettings& settings);
// How far under the settings' ceiling the limiter aims for `format`.
double limiterMarginDb(OutputFormat format);
// Frames of `ms` milliseconds of room tone at `rate` (none for a length
// below 0).
uint64_t roomToneFrames(int32_t ms, uint32_t rate);

// Where the music's pause of the window starting at frame `start` lies,
// in frames of the soundtrack: from `from` (the end of its speech, or of
// an earlier window's when the pauses are bridged) to `to` (the end of the
// window, or with bridged pauses the start of the next window with speech
// or the soundtrack's end). plan.comments[j]'s window; `spoken`: the
// frames of its speech.
struct MusicPause {
  uint64_t from = 0, to = 0;
};
MusicPause musicPauseOf(const SoundtrackPlan& plan, std::size_t j, uint64_t start, uint64_t spoken, uint32_t rate,
                        bool bridged, const MusicPause& before);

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

  // Before the first render: the mix goes on from frame `frame` (the end
  // at most) without making the frames before it. The music's pieces
  // before it are opened for their lengths only, the cross-fade, the
  // window, its ramps, the fade and the clips' places are those the frames
  // before would have left, and the resampled frames are those of a mix
  // from the start, bit for bit (a long clip is resampled on a fixed grid,
  // a short one again from its start). The speech filters start over a
  // little before the frame (ClipStream::skip); as the floor hold and the
  // compressor depend on where the reads of a comment begin, the frames
  // match those of a mix from the start rendered in blocks of
  // `blockFrames` frames (as the build renders it) when `frame` is a
  // multiple of `blockFrames` and the renders that follow ask for blocks
  // of that size; within float rounding. False on a failure (failed() and
  // failure() then tell).
  bool skipTo(uint64_t frame, std::size_t blockFrames = 0);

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

  const SoundtrackPlan& plan_;
  DeliveryMixOptions options_;
  BuildObserver* observer_;
  std::unique_ptr<Music> music_;
  uint64_t total_ = 0;
  uint64_t g_ = 0;
  uint64_t fadeFrames_ = 0;
  int64_t ramp_ = 0;   // K at R
  std::size_t j_ = 0;  // the current window
  bool inWindow_ = false;
  int64_t i_ = 0;             // position within the window
  int64_t P_ = 0;             // the window's frames
  int64_t O_ = 0;             // its spoken frames
  uint64_t windowStart_ = 0;  // its first frame in the soundtrack
  MusicPause pause_;          // the music's pause the window's silence lies in
  ClipStream comment_;
  bool started_ = false;
  bool failed_ = false;
  BuildOutcome failure_;
  std::vector<float> musicBuf_, tmp_;
};

}  // namespace kestrova
