// True peak (the peak of the signal between its samples, as BS.1770-4
// defines it) found on the signal oversampled four times by a 64-tap
// windowed-sinc interpolator (16 taps per phase).
//
// libebur128's own true-peak meter oversamples every sample of every
// channel and was three quarters of a delivery build's time. This meter
// skips every stretch whose samples cannot reach the peak found so far: an
// interpolated value is at most the sum of the phase's |taps| times the
// largest sample around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

// The interpolating phases at 1/4, 2/4 and 3/4 of a sample: phase p
// computes the point between frames c and c + 1 from frames
// c - kTruePeakHalf + 1 .. c + kTruePeakHalf.
constexpr int kTruePeakTaps = 16;
constexpr int kTruePeakHalf = kTruePeakTaps / 2;
constexpr int kTruePeakPhases = 3;
const float* truePeakPhases();  // kTruePeakPhases * kTruePeakTaps coefficients
// The largest sum of |taps| over the phases (the interpolator's gain bound).
float truePeakTapBound();
// The largest |x[k]| for k < n (0 for none; a NaN is passed over).
float largestMagnitude(const float* x, std::size_t n);
// The largest |value| of the interpolated points between c and c + 1 for
// c in [from, to) (the frames themselves not counted); x[k] must be
// readable for k in [from - kTruePeakHalf + 1, to + kTruePeakHalf).
float truePeakBetween(const float* x, std::size_t from, std::size_t to);

class TruePeakMeter {
 public:
  explicit TruePeakMeter(unsigned channels);

  // Interleaved frames, full scale 1.0.
  void add(const float* interleaved, std::size_t frames);
  // The true peak so far, linear (1.0 = full scale); counts the frames held
  // back for the interpolation as if the signal ended there.
  double peak() const;
  double peakDbtp() const;
  // Forgets the peak found so far, keeping the frames held (a meter warmed
  // up on frames that are measured elsewhere).
  void forgetPeak() { peak_ = 0.0; }
  // The peak of the points scanned so far, without the frames held back
  // (whose points the frames after them decide).
  double scannedPeak() const { return peak_; }
  // Counts `floor` as a peak found (a meter measuring part of a signal
  // whose peak elsewhere is known: the points under it are skipped).
  void raisePeakTo(double floor) { peak_ = std::max(peak_, floor); }

 private:
  void scan(std::size_t channel, const float* x, std::size_t from, std::size_t to);

  unsigned channels_;
  std::vector<std::vector<float>> history_;  // per channel: the last frames, then the block
  double peak_ = 0.0;
};

}  // namespace kestrova
