#include <gtest/gtest.h>

#include "assembly/mixing.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::bytes16;
using test::pcmImage;

TEST(ClipSampleCount, FollowsTheRateAndWidth) {
  const std::vector<uint8_t> eight(10, 128);  // 10 bytes
  struct Case {
    uint32_t rate;
    uint16_t bits;
    uint64_t expected;
  } cases[] = {
      {11025, 8, 20}, {22050, 8, 10}, {44100, 8, 5},  {8000, 8, 10},  {11025, 16, 10},
      {22050, 16, 5}, {44100, 16, 2}, {16000, 16, 5}, {22050, 24, 0},  // a width the loader never delivers counts
                                                                       // nothing
  };
  for (const Case& c : cases) {
    WavImage clip = pcmImage(c.rate, c.bits, 1, eight);
    EXPECT_EQ(clipSampleCount(clip), c.expected) << c.rate << " Hz, " << c.bits << " bits";
  }
}

TEST(ClipSampleCount, NeverCountsPastTheBlock) {
  WavImage clip = pcmImage(22050, 16, 1, bytes16({1, 2, 3}));
  putU32(clip.data() + 40, 1000000);  // a data size the block does not hold
  EXPECT_EQ(clipSampleCount(clip), 3u);
  EXPECT_EQ(fetchSample(clip, 2), 3);
  EXPECT_EQ(fetchSample(clip, 3), 0);
}

TEST(FetchSample, EightBitLevels) {
  WavImage clip = pcmImage(22050, 8, 1, {0, 128, 255});
  EXPECT_EQ(fetchSample(clip, 0), -32768);
  EXPECT_EQ(fetchSample(clip, 1), 0);
  EXPECT_EQ(fetchSample(clip, 2), 32512);
}

TEST(FetchSample, PicksTheSampleOfEachRate) {
  const std::vector<int16_t> s = {100, -200, 300, -400, 500, -600};
  const std::vector<uint8_t> u = {10, 20, 30, 40, 50, 60};
  struct Case {
    uint32_t rate;
    std::vector<int> sixteen;  // fetchSample(k) for k = 0, 1, ...
    std::vector<int> eight;
  } cases[] = {
      {11025, {100, 100, -200, -200, 300, 300}, {-30208, -30208, -27648, -27648}},
      {22050, {100, -200, 300, -400, 500, -600}, {-30208, -27648, -25088}},
      {44100, {100, 300, 500}, {-30208, -25088, -19968}},
      {8000, {100, -200, 300}, {-30208, -27648}},  // other rates read as 22 050 Hz
  };
  for (const Case& c : cases) {
    WavImage clip16 = pcmImage(c.rate, 16, 1, bytes16(s));
    WavImage clip8 = pcmImage(c.rate, 8, 1, u);
    for (std::size_t k = 0; k < c.sixteen.size(); ++k)
      EXPECT_EQ(fetchSample(clip16, k), c.sixteen[k]) << c.rate << " Hz 16-bit, k = " << k;
    for (std::size_t k = 0; k < c.eight.size(); ++k)
      EXPECT_EQ(fetchSample(clip8, k), c.eight[k]) << c.rate << " Hz 8-bit, k = " << k;
  }
  // Past the end: 0, never a read outside the image.
  WavImage clip = pcmImage(44100, 16, 1, bytes16(s));
  EXPECT_EQ(clipSampleCount(clip), 3u);
  EXPECT_EQ(fetchSample(clip, 3), 0);
  EXPECT_EQ(fetchSample(WavImage(), 0), 0);
}

TEST(MusicGain, LongPauseRampsAndPlateau) {
  // slope 5, Lm 40, window of 5 s with 2 s spoken.
  const int64_t K = slopeSamples(5), P = windowSamples(50), O = 44100;
  ASSERT_EQ(K, 11025);
  ASSERT_EQ(P, 110250);
  EXPECT_DOUBLE_EQ(musicGain(44100, O, P, K, 40), 40.0);
  EXPECT_NEAR(musicGain(49612, O, P, K, 40), 40.0 + 60.0 * 5512 / 11025, 1e-9);
  EXPECT_LT(musicGain(55124, O, P, K, 40), 100.0);
  EXPECT_EQ(musicGain(55125, O, P, K, 40), 100.0);
  EXPECT_EQ(musicGain(99224, O, P, K, 40), 100.0);
  EXPECT_EQ(musicGain(99225, O, P, K, 40), 100.0);  // where the fall starts
  EXPECT_LT(musicGain(99226, O, P, K, 40), 100.0);
  EXPECT_NEAR(musicGain(110249, O, P, K, 40), 40.005, 0.001);
  EXPECT_DOUBLE_EQ(musicGain(110249, O, P, K, 40), (11024.0 * 40 + 100.0) / 11025);
}

