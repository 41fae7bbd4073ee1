// What a listener hears of the delivery mix: the full band of a 44 100 Hz
// source at 44 100 and 48 000 Hz, clips levelled as they will sound, clean
// clip edges, the music held up through a pause, a limiter that holds its
// gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <deque>
#include <random>

#include <ebur128.h>

#include "../audio/interop_tools.h"
#include "assembly/delivery/clip_stream.h"
#include "assembly/delivery/delivery_mix.h"
#include "assembly/plan.h"
#include "audio/audio.h"
#include "audio/dsp/speech_filters.h"
#include "support/speech_like.h"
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
  test::layOut(plan);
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

// Interleaved float frames (full scale 1.0) as a 16-bit file.
void writeFloatFile(const std::string& path, uint32_t rate, uint16_t channels, const std::vector<float>& x) {
  std::vector<int16_t> s(x.size());
  for (std::size_t k = 0; k < x.size(); ++k)
    s[k] = static_cast<int16_t>(std::lround(std::clamp(x[k], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
  test::writePcmFile(path, rate, 16, channels, test::bytes16(s));
}

// The integrated loudness of frames [from, to) of `x`, by libebur128.
double loudnessOf(const std::vector<float>& x, unsigned channels, uint32_t rate, std::size_t from, std::size_t to) {
  ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I);
  ebur128_add_frames_float(st, x.data() + from * channels, to - from);
  double lufs = 0;
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return lufs;
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t k = from; k < to; ++k) sum += double(x[k]) * x[k];
  return 10 * std::log10(sum / double(to - from));
}

// Comments only (no music), each in a window of `tenths`.
SoundtrackPlan commentsOnly(const TempDir& dir, std::vector<PlannedComment> comments) {
  SoundtrackPlan plan;
  plan.commentsFolder = dir / "c/";
  plan.musicFolder = dir / "c/";
  plan.commentLevel = 100;
  plan.musicLevel = 0;
  plan.comments = std::move(comments);
  test::layOut(plan);
  return plan;
}

// A mono and a stereo comment of different loudness, levelled: each
// measured in the delivered file (libebur128) within 0.5 LU of the other,
// on a stereo and on a mono output. Measuring each clip in its own channels
// left the stereo one 3 LU under the mono one on either output.
TEST(DeliveredLevels, MonoAndStereoClipsLevelledAsTheyWillSound) {
  TempDir dir;
  std::filesystem::create_directory(dir / "c");
  constexpr uint32_t kRate = 22050;
  constexpr std::size_t kFrames = kRate * 8;
  std::vector<float> mono(kFrames), stereo(2 * kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    mono[f] = static_cast<float>(0.3 * test::speechLike(f, 0, kRate));
    stereo[2 * f] = static_cast<float>(0.9 * test::speechLike(f + 12345, 0, kRate));
    stereo[2 * f + 1] = static_cast<float>(0.7 * test::speechLike(f + 12345, 1, kRate));
  }
  writeFloatFile(dir / "c/mono.wav", kRate, 1, mono);
  writeFloatFile(dir / "c/stereo.wav", kRate, 2, stereo);
  const SoundtrackPlan plan = commentsOnly(dir, {{"mono", false, 90}, {"stereo", false, 90}});
  for (unsigned channels : {2u, 1u}) {
    DeliveryMixOptions o;
    o.rate = 44100;
    o.channels = channels;
    o.levelClips = true;
    const std::vector<float> out = renderAll(plan, o);
    const std::size_t window = 9 * 44100;
    const double a = loudnessOf(out, channels, o.rate, 0, window);
    const double b = loudnessOf(out, channels, o.rate, window, 2 * window);
    EXPECT_NEAR(a, kLevelledClipLufs, 0.5) << channels;
    EXPECT_NEAR(a, b, 0.5) << channels;
  }
}

// A quiet comment over a noise floor 28 dB under its loudness, lifted by
// levelling by some 16 dB: the speech gets the whole lift, the floor (in
// the pause of the speech) at most kMaxFloorLiftDb.
TEST(DeliveredLevels, LevellingLiftsTheFloorByAtMostTheStatedAmount) {
  TempDir dir;
  std::filesystem::create_directory(dir / "c");
  constexpr uint32_t kRate = 44100;
  constexpr std::size_t kFrames = kRate * 17;  // speechLike pauses from 14.5 s to 17 s
  std::vector<float> clip(kFrames);
  std::mt19937 rng(3);
  std::normal_distribution<float> floorNoise(0.0f, 0.0009f);  // -61 dBFS
  for (std::size_t f = 0; f < kFrames; ++f)
    clip[f] = static_cast<float>(0.25 * test::speechLike(f, 0, kRate)) + floorNoise(rng);
  writeFloatFile(dir / "c/quiet.wav", kRate, 1, clip);
  const SoundtrackPlan plan = commentsOnly(dir, {{"quiet", false, 170}});
  DeliveryMixOptions o;
  o.rate = kRate;
  o.channels = 1;
  o.levelClips = true;
  const std::vector<float> out = renderAll(plan, o);
  const double source = loudnessOf(clip, 1, kRate, 0, kFrames);
  const double lift = kLevelledClipLufs - source;
  ASSERT_GT(lift, 12.0) << source;
  RecordProperty("lift", std::to_string(lift));
  EXPECT_NEAR(loudnessOf(out, 1, kRate, 0, kFrames), kLevelledClipLufs, 0.5);
  // The floor alone: from 14.8 s to 16.8 s.
  const std::size_t from = kRate * 148 / 10, to = kRate * 168 / 10;
  const double floorLift = rmsDb(out, from, to) - rmsDb(clip, from, to);
  EXPECT_LE(floorLift, kMaxFloorLiftDb + 0.5)
      << "lift " << lift << " source " << source << " floor " << rmsDb(clip, from, to);
  EXPECT_GT(floorLift, 0.0);
}

// The largest step between neighbouring samples of x within [from, to).
double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double worst = 0;
  for (std::size_t k = std::max<std::size_t>(from, 1); k < to; ++k)
    worst = std::max(worst, double(std::fabs(x[k] - x[k - 1])));
  return worst;
}

