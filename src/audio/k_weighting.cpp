#include "audio/k_weighting.h"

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
// leaves in a step's energy is under 1e-5 of it).
// Each section is written with the term of the last output last, so one
// multiply and one subtraction are all that a frame waits on.
typedef float Lanes __attribute__((vector_size(sizeof(float) * kKWeightingLanes)));

__attribute__((always_inline)) inline void filterBody(const KWeighting& k, double* state, const float* in,
                                                      std::size_t frames, double* sums) {
  Lanes x1, x2, y1, y2, z1, z2;
  Lanes* const held[] = {&x1, &x2, &y1, &y2, &z1, &z2};
  for (std::size_t v = 0; v < 6; ++v)
    for (std::size_t l = 0; l < kKWeightingLanes; ++l)
      (*held[v])[l] = static_cast<float>(state[v * kKWeightingLanes + l]);
  const float sb0 = static_cast<float>(k.shelf.b0), sb1 = static_cast<float>(k.shelf.b1),
              sb2 = static_cast<float>(k.shelf.b2), sa1 = static_cast<float>(k.shelf.a1),
              sa2 = static_cast<float>(k.shelf.a2);
  const float hb0 = static_cast<float>(k.highPass.b0), hb1 = static_cast<float>(k.highPass.b1),
              hb2 = static_cast<float>(k.highPass.b2), ha1 = static_cast<float>(k.highPass.a1),
              ha2 = static_cast<float>(k.highPass.a2);
  for (std::size_t at = 0; at < frames;) {
    const std::size_t n = std::min(kFloatSum, frames - at);
    Lanes acc = {};
    for (std::size_t f = 0; f < n; ++f, ++at) {
      Lanes x;
      std::memcpy(&x, in + at * kKWeightingLanes, sizeof x);
      const Lanes y = sb0 * x + sb1 * x1 + sb2 * x2 - sa2 * y2 - sa1 * y1;
      const Lanes z = hb0 * y + hb1 * y1 + hb2 * y2 - ha2 * z2 - ha1 * z1;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      z2 = z1;
      z1 = z;
      acc += z * z;
    }
    for (std::size_t l = 0; l < kKWeightingLanes; ++l) sums[l] += static_cast<double>(acc[l]);
  }
  for (std::size_t v = 0; v < 6; ++v)
    for (std::size_t l = 0; l < kKWeightingLanes; ++l)
      state[v * kKWeightingLanes + l] = static_cast<double>((*held[v])[l]);
}

void filterPortable(const KWeighting& k, double* state, const float* in, std::size_t frames, double* sums) {
  filterBody(k, state, in, frames, sums);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTROVA_KW_AVX2 1
__attribute__((target("avx2"))) void filterAvx2(const KWeighting& k, double* state, const float* in,
                                                std::size_t frames, double* sums) {
  filterBody(k, state, in, frames, sums);
}
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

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

KWeightingLanes::KWeightingLanes(double rate) : k_(kWeightingAt(rate)) {}

void KWeightingLanes::reset() { state_.fill(0.0); }

void KWeightingLanes::addSquares(const float* lanes, std::size_t frames, double* sums) {
#ifdef KESTROVA_KW_AVX2
  if (hasAvx2()) return filterAvx2(k_, state_.data(), lanes, frames, sums);
#endif
  filterPortable(k_, state_.data(), lanes, frames, sums);
}

}  // namespace kestrova