TEST(MusicGain, ShortPauseRisesThenFalls) {
  // A silent comment of 1 s under a ramp of 1 s: the pause is short.
  const int64_t K = slopeSamples(10), P = windowSamples(10);
  EXPECT_DOUBLE_EQ(musicGain(0, 0, P, K, 40), 40.0);
  EXPECT_DOUBLE_EQ(musicGain(11024, 0, P, K, 40), (11026.0 * 40 + 11024.0 * 100) / 22050);
  EXPECT_DOUBLE_EQ(musicGain(11025, 0, P, K, 40), 70.0);  // the peak, below 100
  EXPECT_DOUBLE_EQ(musicGain(22049, 0, P, K, 40), (22049.0 * 40 + 100.0) / 22050);
}

TEST(MusicGain, NoSlopeMeansFullMusicInEveryPause) {
  EXPECT_EQ(slopeSamples(0), 0);
  EXPECT_EQ(slopeSamples(-3), 0);  // a negative slope counts as 0
  for (int64_t i : {100, 101, 5000, 22049}) EXPECT_EQ(musicGain(i, 100, 22050, 0, 40), 100.0);
}

TEST(MusicGain, RampProductsAreUnsigned32Bit) {
  // A negative music level makes the 32-bit product wrap to a large unsigned
  // value: the ramp gain is huge and the stored sample clamps.
  const double g = musicGain(0, 0, 100000, 2205, -1);
  EXPECT_DOUBLE_EQ(g, (4294967296.0 - 2205) / 2205);
  EXPECT_EQ(mixPause(1000, g), 32767);
}

TEST(Mix, AmplificationTruncatesTowardZero) {
  EXPECT_EQ(amplify(30001, 100), 30001);
  EXPECT_EQ(amplify(30001, 50), 15000);
  EXPECT_EQ(amplify(-30001, 50), -15000);
  EXPECT_EQ(amplify(-3, 50), -1);
  EXPECT_EQ(amplify(1000, -20), -200);                 // negative amplifications are used as they are
  EXPECT_EQ(amplify(32767, INT32_MAX), 703665966612);  // no overflow
}

TEST(Mix, SpeechAndPauseFormulasClamp) {
  EXPECT_EQ(mixSpeech(1000, 500, 40, 80), 800);
  EXPECT_EQ(mixSpeech(-1001, 0, 40, 80), -400);  // -400.4 truncated toward zero
  EXPECT_EQ(mixSpeech(30000, 10000, 100, 100), 32767);
  EXPECT_EQ(mixSpeech(-30000, -10000, 100, 100), -32768);
  EXPECT_EQ(mixSpeech(100, 100, 150, -3), 147);  // levels outside 0..100 used as they are
  // Extreme values stay exact after the clamp: no overflow anywhere.
  EXPECT_EQ(mixSpeech(amplify(32767, INT32_MAX), -32768, INT32_MAX, INT32_MAX), 32767);
  EXPECT_EQ(mixSpeech(amplify(32767, INT32_MAX), 32767, INT32_MIN, 0), -32768);
  EXPECT_EQ(mixSpeech(0, 32767, 0, INT32_MIN), -32768);

  EXPECT_EQ(mixPause(1000, 40.005), 400);
  EXPECT_EQ(mixPause(-1000, 40.005), -400);
  EXPECT_EQ(mixPause(30000, 100.0), 30000);
  EXPECT_EQ(mixPause(40000, 100.0), 32767);
  EXPECT_EQ(mixPause(-40000, 100.0), -32768);
  EXPECT_EQ(mixPause(amplify(32767, INT32_MAX), 4e9), 32767);
}

TEST(Progress, FirstStepOfATenAndAHalfSecondSoundtrack) {
  EXPECT_EQ(progressPercent(0, 231525), 0);
  EXPECT_EQ(progressPercent(2300, 231525), 0);
  EXPECT_EQ(progressPercent(2400, 231525), 1);
  EXPECT_EQ(progressPercent(231500, 231525), 99);
  EXPECT_EQ(progressPercent(0, 0), 0);
}

}  // namespace
}  // namespace kestrova
