#include "audio/dsp/k_weighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrova {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The analog prototypes, as BS.1770-4's 48 kHz coefficients imply them.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
// The shelf's band-edge gain: the exponent of the high-frequency gain.
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// Frames whose squares are summed in float before they go into the lane's
// double sum (the float sum's rounding stays far under 1e-5 of it).
constexpr std::size_t kFloatSum = 64;

// The recursion over kKWeightingLanes lanes, in float (the error this
// leaves in a step's energy is under 1e-5 of it), as vectors of W lanes
// whose recursions overlap in the processor (one vector alone would wait on
// each frame's multiply-add): two of 8 lanes, or one of 16 with AVX-512.
// Each section is written with the term of the last output last, so one
// multiply and one subtraction are all that a frame waits on. The lanes'
// inputs may come scaled by a power of two (16-bit samples as they are):
// the state is scaled alike and the squares unscaled by `squareScale`
// (exactly: a power of two changes no rounding).
constexpr std::size_t kVector = 8;  // the lanes of a vector where no width is said
template <std::size_t W>
struct Vectors {
  typedef float V __attribute__((vector_size(sizeof(float) * W)));
};
typedef Vectors<kVector>::V Lanes;

// A vector's recursion state: the shelf's last two outputs (the
// high-pass's inputs), the high-pass's last two outputs, and the sum of
// squares. The last two inputs are read again from the frames before, which
// leaves the recursion few enough values to keep in registers.
template <typename V>
struct Section {
  V y1, y2, z1, z2, acc;
};

struct Coefficients {
  float sb0, sb1, sb2, sa1, sa2, ha1, ha2;
};

template <typename V>
__attribute__((always_inline)) inline void stepLanes(const Coefficients& c, Section<V>& s, const V& x, const V& x1,
                                                     const V& x2) {
  const V y = c.sb0 * x + c.sb1 * x1 + c.sb2 * x2 - c.sa2 * s.y2 - c.sa1 * s.y1;
  // The high-pass's numerator is (1 - z^-1)^2 at every rate: its three
  // multiplies are left out.
  const V z = (y + s.y2) - (s.y1 + s.y1) - c.ha2 * s.z2 - c.ha1 * s.z1;
  s.y2 = s.y1;
  s.y1 = y;
  s.z2 = s.z1;
  s.z1 = z;
  s.acc += z * z;
}

// `in` holds `frames` frames of kKWeightingLanes values after two frames
// this call writes: the last two inputs, from the state.
template <std::size_t W>
__attribute__((always_inline)) inline void filterBody(const KWeighting& k, double* state, float* in, std::size_t frames,
                                                      double* sums, double stateScale, double squareScale) {
  typedef typename Vectors<W>::V V;
  constexpr std::size_t L = kKWeightingLanes;
  constexpr std::size_t G = L / W;
  static_assert(G == 1 || G == 2, "one or two vectors");
  if (frames == 0) return;
  for (std::size_t l = 0; l < L; ++l) {
    in[L + l] = static_cast<float>(state[0 * L + l] * stateScale);
    in[l] = static_cast<float>(state[1 * L + l] * stateScale);
  }
  Section<V> s[G];
  V Section<V>::*const held[] = {&Section<V>::y1, &Section<V>::y2, &Section<V>::z1, &Section<V>::z2};
  for (std::size_t v = 0; v < 4; ++v)
    for (std::size_t g = 0; g < G; ++g)
      for (std::size_t l = 0; l < W; ++l)
        (s[g].*held[v])[l] = static_cast<float>(state[(v + 2) * L + g * W + l] * stateScale);
  const Coefficients c{static_cast<float>(k.shelf.b0),   static_cast<float>(k.shelf.b1),
                       static_cast<float>(k.shelf.b2),   static_cast<float>(k.shelf.a1),
                       static_cast<float>(k.shelf.a2),   static_cast<float>(k.highPass.a1),
                       static_cast<float>(k.highPass.a2)};
  const float* const x = in + 2 * L;
  for (std::size_t at = 0; at < frames;) {
    const std::size_t n = std::min(kFloatSum, frames - at);
    for (std::size_t g = 0; g < G; ++g) s[g].acc = V{};
    for (std::size_t f = 0; f < n; ++f, ++at) {
      const float* now = x + at * L;  // frames at - 1 and at - 2 just before
      V xa, xa1, xa2;
      std::memcpy(&xa, now, sizeof xa);
      std::memcpy(&xa1, now - L, sizeof xa1);
      std::memcpy(&xa2, now - 2 * L, sizeof xa2);
      stepLanes(c, s[0], xa, xa1, xa2);
      if constexpr (G == 2) {
        V xb, xb1, xb2;
        std::memcpy(&xb, now + W, sizeof xb);
        std::memcpy(&xb1, now - L + W, sizeof xb1);
        std::memcpy(&xb2, now - 2 * L + W, sizeof xb2);
        stepLanes(c, s[1], xb, xb1, xb2);
      }
    }
    for (std::size_t g = 0; g < G; ++g)
      for (std::size_t l = 0; l < W; ++l) sums[g * W + l] += static_cast<double>(s[g].acc[l]) * squareScale;
  }
  const float* const last = x + frames * L;  // after the last frame
  for (std::size_t l = 0; l < L; ++l) {
    state[0 * L + l] = static_cast<double>((last - L)[l]) / stateScale;
    state[1 * L + l] = static_cast<double>((last - 2 * L)[l]) / stateScale;
  }
  for (std::size_t v = 0; v < 4; ++v)
    for (std::size_t g = 0; g < G; ++g)
      for (std::size_t l = 0; l < W; ++l)
        state[(v + 2) * L + g * W + l] = static_cast<double>((s[g].*held[v])[l]) / stateScale;
}

