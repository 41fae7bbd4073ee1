// Shared helpers of the SDL sound tests: tones, and the measures the tests
// apply to converted sound (the WAV images themselves come from
// support/wav_bytes.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kestrova::sdltest {

// A cosine of freq Hz, `frames` frames, the same in every channel, as
// 16-bit samples.
inline std::vector<int16_t> tone16(double freq, uint32_t rate, std::size_t frames, uint16_t channels,
                                   double amplitude) {
  std::vector<int16_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::cos(2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    for (uint16_t c = 0; c < channels; ++c) s.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return s;
}

// The same as unsigned 8-bit samples (amplitude in 8-bit steps).
inline std::vector<uint8_t> tone8(double freq, uint32_t rate, std::size_t frames, uint16_t channels, double amplitude) {
  std::vector<uint8_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::cos(2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    for (uint16_t c = 0; c < channels; ++c) s.push_back(static_cast<uint8_t>(128 + std::lround(v)));
  }
  return s;
}

// Sign changes of channel `channel` over frames [from, to).
inline int signChanges(const std::vector<int16_t>& s, int channels, int channel, std::size_t from, std::size_t to) {
  int n = 0;
  bool havePrev = false;
  bool prevPositive = false;
  for (std::size_t f = from; f < to; ++f) {
    const int16_t v = s[f * channels + channel];
    if (v == 0) continue;
    const bool positive = v > 0;
    if (havePrev && positive != prevPositive) ++n;
    prevPositive = positive;
    havePrev = true;
  }
  return n;
}

// Root mean square of channel `channel` over frames [from, to).
inline double rms(const std::vector<int16_t>& s, int channels, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t f = from; f < to; ++f) {
    const double v = s[f * channels + channel];
    sum += v * v;
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace kestrova::sdltest
