// Shared helpers of the SDL sound tests: WAV images built in memory, tones,
// and the measures the tests apply to converted sound.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/byteio.h"
#include "audio/wav_image.h"

namespace kestrova::sdltest {

// A canonical image holding samples (already in the file's byte layout).
inline std::vector<uint8_t> makeImage(uint16_t channels, uint16_t bits, uint32_t rate,
                                      const std::vector<uint8_t>& samples) {
  WavHeader h;
  h.channels = channels;
  h.bitsPerSample = bits;
  h.sampleRate = rate;
  h.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  h.byteRate = rate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(samples.size());
  h.riffSize = h.dataSize + 36;
  std::vector<uint8_t> image(kWavHeaderSize + samples.size());
  h.write(image.data());
  std::copy(samples.begin(), samples.end(), image.begin() + kWavHeaderSize);
  return image;
}

inline std::vector<uint8_t> bytesOf16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  for (std::size_t i = 0; i < s.size(); ++i) putI16(&b[2 * i], s[i]);
  return b;
}

// A cosine of freq Hz, `frames` frames, the same in every channel, as
// 16-bit samples.
inline std::vector<int16_t> tone16(double freq, uint32_t rate, std::size_t frames,
                                   uint16_t channels, double amplitude) {
  std::vector<int16_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::cos(2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    for (uint16_t c = 0; c < channels; ++c) s.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return s;
}

// The same as unsigned 8-bit samples (amplitude in 8-bit steps).
inline std::vector<uint8_t> tone8(double freq, uint32_t rate, std::size_t frames,
                                  uint16_t channels, double amplitude) {
  std::vector<uint8_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::cos(2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    for (uint16_t c = 0; c < channels; ++c)
      s.push_back(static_cast<uint8_t>(128 + std::lround(v)));
  }
  return s;
}

// Sign changes of channel `channel` over frames [from, to).
inline int signChanges(const std::vector<int16_t>& s, int channels, int channel, std::size_t from,
                       std::size_t to) {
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
inline double rms(const std::vector<int16_t>& s, int channels, int channel, std::size_t from,
                  std::size_t to) {
  double sum = 0;
  for (std::size_t f = from; f < to; ++f) {
    const double v = s[f * channels + channel];
    sum += v * v;
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace kestrova::sdltest
