#include "audio/dsp/speech_filters.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kControlFrames = 16;  // frames between two gains of the expander and compressor
constexpr double kTiny = 1e-20;             // a power under any signal's (-200 dB)

// The coefficient of a one-pole smoother of time constant `ms`, updated
// every `every` frames.
double smoothing(uint32_t rate, double ms, std::size_t every = 1) {
  return 1.0 - std::exp(-static_cast<double>(every) / (rate * ms / 1000.0));
}

// The level of the summed mean squares of a clip of loudness L (LUFS):
// BS.1770 takes 0.691 dB off that sum.
constexpr double kLoudnessOffsetDb = 0.691;

// Runs a gain computed every kControlFrames frames from the frames before
// it (level(frame) sees each frame first), moving linearly from one gain
// to the next within the frames.
template <typename Level, typename Gain>
void controlled(float* frames, std::size_t n, unsigned channels, double& last, Level level, Gain gain) {
  for (std::size_t at = 0; at < n; at += kControlFrames) {
    const std::size_t m = std::min(kControlFrames, n - at);
    float* x = frames + at * channels;
    for (std::size_t t = 0; t < m; ++t) level(x + t * channels);
    const double next = gain();
    const double step = (next - last) / static_cast<double>(m);
    for (std::size_t t = 0; t < m; ++t) {
      const float g = static_cast<float>(last + step * static_cast<double>(t + 1));
      for (unsigned c = 0; c < channels; ++c) x[t * channels + c] *= g;
    }
    last = next;
  }
}

}  // namespace

// --- HighPass ------------------------------------------------------------------

HighPass::HighPass(uint32_t rate, unsigned channels, double cornerHz) : channels_(channels) {
  // The bilinear transform of the analogue Butterworth (Q = 1/sqrt 2).
  const double w = 2.0 * kPi * cornerHz / rate;
  const double alpha = std::sin(w) / (2.0 * (1.0 / std::sqrt(2.0)));
  const double cw = std::cos(w);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 + cw) / 2.0 / a0;
  b1_ = -(1.0 + cw) / a0;
  b2_ = b0_;
  a1_ = -2.0 * cw / a0;
  a2_ = (1.0 - alpha) / a0;
  state_.assign(2 * channels_, 0.0);
}

void HighPass::reset() { std::fill(state_.begin(), state_.end(), 0.0); }

void HighPass::process(float* frames, std::size_t n) {
  for (unsigned c = 0; c < channels_; ++c) {
    double s1 = state_[2 * c], s2 = state_[2 * c + 1];
    for (std::size_t t = 0; t < n; ++t) {
      float& v = frames[t * channels_ + c];
      const double x = v;
      const double y = b0_ * x + s1;
      s1 = b1_ * x - a1_ * y + s2;
      s2 = b2_ * x - a2_ * y;
      v = static_cast<float>(y);
    }
    state_[2 * c] = s1;
    state_[2 * c + 1] = s2;
  }
}

// --- FloorHold -----------------------------------------------------------------

FloorHold::FloorHold(uint32_t rate, unsigned channels, double loudnessDb, double liftDb)
    : channels_(channels),
      full_(loudnessDb + kLoudnessOffsetDb - kFloorFullDb),
      free_(loudnessDb + kLoudnessOffsetDb - kFloorFreeDb),
      depth_(std::isfinite(liftDb) && std::isfinite(loudnessDb) ? std::max(0.0, liftDb - kMaxFloorLiftDb) : 0.0),
      attack_(smoothing(rate, 2.0, kControlFrames)),
      release_(smoothing(rate, 40.0, kControlFrames)),
      rms_(smoothing(rate, 20.0)) {
  reset();
}

void FloorHold::reset() {
  env_ = -200.0;
  power_ = 0.0;
  lastGain_ = std::pow(10.0, -depth_ / 20.0);  // the clip starts in the floor
}

void FloorHold::process(float* frames, std::size_t n) {
  if (!active()) return;
  double last = lastGain_;
  controlled(
      frames, n, channels_, last,
      [&](const float* frame) {
        double p = 0.0;
        for (unsigned c = 0; c < channels_; ++c) p += static_cast<double>(frame[c]) * frame[c];
        power_ += (p - power_) * rms_;
      },
      [&] {
        const double level = 10.0 * std::log10(std::max(power_, kTiny));
        env_ += (level - env_) * (level > env_ ? attack_ : release_);
        if (env_ >= free_) return 1.0;
        if (env_ <= full_) return std::pow(10.0, -depth_ / 20.0);
        const double under = (free_ - env_) / (free_ - full_);  // 0 .. 1
        return std::pow(10.0, -depth_ * under / 20.0);
      });
  lastGain_ = last;
}

// --- SpeechCompressor ------------------------------------------------------------

namespace {

constexpr double kRatio = 3.0;
constexpr double kKneeDb = 6.0;

}  // namespace

SpeechCompressor::SpeechCompressor(uint32_t rate, unsigned channels, double loudnessDb)
    : channels_(channels),
      thresholdDb_(loudnessDb + kCompressAboveDb),
      attack_(smoothing(rate, 1.0, kControlFrames)),
      release_(smoothing(rate, 100.0, kControlFrames)),
      fall_(std::exp(-1.0 / (rate * 0.030))) {}

void SpeechCompressor::reset() {
  env_ = 0.0;
  gainDb_ = 0.0;
}

void SpeechCompressor::process(float* frames, std::size_t n) {
  if (!std::isfinite(thresholdDb_)) return;
  double last = std::pow(10.0, gainDb_ / 20.0);
  controlled(
      frames, n, channels_, last,
      [&](const float* frame) {  // the peak level: each sample at once, falling over 30 ms
        env_ *= fall_;
        for (unsigned c = 0; c < channels_; ++c) env_ = std::max(env_, std::fabs(static_cast<double>(frame[c])));
      },
      [&] {
        const double over = 20.0 * std::log10(std::max(env_, 1e-10)) - thresholdDb_;
        double want = 0.0;  // dB
        if (2.0 * over >= kKneeDb) {
          want = (1.0 / kRatio - 1.0) * over;
        } else if (2.0 * over > -kKneeDb) {
          const double in = over + kKneeDb / 2.0;
          want = (1.0 / kRatio - 1.0) * in * in / (2.0 * kKneeDb);
        }
        gainDb_ += (want - gainDb_) * (want < gainDb_ ? attack_ : release_);
        return std::pow(10.0, gainDb_ / 20.0);
      });
}

}  // namespace kestrova
