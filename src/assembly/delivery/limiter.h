// A true-peak limiter: keeps every peak of the signal, inter-sample peaks
// included, under a ceiling, with a gain that moves smoothly enough not to
// be heard on speech.
//
// - Peaks are found on the signal oversampled four times (the true-peak
//   meter's interpolator, audio/true_peak.h), so peaks between samples
//   count as BS.1770's true peak does.
// - Each frame needs the gain ceiling / peak (1 when under the ceiling);
//   the required gain is held at its minimum over the next `hold` frames,
//   released towards 1 along an exponential (`release`), and averaged over
//   the `lookAhead` frames to come, which makes the attack a smooth ramp
//   that reaches the required gain before the peak arrives (the signal is
//   delayed by the look-ahead). The hold and the slow release keep the gain
//   steady between syllables: no pumping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrova {

class TruePeakLimiter {
 public:
  TruePeakLimiter(uint32_t rate, unsigned channels, double ceilingDbtp, double lookAheadMs = 5.0,
                  double holdMs = 20.0, double releaseMs = 150.0);

  // The frames the output lags the input.
  std::size_t latency() const { return latency_; }

  // Takes n frames, appends to `out` the frames that are final (the first
  // latency() frames in come out only once that many more have gone in).
  void process(const float* in, std::size_t n, std::vector<float>& out);
  // The frames still held, at the end of the signal.
  void flush(std::vector<float>& out);

  // The lowest gain applied so far (1: never limited).
  double lowestGain() const { return lowestGain_; }

 private:
  void step(const float* frame, std::vector<float>& out);

  unsigned channels_;
  double ceiling_;
  std::size_t lookAhead_, hold_, latency_;
  double releaseCoef_;
  std::vector<float> history_;  // ring of input frames
  std::size_t historySize_;
  uint64_t in_ = 0;             // frames taken
  double prevPeak_ = 0.0;
  std::deque<std::pair<uint64_t, double>> minimum_;  // (frame, required gain), increasing gains
  double released_ = 1.0;
  std::vector<double> box_;     // the last lookAhead_ released gains
  std::size_t boxAt_ = 0;
  double boxSum_ = 0.0;
  double lowestGain_ = 1.0;
};

}  // namespace kestrova
