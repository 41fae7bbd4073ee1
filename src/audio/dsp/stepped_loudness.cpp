#include "audio/dsp/stepped_loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/dsp/k_weighting.h"
#include "audio/dsp/true_peak.h"
#include "base/simd.h"

namespace kestrova {

namespace {

// The absolute gate: the energy of -70 LUFS.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);

double loudnessOf(double energy) { return energy > 0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL; }

__attribute__((always_inline)) inline float sampleOf(float x) { return x; }
__attribute__((always_inline)) inline float sampleOf(int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }

// The largest |x[k]| for k < n, as a sample of full scale 1.0.
__attribute__((always_inline)) inline float largestOf(const float* x, std::size_t n) { return largestMagnitude(x, n); }
__attribute__((always_inline)) inline float largestOf(const int16_t* x, std::size_t n) {
  int16_t high = 0, low = 0;  // apart: |-32 768| is no int16_t
  for (std::size_t k = 0; k < n; ++k) {
    high = std::max(high, x[k]);
    low = std::min(low, x[k]);
  }
  return static_cast<float>(std::max(static_cast<int>(high), -static_cast<int>(low))) * (1.0f / 32768.0f);
}

// Points of the true peak's oversampled signal scanned at a time for the
// bound test, and stretches of them whose frames are bounded together
// first (most of a loud signal is quieter than the peak over the bound).
constexpr int64_t kStretch = 64;
constexpr int64_t kGroup = 8 * kStretch;

// The true peak of the points between c and c + 1 for c in [c0, c1) and of
// the frames c there (and of frames next to them), the frames [from, end)
// at x (interleaved, C channels), silence outside them; at least `floor`.
// Each point is at most the interpolator's gain bound times the largest
// frame around it: a group of stretches none of whose points can beat the
// peak found so far is skipped, then such a stretch; the others are made
// floats and interpolated as TruePeakMeter does.
template <typename T>
__attribute__((always_inline)) inline double truePeakBody(const T* x, int64_t from, int64_t end, std::size_t C,
                                                          int64_t c0, int64_t c1, double floor) {
  const double bound = truePeakTapBound();
  constexpr int64_t kBefore = kTruePeakHalf - 1, kAfter = kTruePeakHalf;
  const int64_t stride = static_cast<int64_t>(C);
  // The points in groups of kGroup from c0; group g's points use the
  // frames of frame groups g and g + 1, frame group g being the frames
  // [f0 + g kGroup, f0 + (g + 1) kGroup) held (f0 = c0 - kBefore). Each
  // frame is a point of the signal too (frames around those of [c0, c1)
  // are counted again, which changes no figure).
  if (c1 <= c0) return floor;
  const int64_t f0 = c0 - kBefore;
  const int64_t groups = (c1 - c0 + kGroup - 1) / kGroup;
  thread_local std::vector<float> largest;
  largest.assign(static_cast<std::size_t>(groups) + 1, 0.0f);
  for (int64_t g = 0; g <= groups; ++g) {
    const int64_t a = std::max(from, f0 + g * kGroup), b = std::min({end, f0 + (g + 1) * kGroup, c1 + kAfter});
    if (b > a)
      largest[static_cast<std::size_t>(g)] = largestOf(x + (a - from) * stride, static_cast<std::size_t>(b - a) * C);
  }
  double peak = std::max(floor, static_cast<double>(*std::max_element(largest.begin(), largest.end())));
  float points[kStretch + kTruePeakTaps];
  for (int64_t g = 0; g < groups; ++g) {
    const float around = std::max(largest[static_cast<std::size_t>(g)], largest[static_cast<std::size_t>(g) + 1]);
    if (static_cast<double>(around) * bound <= peak) continue;  // nothing in the group can reach the peak
    const int64_t groupEnd = std::min(c1, c0 + (g + 1) * kGroup);
    for (int64_t s = c0 + g * kGroup; s < groupEnd; s += kStretch) {
      const int64_t e = std::min(groupEnd, s + kStretch);
      const int64_t a = std::max(s - kBefore, from), b = std::min(e + kAfter, end);  // the frames held around
      if (b <= a) continue;
      const double near = largestOf(x + (a - from) * stride, static_cast<std::size_t>(b - a) * C);
      if (near * bound <= peak) continue;  // nothing here can reach the peak
      const int64_t n = e - s + kBefore + kAfter;
      for (std::size_t ch = 0; ch < C; ++ch) {
        if (a == s - kBefore && b == e + kAfter) {  // every frame held
          const T* in = x + (a - from) * stride + static_cast<int64_t>(ch);
          if (C == 1) {
            for (int64_t i = 0; i < n; ++i) points[i] = sampleOf(in[i]);
          } else {
            for (int64_t i = 0; i < n; ++i) points[i] = sampleOf(in[i * stride]);
          }
        } else {
          for (int64_t i = 0; i < n; ++i) {
            const int64_t f = s - kBefore + i;
            points[i] = f >= a && f < b ? sampleOf(x[(f - from) * stride + static_cast<int64_t>(ch)]) : 0.0f;
          }
        }
        peak = std::max(peak, static_cast<double>(truePeakBetween(points, kBefore, kBefore + (e - s))));
      }
    }
  }
  return peak;
}

double truePeakOf(const float* x, int64_t from, int64_t end, std::size_t C, int64_t c0, int64_t c1, double floor) {
  return truePeakBody(x, from, end, C, c0, c1, floor);
}

// 16-bit samples: their scans sixteen at a time with AVX2.
double truePeakPortable(const int16_t* x, int64_t from, int64_t end, std::size_t C, int64_t c0, int64_t c1,
                        double floor) {
  return truePeakBody(x, from, end, C, c0, c1, floor);
}
#ifdef KESTROVA_SIMD_X86
__attribute__((target("avx2"))) double truePeakAvx2(const int16_t* x, int64_t from, int64_t end, std::size_t C,
                                                    int64_t c0, int64_t c1, double floor) {
  return truePeakBody(x, from, end, C, c0, c1, floor);
}
#endif
double truePeakOf(const int16_t* x, int64_t from, int64_t end, std::size_t C, int64_t c0, int64_t c1, double floor) {
#ifdef KESTROVA_SIMD_X86
  if (processorSimd() != Simd::Portable) return truePeakAvx2(x, from, end, C, c0, c1, floor);
#endif
  return truePeakPortable(x, from, end, C, c0, c1, floor);
}

}  // namespace

LoudnessFigures loudnessOfSteps(const double* steps, std::size_t count) {
  // The gating blocks (400 ms every 100 ms) and the short-term blocks (3 s
  // every second) at or over the absolute gate.
  std::vector<double> blocks, shortTerm;
  for (std::size_t j = 3; j < count; ++j) {
    const double z = (steps[j - 3] + steps[j - 2] + steps[j - 1] + steps[j]) / 4.0;
    if (z >= kAbsoluteGate) blocks.push_back(z);
  }
  for (std::size_t j = 30; j <= count; j += 10) {
    double sum = 0;
    for (std::size_t k = j - 30; k < j; ++k) sum += steps[k];
    if (sum / 30.0 >= kAbsoluteGate) shortTerm.push_back(sum / 30.0);
  }
  LoudnessFigures f;
  // Integrated: the blocks at or over a tenth of their mean energy (-10 LU).
  double mean = 0;
  for (double z : blocks) mean += z;
  if (!blocks.empty()) {
    const double relative = mean / static_cast<double>(blocks.size()) * 0.1;
    double gated = 0;
    std::size_t n = 0;
    for (double z : blocks) {
      if (z >= relative) {
        gated += z;
        ++n;
      }
    }
    if (n) f.integratedLufs = loudnessOf(gated / static_cast<double>(n));
  }
  // Range: the short-term blocks at or over a hundredth of their mean
  // energy (-20 LU), from the 10th to the 95th percentile.
  if (!shortTerm.empty()) {
    std::sort(shortTerm.begin(), shortTerm.end());
    double power = 0;
    for (double z : shortTerm) power += z;
    const double relative = power / static_cast<double>(shortTerm.size()) * 0.01;
    const auto kept = std::lower_bound(shortTerm.begin(), shortTerm.end(), relative);
    const std::size_t n = static_cast<std::size_t>(shortTerm.end() - kept);
    if (n) {
      const double high = kept[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.95 + 0.5)];
      const double low = kept[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.1 + 0.5)];
      f.rangeLu = loudnessOf(high) - loudnessOf(low);
    }
  }
  return f;
}

