// A speech-like test signal for the loudness meters and their benchmark:
// syllable-like bursts (a few every second, 60 to 300 ms) of a voiced tone
// and noise, louder and softer phrases over tens of seconds, a pause now
// and then; channel c alike but not equal to the others. Full scale 1.0,
// peaks about 0.5.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrova::test {

inline double speechLike(uint64_t f, unsigned c, double rate) {
  constexpr double kPi = 3.14159265358979323846;
  const double t = static_cast<double>(f) / rate;
  uint64_t h = (f * 2654435761u + c * 40503u) ^ 0x9e3779b97f4a7c15ull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  const double noise = static_cast<double>(h % 20001) / 10000.0 - 1.0;
  const double syllable = std::max(0.0, std::sin(2 * kPi * 3.7 * t) * std::sin(2 * kPi * 0.9 * t + 1.0));
  const double phrase = 0.3 + 0.7 * std::fabs(std::sin(2 * kPi * t / 23.0));
  const double pause = std::fmod(t, 17.0) > 14.5 ? 0.0 : 1.0;
  const double voiced = 0.6 * std::sin(2 * kPi * (140 + 30 * c) * t) + 0.4 * noise;
  return 0.5 * voiced * syllable * phrase * pause;
}

}  // namespace kestrova::test