// A comment that starts and ends mid-waveform on a DC offset of +0.03, and
// two music pieces joined without a cross-fade at opposite phases: no step
// at any edge larger than the signal's own steps, and the comment's DC
// gone.
TEST(DeliveredEdges, NoStepAtAClipsEdgeAndNoDcInSpeech) {
  TempDir dir;
  std::filesystem::create_directory(dir / "c");
  constexpr uint32_t kRate = 22050;
  // 1 s of a 200 Hz tone from its peak, 0.4 high, over +0.03.
  test::writeMono16(dir / "c/v.wav", kRate, kRate, [](std::size_t k) {
    return static_cast<int>(32768 * (0.03 + 0.4 * std::cos(2 * kPi * 200.0 * k / kRate)));
  });
  // A comment longer than its window is cut by it: the same fade there.
  const SoundtrackPlan plan = commentsOnly(dir, {{"v", false, 12}, {"v", false, 8}});
  DeliveryMixOptions o;
  o.rate = 44100;
  o.channels = 1;
  o.cleanEdges = true;
  o.speechHighPass = true;
  const std::vector<float> out = renderAll(plan, o);
  const double own = largestStep(out, 10000, 40000);  // the tone's own neighbourhood
  for (std::size_t edge : {std::size_t{0}, std::size_t{44100}, std::size_t{52920}, std::size_t{88200}}) {
    const std::size_t a = edge > 2000 ? edge - 2000 : 0, b = std::min(out.size(), edge + 2000);
    EXPECT_LE(largestStep(out, a, b), own * 1.01) << edge;
    if (edge > 0 && edge < out.size()) {
      EXPECT_NEAR(out[edge - 1], 0.0f, 0.01f) << edge;
    }
  }
  double mean = 0;
  for (std::size_t k = 4410; k < 40000; ++k) mean += out[k];
  EXPECT_NEAR(mean / (40000 - 4410), 0.0, 1e-3);

  // Two music pieces of a 300 Hz tone, the second at the opposite phase.
  std::filesystem::create_directory(dir / "m");
  for (const char* name : {"a", "b"}) {
    const double sign = name[0] == 'a' ? 1.0 : -1.0;
    test::writeMono16(dir / ("m/" + std::string(name) + ".wav"), kRate, kRate / 2, [&](std::size_t k) {
      return static_cast<int>(sign * 20000 * std::cos(2 * kPi * 300.0 * k / kRate));
    });
  }
  SoundtrackPlan music = musicOnly(dir, 10);
  music.pieces = {{"a", 100}, {"b", 100}};
  o.rate = kRate;
  const std::vector<float> joined = renderAll(music, o);
  const double tone = largestStep(joined, 2000, 9000);
  EXPECT_LE(largestStep(joined, 9000, 13000), tone * 1.01);
}

