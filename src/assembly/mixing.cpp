#include "assembly/mixing.h"

#include <algorithm>
#include <cmath>

#include "audio/byteio.h"

namespace kestrova {

namespace {

// The sample bytes of a clip that its block really holds.
uint64_t dataBytes(const WavImage& clip) {
  if (clip.empty() || clip.blockSize() < kWavHeaderSize) return 0;
  return std::min<uint64_t>(clip.dataSize(), clip.blockSize() - kWavHeaderSize);
}

// a * b with the magnitude capped at 2^62. Used where the result is clamped
// to 16 bits in the end: a capped product stays far beyond that range, so
// the stored value is the one the exact product gives, and the sum with a
// second product of at most 2^47 cannot overflow.
int64_t mulCapped(int64_t a, int64_t b) {
  constexpr uint64_t kCap = uint64_t{1} << 62;
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  if (ua > kCap / ub) return negative ? -static_cast<int64_t>(kCap) : static_cast<int64_t>(kCap);
  return a * b;
}

// The 32-bit product x * Lm taken as an unsigned value, as the ramps use it.
double rampProduct(int64_t x, int32_t Lm) {
  const uint32_t product = static_cast<uint32_t>(x) * static_cast<uint32_t>(Lm);
  return static_cast<double>(product);
}

double up(int64_t i, int64_t O, int64_t K, int32_t Lm) {
  return (rampProduct(O + K - i, Lm) + static_cast<double>(i - O) * 100.0) /
         static_cast<double>(K);
}

double down(int64_t i, int64_t P, int64_t K, int32_t Lm) {
  return (rampProduct(i + K - P, Lm) + static_cast<double>(P - i) * 100.0) /
         static_cast<double>(K);
}

}  // namespace

uint64_t clipSampleCount(const WavImage& clip) {
  if (clip.empty()) return 0;
  const unsigned bytesPerSample = clip.bitsPerSample() / 8u;
  if (bytesPerSample != 1 && bytesPerSample != 2) return 0;
  const uint64_t samples = dataBytes(clip) / bytesPerSample;
  switch (clip.sampleRate()) {
    case 11025: return samples * 2;
    case 44100: return samples / 2;
    default: return samples;
  }
}

int32_t fetchSample(const WavImage& clip, uint64_t k) {
  if (k >= clipSampleCount(clip)) return 0;
  const unsigned bytesPerSample = clip.bitsPerSample() / 8u;
  uint64_t index = k;  // sample index within the data
  switch (clip.sampleRate()) {
    case 11025: index = k / 2; break;
    case 44100: index = k * 2; break;
    default: break;
  }
  const uint8_t* p = clip.samples() + index * bytesPerSample;
  if (bytesPerSample == 1) return (static_cast<int32_t>(*p) - 128) * 256;
  return getI16(p);
}

int64_t slopeSamples(int32_t slope) {
  return slope > 0 ? static_cast<int64_t>(slope) * kSamplesPerTenth : 0;
}

int64_t windowSamples(int64_t tenths) { return tenths > 0 ? tenths * kSamplesPerTenth : 0; }

double musicGain(int64_t i, int64_t O, int64_t P, int64_t K, int32_t Lm) {
  if (K <= 0) return 100.0;
  if (P - O < 2 * K) {  // a short pause: up for its first half, down for the rest
    return i < (P + O) / 2 ? up(i, O, K, Lm) : down(i, P, K, Lm);
  }
  if (i < O + K) return up(i, O, K, Lm);
  if (i < P - K) return 100.0;
  return down(i, P, K, Lm);
}

int64_t amplify(int32_t m, int32_t A) {
  if (A == 100) return m;
  return static_cast<int64_t>(m) * A / 100;
}

int16_t clampSample(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

int16_t mixSpeech(int64_t m, int32_t s, int32_t Lm, int32_t Lc) {
  const int64_t sum = mulCapped(m, Lm) + static_cast<int64_t>(s) * Lc;
  return clampSample(sum / 100);
}

int16_t mixPause(int64_t m, double G) {
  const double v = (static_cast<double>(m) * G) * 0.01;
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT16_MAX)) return INT16_MAX;
  if (v <= static_cast<double>(INT16_MIN)) return INT16_MIN;
  return static_cast<int16_t>(v);  // truncates toward zero
}

int progressPercent(uint64_t g, uint64_t L) {
  if (L == 0) return 0;
  return static_cast<int>(static_cast<double>(g) * 100.0 / static_cast<double>(L));
}

}  // namespace kestrova