SteppedLoudness::SteppedLoudness(uint32_t rate, unsigned channels, bool dualMono, bool truePeak)
    : rate_(rate),
      channels_(channels),
      truePeak_(truePeak),
      ok_(rate % 10 == 0 && rate >= 8000 && rate <= 768000 && (channels == 1 || channels == 2)),
      weight_(channels == 1 && dualMono ? 2.0 : 1.0) {}

void SteppedLoudness::expectFrames(uint64_t frames) {
  if (!ok_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.reserve(static_cast<std::size_t>(frames / (rate_ / 10) + 1));
}

std::size_t SteppedLoudness::warmFramesFor(uint32_t rate) { return rate / 10 + rate / 20 + kTruePeakTaps; }

void SteppedLoudness::measureRun(uint64_t firstFrame, const float* interleaved, std::size_t warmFrames,
                                 std::size_t frames, bool last) {
  measure(firstFrame, interleaved, warmFrames, frames, last);
}

void SteppedLoudness::measureRun(uint64_t firstFrame, const int16_t* interleaved, std::size_t warmFrames,
                                 std::size_t frames, bool last) {
  measure(firstFrame, interleaved, warmFrames, frames, last);
}

template <typename T>
void SteppedLoudness::measure(uint64_t firstFrame, const T* interleaved, std::size_t warmFrames, std::size_t frames,
                              bool last) {
  if (!ok_ || frames == 0) return;
  const std::size_t C = channels_;
  if (warmFrames > firstFrame) {  // frames before the signal's start: not the signal's
    interleaved += (warmFrames - firstFrame) * C;
    warmFrames = static_cast<std::size_t>(firstFrame);
  }
  const uint64_t S = rate_ / 10;                  // frames of a step
  const uint64_t from = firstFrame - warmFrames;  // the frame at interleaved[0]
  const uint64_t end = firstFrame + frames;

  // The steps ending in (firstFrame, end], j0 .. j1 - 1, in G stretches of
  // m steps side by side, each filtered from the last half of the step
  // before it (frames outside [from, end) read as silence: before the
  // signal's start that is the one pass's rest; past the run's end, steps
  // are not kept).
  const uint64_t j0 = firstFrame / S, j1 = end / S;
  std::vector<double> energies;
  if (j1 > j0) {
    constexpr std::size_t L = kKWeightingLanes;
    const std::size_t G = L / C;
    const std::size_t n = static_cast<std::size_t>(j1 - j0);
    const std::size_t m = (n + G - 1) / G;
    KWeightingLanes filter(rate_);
    thread_local std::vector<double> sums;
    sums.assign((m + 1) * L, 0.0);
    thread_local std::vector<T> silence, partial;
    silence.assign(static_cast<std::size_t>(S) * C, T{});
    partial.resize(static_cast<std::size_t>(S) * C * G);
    for (std::size_t q = 0; q <= m; ++q) {
      // Each lane's step straight from the run, from silence when it is
      // all outside, from a copy padded with silence when it is partly.
      const T* segments[kKWeightingLanes];
      for (std::size_t g = 0; g < G; ++g) {
        const int64_t at = static_cast<int64_t>((j0 + g * m + q) * S) - static_cast<int64_t>(S);
        const int64_t lo = std::clamp<int64_t>(static_cast<int64_t>(from) - at, 0, static_cast<int64_t>(S));
        const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(end) - at, lo, static_cast<int64_t>(S));
        if (lo == 0 && hi == static_cast<int64_t>(S)) {
          segments[g] = interleaved + (static_cast<uint64_t>(at) - from) * C;
        } else if (lo == hi) {
          segments[g] = silence.data();
        } else {
          T* copy = partial.data() + g * S * C;
          std::fill(copy, copy + lo * static_cast<int64_t>(C), T{});
          std::copy(interleaved + (static_cast<uint64_t>(at + lo) - from) * C,
                    interleaved + (static_cast<uint64_t>(at + hi) - from) * C, copy + lo * static_cast<int64_t>(C));
          std::fill(copy + hi * static_cast<int64_t>(C), copy + S * C, T{});
          segments[g] = copy;
        }
      }
      if (q == 0) {  // the warm-up: the last half of each step before
        const std::size_t skipped = static_cast<std::size_t>(S - S / 2);
        for (std::size_t g = 0; g < G; ++g) segments[g] += skipped * C;
        filter.addSegmentSquares(segments, static_cast<unsigned>(C), static_cast<std::size_t>(S / 2), sums.data());
      } else {
        filter.addSegmentSquares(segments, static_cast<unsigned>(C), static_cast<std::size_t>(S), sums.data() + q * L);
      }
    }
    energies.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double* s = sums.data() + (k % m + 1) * L + (k / m) * C;
      double e = 0;
      for (std::size_t c = 0; c < C; ++c) e += s[c];
      energies[k] = weight_ * e / static_cast<double>(S);
    }
  }

  // The true peak: the interpolator warmed up on the frames just before
  // the run; the points between the run's last frames and the next run's
  // are the next run's, except at the end of the signal.
  // The true peak: the points from the last frames of the run before
  // (half the interpolator's taps back) to those the frames after it
  // decide (the next run's), or with silence after them at the end. Points
  // under the peak other runs have found cannot change the figure: they
  // are skipped.
  double p = 0.0;
  if (truePeak_) {
    const int64_t f0 = static_cast<int64_t>(firstFrame), f1 = static_cast<int64_t>(end);
    p = truePeakOf(interleaved, static_cast<int64_t>(from), f1, C, f0 - kTruePeakHalf,
                   last ? f1 + kTruePeakHalf : f1 - kTruePeakHalf, sharedPeak_.load(std::memory_order_relaxed));
  }

  std::lock_guard<std::mutex> lock(mutex_);
  if (steps_.size() < j1) steps_.resize(static_cast<std::size_t>(j1), 0.0);
  std::copy(energies.begin(), energies.end(), steps_.begin() + static_cast<std::ptrdiff_t>(j0));
  peak_ = std::max(peak_, p);
  sharedPeak_.store(peak_, std::memory_order_relaxed);
  frames_ = std::max(frames_, end);
}

LoudnessFigures SteppedLoudness::figures() const {
  if (!ok_) return LoudnessFigures{};
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t count = std::min<std::size_t>(steps_.size(), static_cast<std::size_t>(frames_ / (rate_ / 10)));
  LoudnessFigures f = loudnessOfSteps(steps_.data(), count);
  f.frames = frames_;
  f.truePeakDbtp = truePeak_ && peak_ > 0 ? 20.0 * std::log10(peak_) : -HUGE_VAL;
  return f;
}

}  // namespace kestrova
