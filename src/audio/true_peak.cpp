#include "audio/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        const double window = w <= 0 || w >= 1 ? 0.0 : 0.42 - 0.5 * std::cos(2 * kPi * w) + 0.08 * std::cos(4 * kPi * w);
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

// Frames scanned at a time for the bound test, and the blocks whose
// largest values it is made of (at least the interpolator's half).
constexpr std::size_t kStretch = 64;
constexpr std::size_t kBlock = 16;
static_assert(kStretch % kBlock == 0 && kBlock >= kTruePeakHalf);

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
  Lanes m = {};
  std::size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) m = maxOf(m, absOf(load(x + k)));
  float top = 0.0f;
  for (std::size_t l = 0; l < kLanes; ++l) top = std::max(top, m[l]);
  for (; k < n; ++k) top = std::max(top, std::fabs(x[k]));
  return top;
}

}  // namespace

const float* truePeakPhases() { return phases().taps; }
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
  // The largest |x| of every kBlock frames from `from` on (the last block
  // may be shorter), and of the frames around [from, to).
  thread_local std::vector<float> blocks;
  const std::size_t n = to - from;
  const std::size_t nb = (n + kBlock - 1) / kBlock;
  blocks.resize(nb);
  float top = 0.0f;
  for (std::size_t b = 0; b < nb; ++b) {
    blocks[b] = maxAbs(x + from + b * kBlock, std::min(kBlock, n - b * kBlock));
    top = std::max(top, blocks[b]);
  }
  peak_ = std::max(peak_, static_cast<double>(top));
  const float before = maxAbs(x + from - (kTruePeakHalf - 1), kTruePeakHalf - 1);
  const float after = maxAbs(x + to, kTruePeakHalf);
  const float* h = truePeakPhases();
  const float bound = truePeakTapBound();
  for (std::size_t s = from; s < to; s += kStretch) {
    const std::size_t e = std::min(to, s + kStretch);
    // The largest |x| over [s - half + 1, e + half): the stretch's blocks,
    // the block before it and the one after (or the frames around).
    const std::size_t b0 = (s - from) / kBlock, b1 = (e - from + kBlock - 1) / kBlock;
    float around = b0 > 0 ? blocks[b0 - 1] : before;
    for (std::size_t b = b0; b < b1; ++b) around = std::max(around, blocks[b]);
    if (b1 < nb) around = std::max(around, blocks[b1]);
    if (e + kTruePeakHalf > to) around = std::max(around, after);
    if (static_cast<double>(around) * bound <= peak_) continue;  // nothing here can reach the peak
    // Four points of each phase at a time, each summed tap after tap as
    // one point alone would be.
    std::size_t c = s;
    for (; c + kLanes <= e; c += kLanes) {
      const float* w = x + c - kTruePeakHalf + 1;
      Lanes top = {};
      for (int p = 0; p < kTruePeakPhases; ++p) {
        Lanes y = {};
        for (int t = 0; t < kTruePeakTaps; ++t) y += h[p * kTruePeakTaps + t] * load(w + t);
        top = maxOf(top, absOf(y));
      }
      for (std::size_t l = 0; l < kLanes; ++l) peak_ = std::max(peak_, static_cast<double>(top[l]));
    }
    for (; c < e; ++c) {
      float top = 0.0f;
      const float* w = x + c - kTruePeakHalf + 1;
      for (int p = 0; p < kTruePeakPhases; ++p) {
        float y = 0.0f;
        for (int t = 0; t < kTruePeakTaps; ++t) y += h[p * kTruePeakTaps + t] * w[t];
        top = std::max(top, std::fabs(y));
      }
      peak_ = std::max(peak_, static_cast<double>(top));
    }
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