// Lanes from memory (a reference, not a value: no vector crosses a call);
// 16-bit samples as they are (exact in float), the recursion scaled to
// them (see filterBody).
typedef int16_t Shorts __attribute__((vector_size(sizeof(int16_t) * kVector)));
__attribute__((always_inline)) inline void loadLanes(Lanes& v, const float* x) { std::memcpy(&v, x, sizeof v); }
__attribute__((always_inline)) inline void loadLanes(Lanes& v, const int16_t* x) {
  Shorts s;
  std::memcpy(&s, x, sizeof s);
  v = __builtin_convertvector(s, Lanes);
}
__attribute__((always_inline)) inline float sampleOf(float x) { return x; }
__attribute__((always_inline)) inline float sampleOf(int16_t x) { return static_cast<float>(x); }
// The scale of a type's samples against full scale 1.0.
constexpr double scaleOf(float) { return 1.0; }
constexpr double scaleOf(int16_t) { return 32768.0; }

// Rows i of 8 become columns: three rounds of interleaving row i with row
// i + 4 (the first halves, then the second halves) into rows 2i and 2i + 1.
// Named values, not an array, so that they stay in registers.
#define KESTROVA_ZIP(a, b, lo, hi)                              \
  lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11); \
  hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15)

// The frames of the segments laid out as one vector of lanes in frames of
// kKWeightingLanes values: lane g * channels + c of the vector holds
// channel c of segment g (segments: kVector / channels). Eight frames at a
// time: each lane's eight values in a register (for stereo, a segment's two
// channels taken apart), then the 8 x 8 block transposed.
template <typename T>
__attribute__((always_inline)) inline void gatherBody(const T* const* segments, unsigned channels, std::size_t frames,
                                                      float* out) {
  constexpr std::size_t L = kKWeightingLanes;
  static_assert(kVector == 8, "the transposition is of 8 x 8 blocks");
  std::size_t f = 0;
  if (channels == 1 || channels == 2) {
    for (; f + 8 <= frames; f += 8) {
      Lanes r0, r1, r2, r3, r4, r5, r6, r7;
      if (channels == 1) {
        loadLanes(r0, segments[0] + f);
        loadLanes(r1, segments[1] + f);
        loadLanes(r2, segments[2] + f);
        loadLanes(r3, segments[3] + f);
        loadLanes(r4, segments[4] + f);
        loadLanes(r5, segments[5] + f);
        loadLanes(r6, segments[6] + f);
        loadLanes(r7, segments[7] + f);
      } else {
        Lanes a, b;
#define KESTROVA_APART(g, left, right)                             \
  loadLanes(a, segments[g] + 2 * f);                               \
  loadLanes(b, segments[g] + 2 * f + 8);                           \
  left = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14); \
  right = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15)
        KESTROVA_APART(0, r0, r1);
        KESTROVA_APART(1, r2, r3);
        KESTROVA_APART(2, r4, r5);
        KESTROVA_APART(3, r6, r7);
#undef KESTROVA_APART
      }
      Lanes a0, a1, a2, a3, a4, a5, a6, a7;
      KESTROVA_ZIP(r0, r4, a0, a1);
      KESTROVA_ZIP(r1, r5, a2, a3);
      KESTROVA_ZIP(r2, r6, a4, a5);
      KESTROVA_ZIP(r3, r7, a6, a7);
      KESTROVA_ZIP(a0, a4, r0, r1);
      KESTROVA_ZIP(a1, a5, r2, r3);
      KESTROVA_ZIP(a2, a6, r4, r5);
      KESTROVA_ZIP(a3, a7, r6, r7);
      KESTROVA_ZIP(r0, r4, a0, a1);
      KESTROVA_ZIP(r1, r5, a2, a3);
      KESTROVA_ZIP(r2, r6, a4, a5);
      KESTROVA_ZIP(r3, r7, a6, a7);
      float* o = out + f * L;
      std::memcpy(o + 0 * L, &a0, sizeof(Lanes));
      std::memcpy(o + 1 * L, &a1, sizeof(Lanes));
      std::memcpy(o + 2 * L, &a2, sizeof(Lanes));
      std::memcpy(o + 3 * L, &a3, sizeof(Lanes));
      std::memcpy(o + 4 * L, &a4, sizeof(Lanes));
      std::memcpy(o + 5 * L, &a5, sizeof(Lanes));
      std::memcpy(o + 6 * L, &a6, sizeof(Lanes));
      std::memcpy(o + 7 * L, &a7, sizeof(Lanes));
    }
  }
  for (; f < frames; ++f)
    for (std::size_t l = 0; l < kVector; ++l)
      out[f * L + l] = sampleOf(segments[l / channels][f * channels + l % channels]);
}
#undef KESTROVA_ZIP

