#include "assembly/delivery/quantizer.h"

#include <cmath>

namespace kestrova {

Quantizer::Quantizer(unsigned bits, bool dither)
    : bits_(bits), dither_(dither && bits == 16), scale_(bits == 24 ? 8388608.0 : 32768.0) {}

double Quantizer::uniform() {
  // xorshift64*: fast, and the same noise on every run.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

void Quantizer::apply(float* samples, std::size_t count) {
  if (bits_ == 0) {
    for (std::size_t k = 0; k < count; ++k) {
      const float x = samples[k];
      if (x > 1.0f || x < -1.0f) {
        samples[k] = x > 0 ? 1.0f : -1.0f;
        ++clamped_;
      } else if (std::isnan(x)) {
        samples[k] = 0.0f;
      }
    }
    return;
  }
  const double top = scale_ - 1.0;
  for (std::size_t k = 0; k < count; ++k) {
    double v = static_cast<double>(samples[k]) * scale_;
    if (std::isnan(v)) v = 0.0;
    // Counted when the sample itself is beyond full scale, not when the
    // dither alone takes a full-scale sample past it.
    const double plain = std::nearbyint(v);
    if (plain > top || plain < -scale_) ++clamped_;
    if (dither_) v += uniform() - uniform();
    v = std::nearbyint(v);
    if (v > top) v = top;
    if (v < -scale_) v = -scale_;
    samples[k] = static_cast<float>(v / scale_);
  }
}

}  // namespace kestrova
