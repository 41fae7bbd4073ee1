#include "assembly/mixing.h"

#include <algorithm>
#include <cmath>

#include "base/byteio.h"
#include "base/simd.h"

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
  return (rampProduct(O + K - i, Lm) + static_cast<double>(i - O) * 100.0) / static_cast<double>(K);
}

double down(int64_t i, int64_t P, int64_t K, int32_t Lm) {
  return (rampProduct(i + K - P, Lm) + static_cast<double>(P - i) * 100.0) / static_cast<double>(K);
}

}  // namespace

uint64_t clipSampleCount(const WavImage& clip) {
  if (clip.empty()) return 0;
  const unsigned bytesPerSample = clip.bitsPerSample() / 8u;
  if (bytesPerSample != 1 && bytesPerSample != 2) return 0;
  const uint64_t samples = dataBytes(clip) / bytesPerSample;
  switch (clip.sampleRate()) {
    case 11025:
      return samples * 2;
    case 44100:
      return samples / 2;
    default:
      return samples;
  }
}

int32_t fetchSample(const WavImage& clip, uint64_t k) {
  if (k >= clipSampleCount(clip)) return 0;
  const unsigned bytesPerSample = clip.bitsPerSample() / 8u;
  uint64_t index = k;  // sample index within the data
  switch (clip.sampleRate()) {
    case 11025:
      index = k / 2;
      break;
    case 44100:
      index = k * 2;
      break;
    default:
      break;
  }
  const uint8_t* p = clip.samples() + index * bytesPerSample;
  if (bytesPerSample == 1) return (static_cast<int32_t>(*p) - 128) * 256;
  return getI16(p);
}

int64_t slopeSamples(int32_t slope) { return slope > 0 ? static_cast<int64_t>(slope) * kSamplesPerTenth : 0; }

int64_t windowSamples(int64_t tenths) { return tenths > 0 ? tenths * kSamplesPerTenth : 0; }

GainRun gainRunAt(int64_t i, int64_t O, int64_t P, int64_t K) {
  if (K <= 0) return {GainShape::Plateau, P};
  if (P - O < 2 * K) {  // a short pause: up for its first half, down for the rest
    const int64_t middle = (P + O) / 2;
    return i < middle ? GainRun{GainShape::Up, middle} : GainRun{GainShape::Down, P};
  }
  if (i < O + K) return {GainShape::Up, O + K};
  if (i < P - K) return {GainShape::Plateau, P - K};
  return {GainShape::Down, P};
}

double musicGain(int64_t i, int64_t O, int64_t P, int64_t K, int32_t Lm) {
  switch (gainRunAt(i, O, P, K).shape) {
    case GainShape::Up:
      return up(i, O, K, Lm);
    case GainShape::Down:
      return down(i, P, K, Lm);
    default:
      return 100.0;
  }
}

int64_t amplify(int32_t m, int32_t A) {
  if (A == 100) return m;
  return static_cast<int64_t>(m) * A / 100;
}

