// Our K-weighting and the meter measured in runs, held to libebur128 (the
// LoudnessMeter) on varied signals, and to itself measured in one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "audio/dsp/k_weighting.h"
#include "audio/dsp/loudness.h"
#include "audio/dsp/stepped_loudness.h"
#include "audio/dsp/true_peak.h"
#include "base/simd.h"
#include "support/speech_like.h"

namespace kestrova {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The coefficients BS.1770-4 publishes for 48 kHz.
TEST(KWeighting, GivesThePublishedCoefficientsAt48kHz) {
  const KWeighting k = kWeightingAt(48000);
  const struct {
    const char* name;
    double got, published;
  } cases[] = {
      {"shelf b0", k.shelf.b0, 1.53512485958697},
      {"shelf b1", k.shelf.b1, -2.69169618940638},
      {"shelf b2", k.shelf.b2, 1.19839281085285},
      {"shelf a1", k.shelf.a1, -1.69065929318241},
      {"shelf a2", k.shelf.a2, 0.73248077421585},
      {"high-pass b0", k.highPass.b0, 1.0},
      {"high-pass b1", k.highPass.b1, -2.0},
      {"high-pass b2", k.highPass.b2, 1.0},
      {"high-pass a1", k.highPass.a1, -1.99004745483398},
      {"high-pass a2", k.highPass.a2, 0.99007225036621},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.published, 1e-8) << c.name;
}

// The filter's gain on a steady tone, at every rate the meters take: about
// +4 dB well above the shelf, 0 dB at 1 kHz (BS.1770's reference, the
// -0.691 of the loudness formula aside), falling under 38 Hz.
TEST(KWeighting, ToneGainsAtEveryRate) {
  for (double rate : {22050.0, 44100.0, 48000.0}) {
    const struct { double hz, lowDb, highDb; } tones[] = {{1000, 0.55, 0.75}, {8000, 3.7, 4.1}, {20, -14.0, -12.5}};
    for (const auto& tone : tones) {
      KWeightingLanes filter(rate);
      const std::size_t n = static_cast<std::size_t>(rate);  // 1 s: 0.5 s of settling, 0.5 s measured
      std::vector<float> lanes(n * kKWeightingLanes);
      for (std::size_t f = 0; f < n; ++f)
        for (std::size_t l = 0; l < kKWeightingLanes; ++l)
          lanes[f * kKWeightingLanes + l] = static_cast<float>(std::sin(2 * kPi * tone.hz * f / rate + l));
      std::vector<double> settle(kKWeightingLanes), sums(kKWeightingLanes);
      filter.addSquares(lanes.data(), n / 2, settle.data());
      filter.addSquares(lanes.data() + n / 2 * kKWeightingLanes, n - n / 2, sums.data());
      for (std::size_t l = 0; l < kKWeightingLanes; ++l) {
        const double db = 10 * std::log10(sums[l] / static_cast<double>(n - n / 2) / 0.5);
        EXPECT_GT(db, tone.lowDb) << rate << " Hz, tone " << tone.hz << ", lane " << l;
        EXPECT_LT(db, tone.highDb) << rate << " Hz, tone " << tone.hz << ", lane " << l;
      }
    }
  }
}

// Every vector width this processor has gives the sums of the others: the
// AVX-512 code exactly AVX2's (the same fused products, lane by lane), the
// baseline within float rounding (1e-4 of a lane's energy); float lanes, and 16-bit segments of one
// and two channels (filtered in calls of uneven lengths, the state carried
// over).
TEST(KWeighting, EveryVectorWidthGivesTheSameSums) {
  constexpr std::size_t L = kKWeightingLanes, kFrames = 3000;
  std::vector<float> lanes(kFrames * L);
  for (std::size_t f = 0; f < kFrames; ++f)
    for (std::size_t l = 0; l < L; ++l)
      lanes[f * L + l] = static_cast<float>(test::speechLike(f * 7 + l * 977, 0, 44100));
  std::vector<int16_t> shorts(kFrames * L);
  for (std::size_t i = 0; i < shorts.size(); ++i)
    shorts[i] = static_cast<int16_t>(std::lround(std::clamp(1.5 * test::speechLike(i, 0, 22050), -1.0, 0.99) * 32768));
  const auto sumsWith = [&](Simd simd, int input) {
    KWeightingLanes filter(22050, simd);
    std::vector<double> sums(L, 0.0);
    for (std::size_t at = 0, want = 1; at < kFrames; want = want * 3 + 1) {
      const std::size_t n = std::min(want, kFrames - at);
      if (input == 0) {
        filter.addSquares(lanes.data() + at * L, n, sums.data());
      } else {
        const unsigned channels = static_cast<unsigned>(input);
        const int16_t* segments[L];
        for (std::size_t g = 0; g < L / channels; ++g) segments[g] = shorts.data() + (g * kFrames + at) * channels;
        filter.addSegmentSquares(segments, channels, n, sums.data());
      }
      at += n;
    }
    return sums;
  };
  for (int input : {0, 1, 2}) {
    const std::vector<double> base = sumsWith(Simd::Portable, input);
    for (Simd simd : {Simd::Avx2, Simd::Avx512}) {
      if (simdUpTo(simd) != simd) continue;  // not on this processor
      const std::vector<double> got = sumsWith(simd, input);
      for (std::size_t l = 0; l < L; ++l) {
        EXPECT_GT(got[l], 0.0);
        EXPECT_NEAR(got[l], base[l], 1e-4 * base[l]) << "input " << input << ", lane " << l;  // measured 2.6e-5
      }
      if (simd == Simd::Avx512) {
        EXPECT_EQ(got, sumsWith(Simd::Avx2, input)) << input;
      }
    }
  }
}

// A signal: frame f, channel c -> sample.
using Signal = std::function<float(uint64_t f, unsigned c, double rate)>;

float speechLike(uint64_t f, unsigned c, double rate) { return static_cast<float>(test::speechLike(f, c, rate)); }

float tones(uint64_t f, unsigned c, double rate) {
  const double t = static_cast<double>(f) / rate;
  return static_cast<float>(0.25 * std::sin(2 * kPi * 997 * t + c) + 0.2 * std::sin(2 * kPi * 45 * t) +
                            0.1 * std::sin(2 * kPi * 6100 * t));
}

// -45 dB for a minute, then -12 dB: the relative gate drops the start.
float quietThenLoud(uint64_t f, unsigned c, double rate) {
  const double t = static_cast<double>(f) / rate;
  const double a = t < 60 ? 0.0056 : 0.25;
  return static_cast<float>(a * std::sin(2 * kPi * (440 + 110 * c) * t));
}

float silence(uint64_t, unsigned, double) { return 0.0f; }

std::vector<float> render(const Signal& s, uint32_t rate, unsigned channels, uint64_t frames) {
  std::vector<float> x(frames * channels);
  for (uint64_t f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) x[f * channels + c] = s(f, c, rate);
  return x;
}

// Runs of random lengths (a few frames to several seconds, starting
// anywhere in a step), measured on four threads in a shuffled order.
template <typename T>
LoudnessFigures measuredInRuns(const std::vector<T>& x, uint32_t rate, unsigned channels, bool dualMono,
                               unsigned seed) {
  const uint64_t frames = x.size() / channels;
  std::mt19937 random(seed);
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // first frame, frames
  for (uint64_t at = 0; at < frames;) {
    const uint64_t longest = random() % 4 == 0 ? 40 : 8 * rate;
    const uint64_t n = std::min<uint64_t>(frames - at, 1 + random() % longest);
    runs.emplace_back(at, n);
    at += n;
  }
  std::shuffle(runs.begin(), runs.end(), random);
  SteppedLoudness meter(rate, channels, dualMono);
  const std::size_t warm = SteppedLoudness::warmFramesFor(rate);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t r = t; r < runs.size(); r += 4) {
        const auto [first, n] = runs[r];
        const std::size_t w = static_cast<std::size_t>(std::min<uint64_t>(first, warm));
        meter.measureRun(first, x.data() + (first - w) * channels, w, static_cast<std::size_t>(n), first + n == frames);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return meter.figures();
}

struct Case {
  const char* name;
  Signal signal;
  uint32_t rate;
  unsigned channels;
  bool dualMono;
  double seconds;
};

class SteppedLoudnessMatches : public ::testing::TestWithParam<Case> {};

// Against libebur128 (integrated and range within 0.01 LU; measured at
// most 3e-4 apart on these, the float lanes' rounding) and against itself
// in one run (the true peak exactly, the rest within 1e-4 LU; measured
// 1e-5).
TEST_P(SteppedLoudnessMatches, LibraryAndOnePassInRunsInAnyOrder) {
  const Case& c = GetParam();
  const uint64_t frames = static_cast<uint64_t>(c.seconds * c.rate);
  const std::vector<float> x = render(c.signal, c.rate, c.channels, frames);

  LoudnessMeter library(c.rate, c.channels, c.dualMono);
  ASSERT_TRUE(library.ok());
  library.add(x.data(), frames);
  const LoudnessFigures want = library.figures();

  SteppedLoudness whole(c.rate, c.channels, c.dualMono);
  ASSERT_TRUE(whole.ok());
  whole.measureRun(0, x.data(), 0, frames, true);
  const LoudnessFigures one = whole.figures();
  const LoudnessFigures runs = measuredInRuns(x, c.rate, c.channels, c.dualMono, 7);

  EXPECT_EQ(one.frames, frames);
  EXPECT_EQ(runs.frames, frames);
  if (!std::isfinite(want.integratedLufs)) {
    EXPECT_FALSE(std::isfinite(one.integratedLufs));
    EXPECT_FALSE(std::isfinite(runs.integratedLufs));
    EXPECT_EQ(runs.rangeLu, 0.0);
    EXPECT_FALSE(std::isfinite(runs.truePeakDbtp));
    return;
  }
  EXPECT_NEAR(one.integratedLufs, want.integratedLufs, 0.01);
  EXPECT_NEAR(one.rangeLu, want.rangeLu, 0.01);
  EXPECT_DOUBLE_EQ(one.truePeakDbtp, want.truePeakDbtp);
  EXPECT_NEAR(runs.integratedLufs, one.integratedLufs, 1e-4);
  EXPECT_NEAR(runs.rangeLu, one.rangeLu, 1e-4);
  EXPECT_DOUBLE_EQ(runs.truePeakDbtp, one.truePeakDbtp);
}

INSTANTIATE_TEST_SUITE_P(Signals, SteppedLoudnessMatches,
                         ::testing::Values(Case{"speech22050mono", speechLike, 22050, 1, false, 90},
                                           Case{"speech44100stereo", speechLike, 44100, 2, false, 70},
                                           Case{"speech48000dualmono", speechLike, 48000, 1, true, 60},
                                           Case{"tones48000stereo", tones, 48000, 2, false, 20},
                                           Case{"tones22050dualmono", tones, 22050, 1, true, 20},
                                           Case{"gated44100mono", quietThenLoud, 44100, 1, false, 90},
                                           Case{"silence48000stereo", silence, 48000, 2, false, 10}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// 16-bit samples give the figures of the same samples as floats, exactly
// (the same arithmetic once converted), mono and stereo.
TEST(SteppedLoudness, SixteenBitSamplesAsTheirFloats) {
  for (unsigned channels : {1u, 2u}) {
    const uint32_t rate = channels == 1 ? 22050 : 44100;
    const uint64_t frames = 40ull * rate;
    std::vector<int16_t> shorts(frames * channels);
    std::vector<float> floats(shorts.size());
    for (uint64_t f = 0; f < frames; ++f)
      for (unsigned c = 0; c < channels; ++c) {
        const double v = 1.6 * test::speechLike(f, c, rate);  // clipped now and then
        shorts[f * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768.0) * 32768));
        floats[f * channels + c] = static_cast<float>(shorts[f * channels + c]) / 32768.0f;
      }
    const LoudnessFigures a = measuredInRuns(shorts, rate, channels, false, 11);
    const LoudnessFigures b = measuredInRuns(floats, rate, channels, false, 11);
    EXPECT_TRUE(std::isfinite(a.integratedLufs));
    EXPECT_EQ(a.integratedLufs, b.integratedLufs) << channels;
    EXPECT_EQ(a.rangeLu, b.rangeLu) << channels;
    EXPECT_EQ(a.truePeakDbtp, b.truePeakDbtp) << channels;
    EXPECT_EQ(a.frames, b.frames);
  }
}

// Peaks between frames at the very start and the very end of a signal,
// over quiet noise (so that the groups of stretches around them are the
// only ones scanned): in runs as in one pass, TruePeakMeter's figure, above
// the frames' own peak. 16-bit samples, mono and stereo.
TEST(SteppedLoudness, PeaksBetweenTheFirstAndTheLastFrames) {
  for (unsigned channels : {1u, 2u}) {
    for (bool atStart : {true, false}) {
      const uint32_t rate = 22050;
      const uint64_t frames = 3ull * rate + 321;
      std::vector<int16_t> x(frames * channels);
      uint32_t lcg = 3;
      for (auto& v : x) {
        lcg = lcg * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int>(lcg >> 22) - 512);
      }
      // A quarter-rate tone at 45 degrees: its frames at 0.7 of its peak.
      const double amplitude = atStart ? 30000.0 : 26000.0;
      const uint64_t at = atStart ? 0 : frames - 6;
      for (uint64_t f = 0; f < 6; ++f)
        x[(at + f) * channels + channels - 1] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(kPi / 2 * static_cast<double>(f) + kPi / 4)));
      std::vector<float> floats(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) floats[i] = static_cast<float>(x[i]) / 32768.0f;
      TruePeakMeter reference(channels);
      reference.add(floats.data(), frames);
      const double want = reference.peakDbtp();
      EXPECT_GT(want, 20 * std::log10(0.72 * amplitude / 32768)) << channels << ", " << atStart;
      SteppedLoudness whole(rate, channels);
      whole.measureRun(0, x.data(), 0, static_cast<std::size_t>(frames), true);
      EXPECT_DOUBLE_EQ(whole.figures().truePeakDbtp, want) << channels << ", " << atStart;
      for (unsigned seed : {1u, 2u, 3u})
        EXPECT_DOUBLE_EQ(measuredInRuns(x, rate, channels, false, seed).truePeakDbtp, want)
            << channels << ", " << atStart << ", seed " << seed;
    }
  }
}

// Rates and channel counts it does not take: refused, runs ignored, the
// figures silence's.
TEST(SteppedLoudness, RefusesWhatItCannotMeasure) {
  const std::vector<float> x(44100 * 3, 0.5f);
  const struct {
    uint32_t rate;
    unsigned channels;
  } refused[] = {{22051, 1}, {0, 1}, {44100, 0}, {44100, 3}};
  for (const auto& r : refused) {
    SteppedLoudness meter(r.rate, r.channels);
    EXPECT_FALSE(meter.ok()) << r.rate << " Hz, " << r.channels;
    meter.measureRun(0, x.data(), 0, 1000, true);
    const LoudnessFigures f = meter.figures();
    EXPECT_FALSE(std::isfinite(f.integratedLufs));
    EXPECT_EQ(f.frames, 0u);
  }
}

}  // namespace
}  // namespace kestrova
