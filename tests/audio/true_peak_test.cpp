// The true-peak meter's skipping and its points four at a time give the
// peak of every interpolated point computed one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio/dsp/true_peak.h"

namespace kestrova {
namespace {

// Every point, one by one: the frames and the three phases between each
// frame and the next, the signal silent before and after.
double everyPoint(const std::vector<float>& x, unsigned channels) {
  const int64_t n = static_cast<int64_t>(x.size() / channels);
  const float* h = truePeakPhases();
  double peak = 0;
  for (unsigned ch = 0; ch < channels; ++ch) {
    const auto at = [&](int64_t f) { return f < 0 || f >= n ? 0.0f : x[f * channels + ch]; };
    for (int64_t c = -kTruePeakHalf; c < n + kTruePeakHalf; ++c) {
      peak = std::max(peak, static_cast<double>(std::fabs(at(c))));
      for (int p = 0; p < kTruePeakPhases; ++p) {
        float y = 0.0f;
        for (int t = 0; t < kTruePeakTaps; ++t) y += h[p * kTruePeakTaps + t] * at(c - kTruePeakHalf + 1 + t);
        peak = std::max(peak, static_cast<double>(std::fabs(y)));
      }
    }
  }
  return peak;
}

TEST(TruePeakMeter, EveryPointOneByOneWhateverTheBlocks) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  const struct {
    const char* name;
    unsigned channels;
    int overAt;  // where a burst whose peak falls between frames starts
  } cases[] = {{"mono, over early", 1, 5}, {"mono, over late", 1, 9990}, {"stereo, over mid", 2, 4321}};
  for (const auto& c : cases) {
    std::vector<float> x(10000 * c.channels);
    for (float& v : x) v = noise(random);
    // A tone at a quarter of the rate, 45 degrees off the frames: its
    // frames reach 0.64, the points between them about 0.9.
    for (int k = 0; k < 12 && c.overAt + k < 10000; ++k)
      x[(c.overAt + k) * c.channels + c.channels - 1] =
          static_cast<float>(0.9 * std::sin(3.14159265358979 / 2 * k + 3.14159265358979 / 4));
    const double want = everyPoint(x, c.channels);
    float frames = 0;
    for (float v : x) frames = std::max(frames, std::fabs(v));
    EXPECT_GT(want, frames + 0.1) << c.name << ": the peak is between frames";
    for (std::size_t block : {1u, 7u, 64u, 1000u, 10000u}) {
      TruePeakMeter meter(c.channels);
      for (std::size_t at = 0; at < 10000; at += block)
        meter.add(x.data() + at * c.channels, std::min<std::size_t>(block, 10000 - at));
      EXPECT_FLOAT_EQ(static_cast<float>(meter.peak()), static_cast<float>(want)) << c.name << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace kestrova