int16_t clampSample(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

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

uint64_t nextProgressPoint(uint64_t g, uint64_t L, int last) {
  if (L == 0 || g > L) return UINT64_MAX;
  const uint64_t first = (g + 99) / 100 * 100;
  // The percent never falls as g grows: start near where it reaches
  // last + 1, step back while the point before already differs, then
  // forward to the first point that does.
  uint64_t c = first;
  if (last >= 0) {
    const uint64_t estimate = static_cast<uint64_t>(last + 1) * L / 100 / 100 * 100;
    c = std::max(first, std::min(estimate, L / 100 * 100));
  }
  while (c >= first + 100 && progressPercent(c - 100, L) != last) c -= 100;
  while (c <= L && progressPercent(c, L) == last) c += 100;
  return c <= L ? c : UINT64_MAX;
}

// --- Runs --------------------------------------------------------------------

namespace {

// The widest values the 32-bit loops take: amplifications and levels up to
// 1 000 % keep |m| * Lm + |s| * Lc below 2^31 (m at most 32 768 * A / 100).
constexpr int32_t kFastLimit = 1000;

bool fastLevels(int32_t Lm, int32_t Lc) { return Lm >= 0 && Lm <= kFastLimit && Lc >= -kFastLimit && Lc <= kFastLimit; }

// The sample data of a clip and how output positions map onto it.
struct ClipReader {
  const uint8_t* data = nullptr;
  unsigned width = 0;  // bytes per sample, 1 or 2
  int rateShift = 0;   // -1: 11 025 Hz (k / 2), 0: k, 1: 44 100 Hz (2 k)

  explicit ClipReader(const WavImage& clip) {
    if (clip.empty()) return;
    width = clip.bitsPerSample() / 8u;
    data = clip.samples();
    rateShift = clip.sampleRate() == 11025 ? -1 : clip.sampleRate() == 44100 ? 1 : 0;
  }
};

template <unsigned Width, int Shift>
void fetchLoop(const uint8_t* data, uint64_t k0, std::size_t n, int32_t* out) {
  for (std::size_t t = 0; t < n; ++t) {
    const uint64_t k = k0 + t;
    const uint64_t index = Shift < 0 ? k / 2 : Shift > 0 ? 2 * k : k;
    const uint8_t* p = data + index * Width;
    out[t] = Width == 1 ? (static_cast<int32_t>(*p) - 128) * 256 : getI16(p);
  }
}

}  // namespace

void fetchSamples(const WavImage& clip, uint64_t k0, std::size_t n, int32_t* out) {
  // Positions past the clip give 0, as in fetchSample.
  const uint64_t count = clipSampleCount(clip);
  const std::size_t inside = k0 >= count ? 0 : static_cast<std::size_t>(std::min<uint64_t>(n, count - k0));
  std::fill(out + inside, out + n, 0);
  if (inside == 0) return;
  const ClipReader r(clip);
  switch (r.width * 4 + static_cast<unsigned>(r.rateShift + 1)) {
    case 4:
      fetchLoop<1, -1>(r.data, k0, inside, out);
      break;
    case 5:
      fetchLoop<1, 0>(r.data, k0, inside, out);
      break;
    case 6:
      fetchLoop<1, 1>(r.data, k0, inside, out);
      break;
    case 8:
      fetchLoop<2, -1>(r.data, k0, inside, out);
      break;
    case 9:
      fetchLoop<2, 0>(r.data, k0, inside, out);
      break;
    case 10:
      fetchLoop<2, 1>(r.data, k0, inside, out);
      break;
    default:
      std::fill(out, out + inside, 0);
      break;  // clipSampleCount is 0 for other widths
  }
}

namespace {

// amplify for |A| <= kFastLimit: the product fits 32 bits, and so does
// the result (at most 327 680). The loops are built twice, for A = 100
// (the samples as they are) and for any other A, so neither tests A per
// sample.
template <bool Amplify>
inline int32_t amplified(int32_t m, int32_t A) {
  if constexpr (Amplify) return m * A / 100;
  return m;
}

// mixPause for a gain that is a finite number: the clamp, then the
// truncation toward zero.
inline int16_t pauseValue(int32_t m, double G) {
  const double v = (static_cast<double>(m) * G) * 0.01;
  return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0)));
}

// The three loops. Each is built for the plain instruction set and, on
// x86-64, once more for AVX2 (the same arithmetic in wider registers),
// taken when the processor has it.
template <bool Amplify>
inline void speechBody(const int32_t* music, int32_t A, const int32_t* speech, std::size_t n, int32_t Lm, int32_t Lc,
                       uint8_t* out) {
  for (std::size_t t = 0; t < n; ++t) {
    const int32_t v = (amplified<Amplify>(music[t], A) * Lm + speech[t] * Lc) / 100;
    putI16(out + 2 * t, static_cast<int16_t>(std::clamp(v, -32768, 32767)));
  }
}

template <bool Amplify>
inline void plateauBody(const int32_t* music, int32_t A, std::size_t n, uint8_t* out) {
  for (std::size_t t = 0; t < n; ++t) putI16(out + 2 * t, pauseValue(amplified<Amplify>(music[t], A), 100.0));
}

// The ramps with every term in 32 bits: G = (x * Lm + y * 100.0) / K, x
// running from `x0` by `dx`, y from `y0` by -dx.
template <bool Amplify>
inline void rampBody(const int32_t* music, int32_t A, std::size_t n, int32_t x0, int32_t y0, int32_t dx, int32_t Lm,
                     double K, uint8_t* out) {
  for (std::size_t t = 0; t < n; ++t) {
    const int32_t step = static_cast<int32_t>(t) * dx;
    const double G = (static_cast<double>((x0 + step) * Lm) + static_cast<double>(y0 - step) * 100.0) / K;
    putI16(out + 2 * t, pauseValue(amplified<Amplify>(music[t], A), G));
  }
}