// Frames gathered at a time (16 KB of lanes).
constexpr std::size_t kGather = 256;

template <std::size_t W, typename T>
__attribute__((always_inline)) inline void segmentsBody(const KWeighting& k, double* state, const T* const* segments,
                                                        unsigned channels, std::size_t frames, double* sums) {
  constexpr std::size_t L = kKWeightingLanes;
  alignas(32) float lanes[(kGather + 2) * L];  // two frames of inputs before
  const T* at[L];
  const std::size_t perVector = kVector / channels;
  const double scale = scaleOf(T{});
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kGather, frames - done);
    for (std::size_t g = 0; g < L / channels; ++g) at[g] = segments[g] + done * channels;
    for (std::size_t v = 0; v < L / kVector; ++v)
      gatherBody(at + v * perVector, channels, n, lanes + 2 * L + v * kVector);
    filterBody<W>(k, state, lanes, n, sums, scale, 1.0 / (scale * scale));
    done += n;
  }
}

// Lanes as they are, through a buffer with room for the inputs before.
template <std::size_t W>
__attribute__((always_inline)) inline void lanesBody(const KWeighting& k, double* state, const float* in,
                                                     std::size_t frames, double* sums) {
  constexpr std::size_t L = kKWeightingLanes;
  alignas(32) float lanes[(kGather + 2) * L];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kGather, frames - done);
    std::memcpy(lanes + 2 * L, in + done * L, n * L * sizeof(float));
    filterBody<W>(k, state, lanes, n, sums, 1.0, 1.0);
    done += n;
  }
}

void filterPortable(const KWeighting& k, double* state, const float* in, std::size_t frames, double* sums) {
  lanesBody<kVector>(k, state, in, frames, sums);
}
template <typename T>
void segmentsPortable(const KWeighting& k, double* state, const T* const* segments, unsigned channels,
                      std::size_t frames, double* sums) {
  segmentsBody<kVector>(k, state, segments, channels, frames, sums);
}

