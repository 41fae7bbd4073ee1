// The K-weighting of BS.1770-4 loudness: a high shelf (+4 dB above about
// 1.7 kHz, the head's effect) followed by the RLB high-pass (about 38 Hz),
// both second-order sections whose coefficients come from their analog
// prototypes by the bilinear transform at any rate.
//
// KWeightingLanes filters kKWeightingLanes independent signals side by
// side (runs of one signal, channels, or both): one recursion per lane in
// float, the squares summed in double, written so that the compiler keeps
// the lanes in vector registers (with AVX2 and FMA, and AVX-512, versions
// chosen at run time on x86-64; the baseline is SSE2). The lanes are two
// vectors of 8, whose recursions overlap in the processor (one vector alone
// waits on each step's multiply-add), or one of 16 with AVX-512, whose
// registers hold all of the recursion. A library meter that filters one
// sample after the other cost more CPU an hour than the whole default
// build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/simd.h"

namespace kestrova {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct KWeighting {
  Biquad shelf;     // first
  Biquad highPass;  // then
};

// The two sections at `rate` Hz (> 2 * 1 682 Hz).
KWeighting kWeightingAt(double rate);

constexpr std::size_t kKWeightingLanes = 16;

class KWeightingLanes {
 public:
  // `widest`: the widest vector code to use (the processor's by default;
  // every width gives the same sums to within float rounding, AVX2 and
  // AVX-512 exactly the same).
  explicit KWeightingLanes(double rate, Simd widest = processorSimd());

  // Back to rest (a silent past).
  void reset();

  // `frames` frames of kKWeightingLanes values each (lane after lane within
  // a frame) filtered; the square of every filtered value is added to its
  // lane's sum.
  void addSquares(const float* lanes, std::size_t frames, double* sums);

  // The same for kKWeightingLanes / channels segments of interleaved
  // frames (1 or 2 channels, or any count dividing 8): lane
  // g * channels + c filters channel c of segments[g], `frames` frames of
  // each.
  void addSegmentSquares(const float* const* segments, unsigned channels, std::size_t frames, double* sums);
  // 16-bit samples (full scale 32 768).
  void addSegmentSquares(const int16_t* const* segments, unsigned channels, std::size_t frames, double* sums);

  const KWeighting& coefficients() const { return k_; }

 private:
  KWeighting k_;
  Simd simd_;
  // Per lane: the last two inputs, the shelf's last two outputs (the
  // high-pass's inputs), and the high-pass's last two outputs.
  std::array<double, 6 * kKWeightingLanes> state_{};
};

}  // namespace kestrova
