#include "assembly/delivery/limiter.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr int kTaps = 16;       // per phase
constexpr int kHalf = kTaps / 2;
constexpr int kPhases = 4;

double sinc(double x) {
  if (std::fabs(x) < 1e-12) return 1.0;
  const double px = 3.14159265358979323846 * x;
  return std::sin(px) / px;
}

// Blackman window over |x| < kHalf.
double window(double x) {
  const double t = (x / kHalf + 1.0) / 2.0;  // 0 .. 1
  if (t <= 0.0 || t >= 1.0) return 0.0;
  const double a = 2.0 * 3.14159265358979323846 * t;
  return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
}

}  // namespace

TruePeakLimiter::TruePeakLimiter(uint32_t rate, unsigned channels, double ceilingDbtp, double lookAheadMs,
                                 double holdMs, double releaseMs)
    : channels_(channels), ceiling_(std::pow(10.0, ceilingDbtp / 20.0)) {
  lookAhead_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate * lookAheadMs / 1000.0));
  hold_ = std::max(lookAhead_, static_cast<std::size_t>(rate * holdMs / 1000.0));
  releaseCoef_ = 1.0 - std::exp(-1.0 / (rate * releaseMs / 1000.0));
  // The peak of frame c is known once frame c + kHalf is in; its gain once
  // lookAhead - 1 more gains are known.
  latency_ = static_cast<std::size_t>(kHalf) + lookAhead_ - 1;
  // Phase p interpolates at c + p / 4 from frames c - kHalf + 1 .. c + kHalf.
  phases_.resize((kPhases - 1) * kTaps);
  for (int p = 1; p < kPhases; ++p) {
    const double f = static_cast<double>(p) / kPhases;
    double sum = 0;
    for (int t = 0; t < kTaps; ++t) {
      const double x = f - (t - kHalf + 1);
      const double h = sinc(x) * window(x);
      phases_[(p - 1) * kTaps + t] = static_cast<float>(h);
      sum += h;
    }
    for (int t = 0; t < kTaps; ++t) phases_[(p - 1) * kTaps + t] = static_cast<float>(phases_[(p - 1) * kTaps + t] / sum);
  }
  historySize_ = 1;
  while (historySize_ < latency_ + kTaps + 2) historySize_ *= 2;
  history_.assign(historySize_ * channels_, 0.0f);
  box_.assign(lookAhead_, 1.0);
  boxSum_ = static_cast<double>(lookAhead_);
}

void TruePeakLimiter::step(const float* frame, std::vector<float>& out) {
  const std::size_t mask = historySize_ - 1;
  const uint64_t t = in_++;
  std::copy(frame, frame + channels_, history_.begin() + static_cast<std::ptrdiff_t>((t & mask) * channels_));
  if (t < static_cast<uint64_t>(kHalf)) return;
  // The peak of frame c and of the three points between c and c + 1.
  const uint64_t c = t - kHalf;
  double peak = 0.0;
  for (unsigned ch = 0; ch < channels_; ++ch) {
    const float* base = history_.data() + ch;
    peak = std::max(peak, static_cast<double>(std::fabs(base[(c & mask) * channels_])));
    for (int p = 0; p < kPhases - 1; ++p) {
      const float* h = phases_.data() + p * kTaps;
      float y = 0.0f;
      for (int k = 0; k < kTaps; ++k) y += h[k] * base[((c - kHalf + 1 + k) & mask) * channels_];
      peak = std::max(peak, static_cast<double>(std::fabs(y)));
    }
  }
  // Frame c's neighbourhood: the points between c - 1 and c + 1.
  const double around = std::max(peak, prevPeak_);
  prevPeak_ = peak;
  const double required = around > ceiling_ ? ceiling_ / around : 1.0;

  // The minimum over the last `hold` required gains.
  while (!minimum_.empty() && minimum_.back().second >= required) minimum_.pop_back();
  minimum_.emplace_back(c, required);
  while (minimum_.front().first + hold_ <= c) minimum_.pop_front();
  const double held = minimum_.front().second;
  released_ = std::min(held, released_ + (1.0 - released_) * releaseCoef_);

  // The mean of the released gains of frames m .. c (m = c - lookAhead + 1).
  boxSum_ += released_ - box_[boxAt_];
  box_[boxAt_] = released_;
  boxAt_ = (boxAt_ + 1) % lookAhead_;
  if (c + 1 < lookAhead_) return;
  const uint64_t m = c + 1 - lookAhead_;
  const double gain = std::min(1.0, boxSum_ / static_cast<double>(lookAhead_));
  lowestGain_ = std::min(lowestGain_, gain);
  const float* x = history_.data() + (m & mask) * channels_;
  for (unsigned ch = 0; ch < channels_; ++ch) out.push_back(static_cast<float>(x[ch] * gain));
}

void TruePeakLimiter::process(const float* in, std::size_t n, std::vector<float>& out) {
  out.reserve(out.size() + n * channels_);
  for (std::size_t k = 0; k < n; ++k) step(in + k * channels_, out);
}

void TruePeakLimiter::flush(std::vector<float>& out) {
  const std::vector<float> zero(channels_, 0.0f);
  for (std::size_t k = 0; k < latency_; ++k) step(zero.data(), out);
}

}  // namespace kestrova