// The music under "a(10), MUET(20), b": bridged, it rises after a's speech
// and stays up through the silent window, falling only before b; without,
// it dips to the music level at the silent window's start.
TEST(DeliveredPauses, TheMusicStaysUpThroughASilentWindowAfterAComment) {
  TempDir dir;
  std::filesystem::create_directory(dir / "c");
  std::filesystem::create_directory(dir / "m");
  constexpr uint32_t kRate = 22050;
  test::writeMono16(dir / "c/s.wav", kRate, kRate / 2, [](std::size_t) { return 0; });  // 0.5 s of silent speech
  test::writeMono16(dir / "m/m.wav", kRate, kRate * 10, [](std::size_t) { return 16384; });
  SoundtrackPlan plan = musicOnly(dir, 0);
  plan.commentsFolder = dir / "c/";
  plan.musicLevel = 20;
  plan.slopeTenths = 3;
  plan.comments = {{"s", false, 10}, {"MUET", true, 20}, {"s", false, 10}};
  test::layOut(plan);
  DeliveryMixOptions o;
  o.rate = kRate;
  o.channels = 1;
  for (bool bridged : {false, true}) {
    o.bridgePauses = bridged;
    const std::vector<float> out = renderAll(plan, o);
    const std::size_t boundary = kRate;       // the silent window's start
    EXPECT_NEAR(out[kRate / 4], 0.1f, 1e-3);  // under speech: the music level
    if (bridged) {
      for (std::size_t k = boundary - kRate / 10; k < 3 * kRate - kRate * 3 / 10; k += 100)
        ASSERT_NEAR(out[k], 0.5f, 1e-3) << k;
    } else {
      EXPECT_NEAR(out[boundary], 0.1f, 0.01f);
    }
    EXPECT_NEAR(out[3 * kRate - 1], 0.1f, 0.01f) << bridged;  // down before b's speech
  }
}

// A PCM WAV clip is read from its file a block at a time: the same frames
// as the clip loaded whole, resampled in chunks (8 and 16 bits, a file cut
// short of its header's size).
TEST(ClipStream, ReadFromItsFileAsLoadedWhole) {
  TempDir dir;
  constexpr std::size_t kFrames = 44100 * 4;
  std::vector<int16_t> s(2 * kFrames);
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<int16_t>((k * 7919) % 50001 - 25000);
  test::writePcmFile(dir / "s16.wav", 44100, 16, 2, test::bytes16(s));
  std::vector<uint8_t> eight(kFrames);
  for (std::size_t k = 0; k < kFrames; ++k) eight[k] = static_cast<uint8_t>(k * 13);
  test::writePcmFile(dir / "u8.wav", 44100, 8, 1, eight);
  {
    std::vector<uint8_t> bytes = test::bytes16(s);
    test::writePcmFile(dir / "cut.wav", 44100, 16, 2, bytes);
    std::filesystem::resize_file(dir / "cut.wav", 44 + bytes.size() / 2 + 3);
  }
  for (const char* name : {"s16", "u8", "cut"}) {
    for (uint32_t rate : {48000u, 44100u}) {
      ClipStream streamed, whole;
      ASSERT_TRUE(streamed.load(dir.path() + "/", name, rate, 2).ok()) << name;
      WavImage image;
      ASSERT_TRUE(loadClipAtOwnRate(dir.path() + "/", name, image, LoadMode::AsStored).ok()) << name;
      ASSERT_TRUE(whole.open(std::move(image), rate, 2).ok()) << name;
      ASSERT_EQ(streamed.frames(), whole.frames()) << name;
      std::vector<float> a(2 * streamed.frames()), b(a.size());
      for (std::size_t at = 0; at < streamed.frames(); at += 5000) {
        const std::size_t n = std::min<std::size_t>(5000, streamed.frames() - at);
        streamed.read(a.data() + 2 * at, n);
        whole.read(b.data() + 2 * at, n);
      }
      ASSERT_EQ(a, b) << name << " " << rate;
    }
  }
}