#ifdef KESTROVA_SIMD_X86
// With AVX2 (and FMA, which every AVX2 processor has), products and sums
// fused: the lanes' rounding differs from the baseline's by an ulp here
// and there, far under what the figures show.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=fast")
#endif
__attribute__((target("avx2,fma"))) void filterAvx2(const KWeighting& k, double* state, const float* in,
                                                    std::size_t frames, double* sums) {
  lanesBody<kVector>(k, state, in, frames, sums);
}
template <typename T>
__attribute__((target("avx2,fma"))) void segmentsAvx2(const KWeighting& k, double* state, const T* const* segments,
                                                      unsigned channels, std::size_t frames, double* sums) {
  segmentsBody<kVector>(k, state, segments, channels, frames, sums);
}
// With AVX-512 the 16 lanes are one vector, and its 32 registers hold the
// whole recursion: the same products and sums, lane by lane, as AVX2's.
__attribute__((target("avx512f,avx2,fma"))) void filterAvx512(const KWeighting& k, double* state, const float* in,
                                                              std::size_t frames, double* sums) {
  lanesBody<kKWeightingLanes>(k, state, in, frames, sums);
}
template <typename T>
__attribute__((target("avx512f,avx2,fma"))) void segmentsAvx512(const KWeighting& k, double* state,
                                                                const T* const* segments, unsigned channels,
                                                                std::size_t frames, double* sums) {
  segmentsBody<kKWeightingLanes>(k, state, segments, channels, frames, sums);
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif
#endif

template <typename T>
void segmentsOf(Simd simd, const KWeighting& k, double* state, const T* const* segments, unsigned channels,
                std::size_t frames, double* sums) {
#ifdef KESTROVA_SIMD_X86
  if (simd == Simd::Avx512) return segmentsAvx512(k, state, segments, channels, frames, sums);
  if (simd == Simd::Avx2) return segmentsAvx2(k, state, segments, channels, frames, sums);
#else
  (void)simd;
#endif
  segmentsPortable(k, state, segments, channels, frames, sums);
}

}  // namespace

KWeighting kWeightingAt(double rate) {
  KWeighting k;
  {
    const double K = std::tan(kPi * kShelfHz / rate);
    const double Vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double Vb = std::pow(Vh, kShelfBandExponent);
    const double a0 = 1.0 + K / kShelfQ + K * K;
    k.shelf.b0 = (Vh + Vb * K / kShelfQ + K * K) / a0;
    k.shelf.b1 = 2.0 * (K * K - Vh) / a0;
    k.shelf.b2 = (Vh - Vb * K / kShelfQ + K * K) / a0;
    k.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
    k.shelf.a2 = (1.0 - K / kShelfQ + K * K) / a0;
  }
  {
    const double K = std::tan(kPi * kHighPassHz / rate);
    const double a0 = 1.0 + K / kHighPassQ + K * K;
    // The numerator as the 48 kHz coefficients give it: (1 - z^-1)^2,
    // unscaled.
    k.highPass.b0 = 1.0;
    k.highPass.b1 = -2.0;
    k.highPass.b2 = 1.0;
    k.highPass.a1 = 2.0 * (K * K - 1.0) / a0;
    k.highPass.a2 = (1.0 - K / kHighPassQ + K * K) / a0;
  }
  return k;
}

KWeightingLanes::KWeightingLanes(double rate, Simd widest) : k_(kWeightingAt(rate)), simd_(simdUpTo(widest)) {}

void KWeightingLanes::reset() { state_.fill(0.0); }

void KWeightingLanes::addSquares(const float* lanes, std::size_t frames, double* sums) {
#ifdef KESTROVA_SIMD_X86
  if (simd_ == Simd::Avx512) return filterAvx512(k_, state_.data(), lanes, frames, sums);
  if (simd_ == Simd::Avx2) return filterAvx2(k_, state_.data(), lanes, frames, sums);
#endif
  filterPortable(k_, state_.data(), lanes, frames, sums);
}

void KWeightingLanes::addSegmentSquares(const float* const* segments, unsigned channels, std::size_t frames,
                                        double* sums) {
  segmentsOf(simd_, k_, state_.data(), segments, channels, frames, sums);
}

void KWeightingLanes::addSegmentSquares(const int16_t* const* segments, unsigned channels, std::size_t frames,
                                        double* sums) {
  segmentsOf(simd_, k_, state_.data(), segments, channels, frames, sums);
}

}  // namespace kestrova
