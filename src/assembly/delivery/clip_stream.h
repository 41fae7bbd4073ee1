// One clip of the delivery mix as a stream of float frames (full scale 1.0)
// at the output rate, in the output's channels: a PCM WAV clip of 8 or 16
// bits (or a compressed clip the decoded cache holds) read from its file a
// block at a time, any other decoded whole, at its own rate,
// its channels brought to the output's (downmix.h: a clip of more channels
// is folded down before it is resampled, a mono clip put on both sides
// after), resampled once with libsoxr (high quality) when its rate
// differs, read from the start to the end in order. Its length at the
// output rate is the clip's frames * R / its rate, rounded to the nearest
// frame.
//
// Then, as asked (ClipShaping): the speech high-pass, a fade of
// kEdgeFadeMs at each end (nothing changes where the clip starts or ends
// in silence; a step where it starts or ends on sound becomes a short
// ramp), the floor hold of a levelled speech clip, the speech compressor,
// and the levelling gain.
//
// A clip longer than a chunk of about 1.4 s is resampled in chunks on a
// fixed grid, aligned to the ratio of the rates, by the shared worker pool a
// few chunks ahead of the reader: each chunk has its own resampler, fed a
// lead-in of input before the chunk and a tail after it, whose output is
// dropped. The samples depend on the grid alone, never on the number of
// cores or the timing; they match one resampler run over the whole clip
// within float rounding (some 2e-7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "audio/wav_image.h"

namespace kestrova {

class FileByteSource;
class HighPass;
class FloorHold;
class SpeechCompressor;

// The fade at each end of a clip.
constexpr double kEdgeFadeMs = 5.0;

// Frames the speech filters are run over before a position skipped to.
constexpr uint64_t kFilterWarmUpFrames = 48000;

struct ClipShaping {
  bool highPass = false;   // DC and rumble under 40 Hz taken away (speech)
  bool edgeFades = false;  // the fades at the clip's ends
};

class ClipStream {
 public:
  ClipStream();
  ~ClipStream();
  ClipStream(ClipStream&&) noexcept;
  ClipStream& operator=(ClipStream&&) noexcept;

  // Loads clip `name` of `folder` for an output of `rate` and `channels`
  // (1 or 2).
  AudioResult load(const std::string& folder, const std::string& name, uint32_t rate, unsigned channels,
                   const ClipShaping& shaping = {});
  // A stream of an image already loaded (PCM, 8 or 16 bits, 1 to
  // kMaxClipChannels channels).
  AudioResult open(WavImage image, uint32_t rate, unsigned channels, const ClipShaping& shaping = {});

  bool empty() const { return frames_ == 0; }
  unsigned channels() const { return outChannels_; }
  uint64_t frames() const { return frames_; }      // length at the output rate
  uint64_t position() const { return position_; }  // frames handed out
  uint64_t left() const { return frames_ - position_; }

  // The next n frames (n <= left()), interleaved in the output's channels.
  void read(float* out, std::size_t n);
  // Passes over the next n frames (at most left()) without making them:
  // the next read gives the frames after them. Bit for bit what reading
  // them would have left, except for the speech filters (high-pass, floor
  // hold, compressor), whose state is rebuilt over the kFilterWarmUpFrames
  // before the position (their memory is some 0.1 s). The floor hold and
  // the compressor set their gain every few frames counted from the start
  // of each read, so their output depends on where the reads began: when
  // the reads being matched were cut at every multiple of `grid` frames
  // counted from `gridOrigin` frames before the clip's start (a mix read in
  // blocks of `grid` frames from its start), the warm-up reads are cut at
  // the same places, and from a position on that grid the frames are those
  // of reading from the start within float rounding.
  void skip(uint64_t n, uint64_t gridOrigin = 0, uint64_t grid = 0);

  // Ends the clip after `frames` frames (when it has more), its fade there:
  // a comment cut by the end of its window.
  void cut(uint64_t frames);

  // The clip's integrated loudness as it will sound: at the output rate, in
  // the output's channels, high-passed when it is (or as kept beside the
  // decoded cache from an earlier build for the same output:
  // clip_levels.h); -inf for a silent clip. Before the first read.
  double playedLoudness();
  // The gain that brings playedLoudness() to `targetLufs`, at most +20 dB;
  // 1 for a silent clip.
  double levellingGain(double targetLufs = -23.0);
  // Levels the clip to `targetLufs` (levellingGain), a speech clip with
  // its floor held (FloorHold: the noise between words rises by at most
  // kMaxFloorLiftDb). Before the first read.
  void level(double targetLufs, bool speech);
  // Compresses the speech's peaks (SpeechCompressor), before the levelling
  // gain. Before the first read.
  void compress();

  // Multiplies every frame handed out from now on (clip levelling).
  void setGain(float gain) { gain_ = gain; }

 private:
  struct PcmSource;
  AudioResult start(std::unique_ptr<PcmSource> source, uint64_t sourceFrames, uint32_t sourceRate, uint32_t rate,
                    unsigned channels, const ClipShaping& shaping);
  void fetchSource(float* out, std::size_t n);  // n frames of the clip at its own rate
  void produce(float* out, std::size_t n);      // n resampled frames in the working channels
  void filter(float* buf, std::size_t n);       // the speech filters, in order
  bool restart();                               // back to the first frame, before any shaping
  void settle();                                // makes the next produce() give frame position_
  struct Resampler;
  struct Chunks;

  WavImage image_;                     // the clip, when it is held in memory
  std::unique_ptr<PcmSource> source_;  // its samples, in image_ or in a file
  std::vector<uint8_t> bytes_;         // sample bytes read from the file
  std::string path_;                   // the clip's file, when loaded by name
  uint32_t sourceRate_ = 0, rate_ = 0;
  unsigned inChannels_ = 1;  // the image's
  unsigned channels_ = 1;    // the working channels: the fewer of the image's and the output's
  unsigned outChannels_ = 1;
  ClipShaping shaping_;
  uint64_t fadeFrames_ = 0;
  uint64_t sourceFrames_ = 0;
  uint64_t sourcePosition_ = 0;  // frames of the image taken so far
  uint64_t frames_ = 0;
  uint64_t position_ = 0;
  uint64_t produced_ = 0;               // frames produce() has given since the start
  bool skipped_ = false;                // position_ moved by skip(), the source not yet after it
  uint64_t gridOrigin_ = 0, grid_ = 0;  // where the reads skip() matches were cut
  float gain_ = 1.0f;
  double loudness_ = 0.0;  // playedLoudness(), once measured
  bool measured_ = false;
  std::vector<float> work_;     // frames in the working channels
  std::vector<float> scratch_;  // frames of the image before they are folded down
  std::unique_ptr<HighPass> highPass_;
  std::unique_ptr<FloorHold> floorHold_;
  std::unique_ptr<SpeechCompressor> compressor_;
  std::unique_ptr<Resampler> resampler_;
  // Declared last, destroyed first: its tasks read source_.
  std::unique_ptr<Chunks> chunks_;
};

}  // namespace kestrova