// A compressed clip the decoded cache does not hold (the cache off) is
// decoded as it is read, never whole: the same frames as the clip loaded
// whole, at the output rate and at its own, after its loudness was measured
// (the decoding then starts again from the clip's start).
TEST(ClipStream, ACompressedClipWithoutItsEntryIsDecodedAsItIsRead) {
  const std::string ffmpeg = interop::findOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is needed to make the clips";
  TempDir dir;
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  setenv("KESTROVA_CACHE_MAX", "0", 1);
  for (const char* made : {"flac.flac -c:a flac", "opus.opus -c:a libopus -b:a 64k"}) {
    const std::string m(made);
    const std::string name = m.substr(0, m.find(' '));
    ASSERT_EQ(interop::runCommand(interop::shellQuote(ffmpeg) +
                                  " -nostdin -v error -y -f lavfi -i anoisesrc=d=8:r=44100:a=0.3 -ac 2 " +
                                  m.substr(m.find(' ') + 1) + " " + interop::shellQuote(dir / name) + " 2>&1")
                  .exitCode,
              0);
  }
  for (const char* name : {"flac", "opus"}) {
    for (uint32_t rate : {48000u, 44100u}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
      ClipStream streamed, whole;
      ASSERT_TRUE(streamed.load(dir.path() + "/", name, rate, 2).ok());
      WavImage image;
      ASSERT_TRUE(loadClipAtOwnRate(dir.path() + "/", name, image, LoadMode::AsStored).ok());
      ASSERT_TRUE(whole.open(std::move(image), rate, 2).ok());
      ASSERT_EQ(streamed.frames(), whole.frames());
      EXPECT_EQ(streamed.playedLoudness(), whole.playedLoudness());
      std::vector<float> a(2 * streamed.frames()), b(a.size());
      for (std::size_t at = 0; at < streamed.frames(); at += 5000) {
        const std::size_t n = std::min<std::size_t>(5000, streamed.frames() - at);
        streamed.read(a.data() + 2 * at, n);
        whole.read(b.data() + 2 * at, n);
      }
      ASSERT_EQ(a, b);
    }
  }
  unsetenv("KESTROVA_CACHE_MAX");
  unsetenv("XDG_CACHE_HOME");
}

// A 5.1 clip folded down with the ITU coefficients: the centre at -3 dB on
// both sides, a surround at -3 dB on its side, the LFE left out, all scaled
// by 1 / (1 + 2 * 0.7071) as the WAV reader and the decoder fold them.
TEST(ClipStream, AFiveOneClipIsFoldedDownToTheOutput) {
  struct Case {
    unsigned channel;
    float left, right;
  } cases[] = {{0, 0.2071f, 0.0f}, {2, 0.1464f, 0.1464f}, {3, 0.0f, 0.0f}, {4, 0.1464f, 0.0f}, {5, 0.0f, 0.1464f}};
  for (const Case& c : cases) {
    std::vector<int16_t> s(6 * 100, 0);
    for (std::size_t f = 0; f < 100; ++f) s[6 * f + c.channel] = 16384;
    for (unsigned out : {2u, 1u}) {
      ClipStream stream;
      ASSERT_TRUE(stream.open(test::pcmImage(48000, 16, 6, test::bytes16(s)), 48000, out).ok());
      ASSERT_EQ(stream.channels(), out);
      std::vector<float> got(100 * out);
      stream.read(got.data(), 100);
      if (out == 2) {
        EXPECT_NEAR(got[100], c.left, 1e-4) << c.channel;
        EXPECT_NEAR(got[101], c.right, 1e-4) << c.channel;
      } else {
        EXPECT_NEAR(got[50], (c.left + c.right) / 2, 1e-4) << c.channel;
      }
    }
  }
}

}  // namespace
}  // namespace kestrova

#include "assembly/delivery/limiter.h"
#include "project/output_settings.h"

