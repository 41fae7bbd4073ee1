#include "assembly/delivery/quantizer.h"

#include <cmath>
#include <type_traits>

namespace kestrova {

namespace {

// A 32-bit integer hash with good avalanche (two multiply-xorshift rounds).
inline uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Rounds to the nearest integer, halves to even (as nearbyint in the
// default rounding mode), for |v| < 2^51; plain arithmetic the compiler
// vectorises.
inline double clampTo(double v, double lo, double hi) {
  v = v < lo ? lo : v;
  return v > hi ? hi : v;
}

inline double roundNearest(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + kShift) - kShift;
}

}  // namespace

Quantizer::Quantizer(unsigned bits, bool dither)
    : bits_(bits), dither_(dither && bits == 16), scale_(bits == 24 ? 8388608.0f : 32768.0f) {}

void Quantizer::apply(float* samples, std::size_t count) {
  clamped_ += quantize(samples, count, position_);
  position_ += count;
}

uint64_t Quantizer::quantize(float* samples, std::size_t count, uint64_t first) const {
  uint64_t clamped = 0;
  if (bits_ == 0) {
    for (std::size_t k = 0; k < count; ++k) {
      const float x = samples[k];
      if (x > 1.0f || x < -1.0f) {
        samples[k] = x > 0 ? 1.0f : -1.0f;
        ++clamped;
      } else if (std::isnan(x)) {
        samples[k] = 0.0f;
      }
    }
    return clamped;
  }
  const double top = scale_ - 1.0;
  const double bottom = -static_cast<double>(scale_);
  const double scale = scale_;
  const double inverse = 1.0 / scale_;
  // The stream's sample index, folded to 32 bits with a seed of its own
  // for each 2^32 samples (some 12 hours of 48 kHz stereo).
  const uint32_t seed = mix32(static_cast<uint32_t>(first >> 32) ^ 0x9E3779B9U);
  const uint32_t base = static_cast<uint32_t>(first);
  // Counted when the sample itself rounds beyond full scale, not when the
  // dither alone takes a full-scale sample past it (the bounds are those
  // of the rounding, halves to even, exact as floats).
  const float over = static_cast<float>((top + 0.5) * inverse);
  const float under = static_cast<float>((bottom - 0.5) * inverse);
  for (std::size_t k = 0; k < count; ++k) clamped += (samples[k] >= over) | (samples[k] < under);
  const auto run = [&](auto dither) {
    constexpr double kUnit = 1.0 / 65536.0;
    for (std::size_t k = 0; k < count; ++k) {
      double v = static_cast<double>(samples[k]) * scale;
      v = v == v ? v : 0.0;  // NaN: silence
      if constexpr (decltype(dither)::value) {
        // Two uniform draws of one step each, their difference a triangle
        // of +-1 step: the two halves of one hash.
        const uint32_t h = mix32((base + static_cast<uint32_t>(k)) ^ seed);
        v += static_cast<double>(static_cast<int32_t>(h >> 16) - static_cast<int32_t>(h & 0xFFFFu)) * kUnit;
      }
      samples[k] = static_cast<float>(roundNearest(clampTo(v, bottom, top)) * inverse);
    }
  };
  if (dither_)
    run(std::true_type{});
  else
    run(std::false_type{});
  return clamped;
}

}  // namespace kestrova
