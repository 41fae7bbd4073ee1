#include "assembly/delivery/limiter.h"

#include <algorithm>
#include <cmath>

#include "audio/true_peak.h"

namespace kestrova {

namespace {

constexpr int kTaps = kTruePeakTaps;
constexpr int kHalf = kTruePeakHalf;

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
    for (int p = 0; p < kTruePeakPhases; ++p) {
      const float* h = truePeakPhases() + p * kTaps;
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
