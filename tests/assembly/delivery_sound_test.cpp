// What a listener hears of the delivery mix: the full band of a 44 100 Hz
// source at 44 100 and 48 000 Hz, clips levelled as they will sound, clean
// clip edges, the music held up through a pause, a limiter that holds its
// gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "assembly/delivery/delivery_mix.h"
#include "assembly/plan.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;

constexpr double kPi = 3.14159265358979323846;

// Every frame of the delivery mix of `plan`.
std::vector<float> renderAll(const SoundtrackPlan& plan, const DeliveryMixOptions& o) {
  DeliveryMix mix(plan, o);
  std::vector<float> out(mix.totalFrames() * o.channels);
  std::size_t got = 0;
  while (std::size_t n = mix.render(out.data() + got * o.channels, 4096)) got += n;
  EXPECT_FALSE(mix.failed());
  EXPECT_EQ(got, mix.totalFrames());
  return out;
}

// The power of the signal's band [lo, hi] Hz, averaged over Hann-windowed
// blocks of 2 048 frames (a direct transform of the bins of the band only):
// the variance of the band's part of the signal, whatever the rate.
double bandPower(const std::vector<float>& x, double rate, double lo, double hi, std::size_t from) {
  constexpr std::size_t N = 2048;
  std::vector<double> w(N);
  double w2 = 0;
  for (std::size_t n = 0; n < N; ++n) {
    w[n] = 0.5 - 0.5 * std::cos(2 * kPi * n / N);
    w2 += w[n] * w[n];
  }
  const std::size_t k0 = static_cast<std::size_t>(std::ceil(lo * N / rate));
  const std::size_t k1 = static_cast<std::size_t>(std::floor(hi * N / rate));
  double sum = 0;
  int blocks = 0;
  for (std::size_t at = from; at + N <= x.size() && blocks < 8; at += N, ++blocks) {
    for (std::size_t k = k0; k <= k1; ++k) {
      std::complex<double> acc = 0, step = std::polar(1.0, -2 * kPi * k / N), rot = 1;
      for (std::size_t n = 0; n < N; ++n, rot *= step) acc += w[n] * x[at + n] * rot;
      sum += std::norm(acc) * 2 / (N * w2);
    }
  }
  return sum / blocks;
}

// One silent window of `tenths` over the piece "m" at full level, no ramp:
// the output is the music as delivered.
SoundtrackPlan musicOnly(const TempDir& dir, int32_t tenths) {
  SoundtrackPlan plan;
  plan.musicFolder = dir / "m/";
  plan.commentsFolder = dir / "m/";
  plan.musicLevel = 100;
  plan.commentLevel = 100;
  plan.slopeTenths = 0;
  plan.comments = {{"MUET", true, tenths}};
  plan.pieces = {{"m", 100}};
  return plan;
}

TEST(DeliveredBand, A44100HzSourceKeepsItsTopOctaveAndAliasesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "m");
  constexpr std::size_t kFrames = 44100 * 2;
  std::vector<float> source(kFrames);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-9000, 9000);
  test::writeMono16(dir / "m/m.wav", 44100, kFrames, [&](std::size_t k) {
    const int v = noise(rng);
    source[k] = static_cast<float>(v) / 32768.0f;
    return v;
  });
  const double sourceBand = bandPower(source, 44100, 12000, 20000, 4096);
  for (uint32_t rate : {44100u, 48000u}) {
    DeliveryMixOptions o;
    o.rate = rate;
    o.channels = 1;
    const std::vector<float> out = renderAll(musicOnly(dir, 20), o);
    const double band = bandPower(out, rate, 12000, 20000, 4096);
    EXPECT_NEAR(10 * std::log10(band / sourceBand), 0.0, 0.5) << rate;
    if (rate == 44100) {  // passed through: the very samples
      for (std::size_t k = 0; k < kFrames; k += 997) ASSERT_EQ(out[k], source[k]) << k;
    }
  }

  // A 15 kHz tone: nothing but the tone below 13 kHz (taking every other
  // sample put it at 7 050 Hz).
  test::writeMono16(dir / "m/m.wav", 44100, kFrames,
                    [](std::size_t k) { return static_cast<int>(16000 * std::sin(2 * kPi * 15000.0 * k / 44100)); });
  DeliveryMixOptions o;
  o.rate = 48000;
  o.channels = 1;
  const std::vector<float> out = renderAll(musicOnly(dir, 20), o);
  const double tone = bandPower(out, 48000, 14900, 15100, 4096);
  const double rest = bandPower(out, 48000, 100, 13000, 4096);
  EXPECT_LT(10 * std::log10(rest / tone), -90.0);
}

}  // namespace
}  // namespace kestrova
