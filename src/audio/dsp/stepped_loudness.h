// A loudness meter fed in runs: the integrated loudness (LUFS), loudness
// range (LU) and true peak (dBTP) of a signal handed in as runs of frames,
// from any thread and in any order, the figures those of one pass over the
// whole signal (libebur128's within 0.01 LU, 3e-4 at most on the tests'
// signals; the true peak TruePeakMeter's exactly).
//
// How: the meter keeps the K-weighted energy of every 100 ms step of the
// signal (a step: rate / 10 frames from frame 0). A run measures the steps
// that end inside it, from a warm-up on the frames just before it; the
// 400 ms gating blocks (a block every 100 ms from 400 ms on) and the 3 s
// short-term blocks of the range (every second from 3 s on) are means of 4
// and 30 consecutive steps, gated once every run is in. The K-weighting
// forgets its start within a few milliseconds (38 Hz high-pass, time
// constant 4 ms): 50 ms of warm-up before each step leave under 1e-4 of
// it (in amplitude: the step's energy is off by under 1e-5 of itself).
// Inside a run, kKWeightingLanes stretches (of each channel) are filtered
// side by side (KWeightingLanes). The true peak: the points of
// TruePeakMeter's oversampled signal, interpolated only on the stretches
// of 64 that could beat the peak found so far by any run, the frames
// around groups of 8 stretches bounded first.
//
// Usage:
//   SteppedLoudness meter(48000, 2);
//   // on any thread, once per run, with up to warmFramesFor(rate) frames
//   // before the run's first frame (fewer only at the start of the signal):
//   meter.measureRun(first, samples - warm * 2, warm, frames, isLastRun);
//   // once every run is in:
//   LoudnessFigures f = meter.figures();
// Runs of a few seconds or more keep the warm-up's share small (each run
// filters about 50 ms more than it measures, per lane).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/dsp/loudness_figures.h"

namespace kestrova {

class SteppedLoudness {
 public:
  // `rate`: a multiple of 10 Hz (22 050, 44 100, 48 000 ...); 1 or 2
  // channels. `dualMono`: a mono signal counts as played on two speakers
  // (+3 dB). Without `truePeak` the figures' true peak is -inf.
  SteppedLoudness(uint32_t rate, unsigned channels, bool dualMono = false, bool truePeak = true);

  // False for a rate or channel count the meter does not take (then runs
  // are ignored and figures() gives silence's).
  bool ok() const { return ok_; }

  // The warm-up frames a run wants before its first frame: 150 ms (the
  // step its first frame is in starts up to 100 ms before it, and the
  // filter settles over the 50 ms before that) and the true peak's taps.
  static std::size_t warmFramesFor(uint32_t rate);

  // Room for a signal of `frames` frames made ahead (optional: the meter
  // grows as runs come).
  void expectFrames(uint64_t frames);

  // One run: `interleaved` holds warmFrames frames before frame firstFrame
  // (up to warmFramesFor(rate); min(firstFrame, that) keeps the figures
  // exact), then `frames` frames from it. `last`: the run ends the signal
  // (its last frames' true peak is counted with silence after them).
  // Callable from any thread, runs in any order; no two runs hold the same
  // frames.
  void measureRun(uint64_t firstFrame, const float* interleaved, std::size_t warmFrames, std::size_t frames, bool last);
  // The same for 16-bit samples (full scale 32 768): the figures of the
  // same samples as floats.
  void measureRun(uint64_t firstFrame, const int16_t* interleaved, std::size_t warmFrames, std::size_t frames,
                  bool last);

  // Once every run is in: the figures of the signal measured in one pass
  // (its frames: the end of the furthest run).
  LoudnessFigures figures() const;

 private:
  template <typename T>
  void measure(uint64_t firstFrame, const T* interleaved, std::size_t warmFrames, std::size_t frames, bool last);

  uint32_t rate_;
  unsigned channels_;
  bool truePeak_;
  bool ok_;
  double weight_;  // each channel's weight (2 for dual mono)

  mutable std::mutex mutex_;
  std::vector<double> steps_;  // the mean square of each 100 ms step, channels weighted and summed
  double peak_ = 0.0;
  std::atomic<double> sharedPeak_{0.0};  // peak_, for runs to read without the lock
  uint64_t frames_ = 0;
};

// The integrated loudness and range from the energy (the channels'
// weighted mean squares, summed) of `count` consecutive 100 ms steps from
// the start of a signal, gated as BS.1770-4 and EBU R128 gate them; the
// true peak left at -inf, no frames.
LoudnessFigures loudnessOfSteps(const double* steps, std::size_t count);

}  // namespace kestrova