#ifdef KESTROVA_SIMD_X86
__attribute__((target("avx2"))) void speechAvx2(const int32_t* music, int32_t A, const int32_t* speech, std::size_t n,
                                                int32_t Lm, int32_t Lc, uint8_t* out) {
  if (A == 100) return speechBody<false>(music, A, speech, n, Lm, Lc, out);
  speechBody<true>(music, A, speech, n, Lm, Lc, out);
}
__attribute__((target("avx2"))) void plateauAvx2(const int32_t* music, int32_t A, std::size_t n, uint8_t* out) {
  if (A == 100) return plateauBody<false>(music, A, n, out);
  plateauBody<true>(music, A, n, out);
}
__attribute__((target("avx2"))) void rampAvx2(const int32_t* music, int32_t A, std::size_t n, int32_t x0, int32_t y0,
                                              int32_t dx, int32_t Lm, double K, uint8_t* out) {
  if (A == 100) return rampBody<false>(music, A, n, x0, y0, dx, Lm, K, out);
  rampBody<true>(music, A, n, x0, y0, dx, Lm, K, out);
}
bool hasAvx2() { return processorSimd() != Simd::Portable; }
#endif

void speechLoop(const int32_t* music, int32_t A, const int32_t* speech, std::size_t n, int32_t Lm, int32_t Lc,
                uint8_t* out) {
#ifdef KESTROVA_SIMD_X86
  if (hasAvx2()) return speechAvx2(music, A, speech, n, Lm, Lc, out);
#endif
  if (A == 100) return speechBody<false>(music, A, speech, n, Lm, Lc, out);
  speechBody<true>(music, A, speech, n, Lm, Lc, out);
}

void plateauLoop(const int32_t* music, int32_t A, std::size_t n, uint8_t* out) {
#ifdef KESTROVA_SIMD_X86
  if (hasAvx2()) return plateauAvx2(music, A, n, out);
#endif
  if (A == 100) return plateauBody<false>(music, A, n, out);
  plateauBody<true>(music, A, n, out);
}

void rampLoop(const int32_t* music, int32_t A, std::size_t n, int32_t x0, int32_t y0, int32_t dx, int32_t Lm, double K,
              uint8_t* out) {
#ifdef KESTROVA_SIMD_X86
  if (hasAvx2()) return rampAvx2(music, A, n, x0, y0, dx, Lm, K, out);
#endif
  if (A == 100) return rampBody<false>(music, A, n, x0, y0, dx, Lm, K, out);
  rampBody<true>(music, A, n, x0, y0, dx, Lm, K, out);
}

}  // namespace

void mixSpeechRun(const int32_t* music, int32_t A, const int32_t* speech, std::size_t n, int32_t Lm, int32_t Lc,
                  uint8_t* out) {
  if (fastLevels(Lm, Lc) && A >= -kFastLimit && A <= kFastLimit) {
    speechLoop(music, A, speech, n, Lm, Lc, out);
    return;
  }
  for (std::size_t t = 0; t < n; ++t) putI16(out + 2 * t, mixSpeech(amplify(music[t], A), speech[t], Lm, Lc));
}

void mixPauseRun(const int32_t* music, int32_t A, std::size_t n, GainShape shape, int64_t i, int64_t O, int64_t P,
                 int64_t K, int32_t Lm, uint8_t* out) {
  const bool fastA = A >= -kFastLimit && A <= kFastLimit;
  if (shape == GainShape::Plateau && fastA) {
    plateauLoop(music, A, n, out);
    return;
  }
  // The ramps: x is O + K - i going up, i + K - P going down, from 0 to K,
  // so its product with Lm stays below 2^31 when K * Lm does, and the
  // 32-bit unsigned product of the formula is that same number; y is i - O
  // going up, P - i going down. With P + K below 2^31 every term fits 32
  // bits.
  constexpr int64_t kLimit = int64_t{1} << 31;
  const bool fastRamp = fastA && Lm >= 0 && K > 0 && K < kLimit && K * std::max<int64_t>(Lm, 1) < kLimit && O >= 0 &&
                        i >= O && i + static_cast<int64_t>(n) <= P && P + K < kLimit;
  if (shape != GainShape::Plateau && fastRamp) {
    const double k = static_cast<double>(K);
    if (shape == GainShape::Up) {
      rampLoop(music, A, n, static_cast<int32_t>(O + K - i), static_cast<int32_t>(i - O), -1, Lm, k, out);
    } else {
      rampLoop(music, A, n, static_cast<int32_t>(i + K - P), static_cast<int32_t>(P - i), 1, Lm, k, out);
    }
    return;
  }
  for (std::size_t t = 0; t < n; ++t)
    putI16(out + 2 * t, mixPause(amplify(music[t], A), musicGain(i + static_cast<int64_t>(t), O, P, K, Lm)));
}

}  // namespace kestrova
