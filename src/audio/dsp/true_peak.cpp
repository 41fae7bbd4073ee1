#include "audio/dsp/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/simd.h"

namespace kestrova {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Phases {
  float taps[kTruePeakPhases * kTruePeakTaps];
  float bound = 0.0f;
  Phases() {
    for (int p = 0; p < kTruePeakPhases; ++p) {
      const double f = static_cast<double>(p + 1) / (kTruePeakPhases + 1);
      double sum = 0, sumAbs = 0;
      double h[kTruePeakTaps];
      for (int t = 0; t < kTruePeakTaps; ++t) {
        const double x = f - (t - kTruePeakHalf + 1);
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double w = (x / kTruePeakHalf + 1.0) / 2.0;  // Blackman over |x| < half
        const double window =
            w <= 0 || w >= 1 ? 0.0 : 0.42 - 0.5 * std::cos(2 * kPi * w) + 0.08 * std::cos(4 * kPi * w);
        h[t] = sinc * window;
        sum += h[t];
      }
      for (int t = 0; t < kTruePeakTaps; ++t) {
        taps[p * kTruePeakTaps + t] = static_cast<float>(h[t] / sum);
        sumAbs += std::fabs(h[t] / sum);
      }
      bound = std::max(bound, static_cast<float>(sumAbs));
    }
  }
};

const Phases& phases() {
  static const Phases p;
  return p;
}

// Frames scanned at a time for the bound test.
constexpr std::size_t kStretch = 64;

// Four floats side by side (an SSE register, the x86-64 baseline).
constexpr std::size_t kLanes = 4;
typedef float Lanes __attribute__((vector_size(sizeof(float) * kLanes)));

inline Lanes load(const float* x) {
  Lanes v;
  std::memcpy(&v, x, sizeof v);
  return v;
}
inline Lanes absOf(Lanes v) { return v < 0.0f ? -v : v; }
// Not a number in b leaves a: such samples are ignored.
inline Lanes maxOf(Lanes a, Lanes b) { return b > a ? b : a; }

// The largest |x[k]| for k < n (0 for none).
float maxAbs(const float* x, std::size_t n) {
  Lanes m = {}, m1 = {}, m2 = {}, m3 = {};  // four chains side by side
  std::size_t k = 0;
  for (; k + 4 * kLanes <= n; k += 4 * kLanes) {
    m = maxOf(m, absOf(load(x + k)));
    m1 = maxOf(m1, absOf(load(x + k + kLanes)));
    m2 = maxOf(m2, absOf(load(x + k + 2 * kLanes)));
    m3 = maxOf(m3, absOf(load(x + k + 3 * kLanes)));
  }
  m = maxOf(maxOf(m, m1), maxOf(m2, m3));
  for (; k + kLanes <= n; k += kLanes) m = maxOf(m, absOf(load(x + k)));
  float top = 0.0f;
  for (std::size_t l = 0; l < kLanes; ++l) top = std::max(top, m[l]);
  for (; k < n; ++k) top = std::max(top, std::fabs(x[k]));
  return top;
}

// The largest |y| of the points between c and c + 1 for c in [s, e), N
// points of each phase at a time, each summed tap after tap as one point
// alone would be (the same values at any N).
template <std::size_t N>
struct Points {
  typedef float V __attribute__((vector_size(sizeof(float) * N)));
};

template <std::size_t N>
__attribute__((always_inline)) inline float interpolateBody(const float* h, const float* x, std::size_t s,
                                                            std::size_t e) {
  typedef typename Points<N>::V V;
  V top = {};
  std::size_t c = s;
  for (; c + N <= e; c += N) {
    const float* w = x + c - kTruePeakHalf + 1;
    for (int p = 0; p < kTruePeakPhases; ++p) {
      V y = {};
      for (int t = 0; t < kTruePeakTaps; ++t) {
        V v;
        std::memcpy(&v, w + t, sizeof v);
        y += h[p * kTruePeakTaps + t] * v;
      }
      y = y < 0.0f ? -y : y;
      top = y > top ? y : top;
    }
  }
  float peak = 0.0f;
  for (std::size_t l = 0; l < N; ++l) peak = std::max(peak, top[l]);
  for (; c < e; ++c) {
    const float* w = x + c - kTruePeakHalf + 1;
    for (int p = 0; p < kTruePeakPhases; ++p) {
      float y = 0.0f;
      for (int t = 0; t < kTruePeakTaps; ++t) y += h[p * kTruePeakTaps + t] * w[t];
      peak = std::max(peak, std::fabs(y));
    }
  }
  return peak;
}

#ifdef KESTROVA_SIMD_X86
__attribute__((target("avx2"))) float interpolateAvx2(const float* h, const float* x, std::size_t s, std::size_t e) {
  return interpolateBody<8>(h, x, s, e);
}
// Sixteen points side by side, each still summed tap after tap (products
// and sums apart, never fused: the same values as above).
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif
__attribute__((target("avx512f,avx2"))) float interpolateAvx512(const float* h, const float* x, std::size_t s,
                                                                std::size_t e) {
  return interpolateBody<16>(h, x, s, e);
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif
#endif

float interpolatedPeak(const float* x, std::size_t s, std::size_t e) {
  const float* h = phases().taps;
#ifdef KESTROVA_SIMD_X86
  const Simd simd = processorSimd();
  if (simd == Simd::Avx512) return interpolateAvx512(h, x, s, e);
  if (simd == Simd::Avx2) return interpolateAvx2(h, x, s, e);
#endif
  return interpolateBody<4>(h, x, s, e);
}

}  // namespace

const float* truePeakPhases() { return phases().taps; }
float largestMagnitude(const float* x, std::size_t n) { return maxAbs(x, n); }
float truePeakBetween(const float* x, std::size_t from, std::size_t to) {
  return to > from ? interpolatedPeak(x, from, to) : 0.0f;
}
float truePeakTapBound() { return phases().bound; }

TruePeakMeter::TruePeakMeter(unsigned channels) : channels_(channels), history_(channels) {
  for (auto& h : history_) h.assign(kTruePeakTaps - 1, 0.0f);
}

void TruePeakMeter::scan(std::size_t, const float* x, std::size_t from, std::size_t to) {
  // x[k] for k in [from - half + 1, to + half) is readable; the points
  // between c and c + 1 for c in [from, to). The frames themselves are
  // points of the oversampled signal: the peak is at least their largest,
  // and that skips most stretches of a run at once.
  if (to <= from) return;
  const std::size_t n = to - from;
  const float before = maxAbs(x + from - (kTruePeakHalf - 1), kTruePeakHalf - 1);
  const float after = maxAbs(x + to, kTruePeakHalf);
  const float inside = maxAbs(x + from, n);
  peak_ = std::max(peak_, static_cast<double>(inside));
  const float bound = truePeakTapBound();
  // Most often (once a loud part is found) nothing here can reach the
  // peak.
  if (static_cast<double>(std::max({before, inside, after})) * bound <= peak_) return;
  for (std::size_t st = from; st < to; st += kStretch) {
    const std::size_t e = std::min(to, st + kStretch);
    const float around = maxAbs(x + st - kTruePeakHalf + 1, e - st + kTruePeakTaps - 1);
    if (static_cast<double>(around) * bound <= peak_) continue;  // nothing here can reach the peak
    peak_ = std::max(peak_, static_cast<double>(interpolatedPeak(x, st, e)));
  }
}

void TruePeakMeter::add(const float* interleaved, std::size_t frames) {
  if (channels_ == 1 && frames >= 2 * kTruePeakTaps) {
    // Mono: the points around the join with the frames held, then the
    // block's own in place, without copying it.
    std::vector<float>& x = history_[0];
    const std::size_t kept = x.size();
    x.insert(x.end(), interleaved, interleaved + kTruePeakTaps);
    scan(0, x.data(), kept - kTruePeakHalf, x.size() - kTruePeakHalf);
    scan(0, interleaved, kTruePeakHalf, frames - kTruePeakHalf);
    x.assign(interleaved + frames - (kTruePeakTaps - 1), interleaved + frames);
    return;
  }
  for (unsigned ch = 0; ch < channels_; ++ch) {
    std::vector<float>& x = history_[ch];
    const std::size_t kept = x.size();  // kTruePeakTaps - 1 frames before the block
    x.resize(kept + frames);
    for (std::size_t f = 0; f < frames; ++f) x[kept + f] = interleaved[f * channels_ + ch];
    // Points between c and c + 1 for c from the first frame whose points
    // were not yet scanned (kept - half) to the last with its neighbours in.
    const std::size_t from = kept - kTruePeakHalf;
    const std::size_t to = x.size() - kTruePeakHalf;
    if (to > from) scan(ch, x.data(), from, to);
    x.erase(x.begin(), x.end() - (kTruePeakTaps - 1));
  }
}

double TruePeakMeter::peak() const {
  // The frames still held: their points with silence after them.
  double p = peak_;
  TruePeakMeter tail(*this);
  std::vector<float> zero(static_cast<std::size_t>(kTruePeakHalf) * channels_, 0.0f);
  tail.add(zero.data(), kTruePeakHalf);
  return std::max(p, tail.peak_);
}

double TruePeakMeter::peakDbtp() const {
  const double p = peak();
  return p > 0 ? 20.0 * std::log10(p) : -HUGE_VAL;
}

}  // namespace kestrova
