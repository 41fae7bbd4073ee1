// One clip of the delivery mix as a stream of float frames (full scale 1.0)
// at the output rate, in the clip's own channels: decoded at its own rate,
// resampled once with libsoxr (high quality) when that rate differs, read
// from the start to the end in order. Its length at the output rate is the
// clip's frames * R / its rate, rounded to the nearest frame.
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


class ClipStream {
 public:
  ClipStream();
  ~ClipStream();
  ClipStream(ClipStream&&) noexcept;
  ClipStream& operator=(ClipStream&&) noexcept;

  // Loads clip `name` of `folder` for output rate `rate`.
  AudioResult load(const std::string& folder, const std::string& name, uint32_t rate);
  // A stream of an image already loaded (PCM, 8 or 16 bits, 1 or 2 channels).
  AudioResult open(WavImage image, uint32_t rate);

  bool empty() const { return frames_ == 0; }
  unsigned channels() const { return channels_; }
  uint64_t frames() const { return frames_; }     // length at the output rate
  uint64_t position() const { return position_; } // frames handed out
  uint64_t left() const { return frames_ - position_; }

  // The next n frames (n <= left()), interleaved in the clip's channels.
  void read(float* out, std::size_t n);

  // The gain that brings the clip's integrated loudness to `targetLufs`
  // (measured on the clip at its own rate, or as kept beside the decoded
  // cache from an earlier build: clip_levels.h), at most +20 dB; 1 for a
  // silent clip.
  double levellingGain(double targetLufs = -23.0);

  // Multiplies every frame handed out from now on (clip levelling).
  void setGain(float gain) { gain_ = gain; }

 private:
  void fetchSource(float* out, std::size_t n);  // n frames of the image at its own rate
  struct Resampler;
  struct Chunks;

  WavImage image_;
  std::string path_;             // the clip's file, when loaded by name
  unsigned channels_ = 1;
  unsigned width_ = 2;           // bytes per sample of the image
  uint64_t sourceFrames_ = 0;
  uint64_t sourcePosition_ = 0;  // frames of the image taken so far
  uint64_t frames_ = 0;
  uint64_t position_ = 0;
  float gain_ = 1.0f;
  std::unique_ptr<Resampler> resampler_;
  // Declared last, destroyed first: its tasks read image_.
  std::unique_ptr<Chunks> chunks_;
};

}  // namespace kestrova