namespace kestrova {
namespace {

// An hour of levelled speech with "Livre audio" (comments of different
// levels, levelled and compressed as the preset does; the gain to -20 LUFS;
// the limiter at the ceiling an MP3 gets): the limiter takes more than
// 1 dB for under 1 % of the time, measured as the limited signal's gain
// against the unlimited one. Before its compressor and its
// programme-dependent release it took more than 1 dB 9 % of the time.
TEST(DeliveredLimiter, HoldsItsGainOnAnHourOfLevelledSpeech) {
  TempDir dir;
  std::filesystem::create_directory(dir / "c");
  constexpr uint32_t kRate = 44100;
  constexpr int kClips = 6;
  constexpr std::size_t kFrames = kRate * 60;
  for (int c = 0; c < kClips; ++c) {
    std::vector<float> clip(kFrames);
    const double level = 0.9 / (1 + c);  // some 15 dB from the loudest to the quietest
    for (std::size_t f = 0; f < kFrames; ++f)
      clip[f] = static_cast<float>(level * test::speechLike(f + c * 977777, c % 2, kRate));
    writeFloatFile(dir / ("c/v" + std::to_string(c) + ".wav"), kRate, 1, clip);
  }
  std::vector<PlannedComment> windows;
  for (int w = 0; w < 60; ++w) windows.push_back({"v" + std::to_string(w % kClips), false, 600});
  const SoundtrackPlan plan = commentsOnly(dir, windows);
  const OutputSettings livre = *findPreset("Livre audio");
  ASSERT_TRUE(livre.compressSpeech);
  DeliveryMixOptions o;
  o.rate = livre.rate;
  o.channels = livre.channels;
  o.levelClips = true;
  o.cleanEdges = true;
  o.speechHighPass = livre.speechHighPass;
  o.compressSpeech = livre.compressSpeech;
  // The mix's loudness, then the mix again through the gain and the
  // limiter, each limited frame set against its unlimited one.
  double lufs = 0;
  {
    DeliveryMix mix(plan, o);
    ebur128_state* st = ebur128_init(1, kRate, EBUR128_MODE_I);
    std::vector<float> block(8192);
    while (std::size_t n = mix.render(block.data(), block.size())) ebur128_add_frames_float(st, block.data(), n);
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
  }
  const float gain = static_cast<float>(std::pow(10.0, (*livre.loudnessLufs - lufs) / 20.0));
  TruePeakLimiter limiter(kRate, 1, livre.truePeakDbtp - 1.5);  // the margin of an MP3
  DeliveryMix mix(plan, o);
  std::vector<float> block(8192), limited;
  std::deque<float> waiting;  // unlimited frames not yet out of the limiter
  std::size_t frames = 0, over = 0;
  double g = 1;
  const auto compare = [&] {
    for (float y : limited) {
      const float x = waiting.front();
      waiting.pop_front();
      if (std::fabs(x) > 1e-4f) g = y / x;
      if (g < 0.8913) ++over;  // -1 dB
      ++frames;
    }
    limited.clear();
  };
  while (std::size_t n = mix.render(block.data(), block.size())) {
    for (std::size_t k = 0; k < n; ++k) waiting.push_back(block[k] *= gain);
    limiter.process(block.data(), n, limited);
    compare();
  }
  limiter.flush(limited);
  compare();
  ASSERT_EQ(frames, std::size_t{3600} * kRate);
  const double share = 100.0 * static_cast<double>(over) / static_cast<double>(frames);
  RecordProperty("percent_over_1dB", std::to_string(share));
  EXPECT_LT(share, 1.0);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// The make-up follows what the limiter takes of the gated energy: a
// "limiter" that takes 2 dB of every frame is given its 2 dB back within
// the first minute, steps under the gate (a pause) left out, and never
// more than the loss.
TEST(LimiterMakeup, GivesBackWhatTheLimiterTakes) {
  constexpr uint32_t kRate = 44100;
  LimiterMakeup makeup(kRate, 1, -40.0);
  const float loss = static_cast<float>(std::pow(10.0, -2.0 / 20.0));
  std::vector<float> in(kRate / 10), out(in.size());
  double most = 0;
  for (int step = 0; step < 1200; ++step) {  // two minutes
    const bool pause = step % 50 >= 40;      // 1 s of silence in every 5
    for (std::size_t k = 0; k < in.size(); ++k)
      in[k] = pause ? 0.0f : static_cast<float>(0.1 * makeup.gain() * std::sin(0.01 * double(k + step * in.size())));
    for (std::size_t k = 0; k < in.size(); ++k) out[k] = in[k] * loss;
    makeup.in(in.data(), in.size());
    makeup.out(out.data(), out.size());
    most = std::max(most, makeup.gainDb());
    if (step == 600) {
      EXPECT_NEAR(makeup.gainDb(), 2.0, 0.05);
    }
  }
  EXPECT_NEAR(makeup.gainDb(), 2.0, 0.01);
  EXPECT_LE(most, 2.0 + 1e-4);  // the float loss is 2 dB within 1e-6
}

}  // namespace
}  // namespace kestrova
