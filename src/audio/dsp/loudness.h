// Loudness after ITU-R BS.1770-4 / EBU R128. LoudnessMeter: integrated
// loudness (LUFS) and loudness range (LU) by libebur128, true peak (dBTP)
// by our TruePeakMeter (the library's own oversamples every sample and was
// most of a build's time); `kestrova-cli measure` and the delivery build
// use it, and the tests hold our own meter (SteppedLoudness) to it.
// ImaSoundtrackMeter: the historic soundtrack measured as it is coded, by
// SteppedLoudness.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/loudness_figures.h"
#include "audio/dsp/stepped_loudness.h"
#include "audio/dsp/true_peak.h"

namespace kestrova {

class LoudnessMeter {
 public:
  // `dualMono`: a mono signal counts as played on two speakers (+3 dB).
  // Without `truePeak` the figures' true peak is -inf (a caller measuring
  // it apart, on another thread).
  LoudnessMeter(uint32_t rate, unsigned channels, bool dualMono = false, bool truePeak = true);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  bool ok() const { return state_ != nullptr; }
  // Interleaved frames, full scale 1.0.
  void add(const float* interleaved, std::size_t frames);
  LoudnessFigures figures() const;

 private:
  void* state_ = nullptr;
  std::unique_ptr<TruePeakMeter> peak_;
  uint64_t frames_ = 0;
};

// The figures of a sound file (every format libsndfile reads), decoded a
// block at a time. False, with a reason in `error`, when it cannot be read.
bool measureSoundFile(const std::string& path, LoudnessFigures& figures, std::string& error, bool dualMono = false);

// The figures of the historic soundtrack (the IMA ADPCM 22 050 Hz mono WAV
// the build writes), measured while it is coded: the writer hands each run
// of coded blocks in, from any thread and in any order, and the figures are
// those of the file decoded in one pass.
class ImaSoundtrackMeter {
 public:
  // Blocks that go before a run to warm the meters up (4 040 frames, at
  // least the 151 ms SteppedLoudness wants at 22 050 Hz): as many as the
  // coder codes side by side in one vector, so that coding them again costs
  // one pass.
  static constexpr std::size_t kWarmBlocks = 8;

  // A soundtrack of `frames` frames.
  explicit ImaSoundtrackMeter(uint64_t frames);

  // The coded blocks that start at frame firstFrame (a multiple of 505):
  // `blocks` blocks of 256 bytes at `coded`, the last of them lastBlockBytes
  // long when that is not 0 (the soundtrack's short last block); `warm`:
  // the warmBlocks blocks just before them (up to kWarmBlocks; fewer only
  // at the start of the soundtrack). `last`: these end the soundtrack.
  void measureCoded(uint64_t firstFrame, const uint8_t* warm, std::size_t warmBlocks, const uint8_t* coded,
                    std::size_t blocks, std::size_t lastBlockBytes, bool last);

  // The same for runs already decoded: `pcm` holds warmFrames frames
  // before frame firstFrame (those of up to kWarmBlocks blocks), then
  // `frames` frames from it.
  void measureDecoded(uint64_t firstFrame, const int16_t* pcm, std::size_t warmFrames, std::size_t frames, bool last);

  // Once every run is in: the figures; false when the meter could not be
  // set up.
  bool figures(LoudnessFigures& out) const;

 private:
  SteppedLoudness meter_;
};

}  // namespace kestrova
