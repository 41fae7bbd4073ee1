// The delivery mix against the exact 22 050 Hz mix, the limiter, the dither
// and the clamp count, the output settings' refusals.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>

#include "assembly/build.h"
#include "assembly/delivery/delivery_mix.h"
#include "assembly/delivery/limiter.h"
#include "assembly/delivery/measure_runs.h"
#include "assembly/delivery/quantizer.h"
#include "assembly/plan.h"
#include "audio/dsp/loudness.h"
#include "audio/wav/adpcm.h"
#include "project/output_settings.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeMono16;

using test::layOut;

struct Project {
  const char* what;
  std::vector<std::string> comments, music;
  int32_t slope, Lc, Lm;
};

// Clips at 22 050 Hz (the exact mix takes other rates without filtering,
// the delivery mix resamples them: the two agree only at the output rate).
void writeClips(const TempDir& dir) {
  std::filesystem::create_directory(dir / "c");
  std::filesystem::create_directory(dir / "m");
  writeMono16(dir / "c/a.wav", 22050, 33075, [](std::size_t k) { return static_cast<int>(k * 37 % 12001) - 6000; });
  writeMono16(dir / "c/b.wav", 22050, 11000, [](std::size_t k) { return static_cast<int>(9000 * std::sin(k * 0.05)); });
  writeMono16(dir / "m/loud.wav", 22050, 200000,
              [](std::size_t k) { return static_cast<int>(30000 * std::sin(k * 0.013)); });
  writeMono16(dir / "m/soft.wav", 22050, 90001, [](std::size_t k) { return static_cast<int>(k * 11 % 16001) - 8000; });
  writeMono16(dir / "m/empty.wav", 22050, 0, [](std::size_t) { return 0; });
}

class DeliveryMixMatches : public ::testing::TestWithParam<Project> {};

TEST_P(DeliveryMixMatches, TheExactMixWithinOneStepWhereItIsNotClamped) {
  const Project& p = GetParam();
  TempDir dir;
  writeClips(dir);
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "c/";
  state.musicFolder = dir / "m/";
  state.outputName = "out";
  state.slope = p.slope;
  state.commentLevel = p.Lc;
  state.musicLevel = p.Lm;
  state.commentList.entries = p.comments;
  state.musicList.entries = p.music;
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.messageId;

  WavImage exact = makeOutputImage(made.plan.outputSamples);
  BuildObserver none;
  ASSERT_TRUE(mixSoundtrack(state, exact, made.plan.outputSamples, none).ok);

  DeliveryMixOptions options;
  options.rate = 22050;
  options.channels = 1;
  DeliveryMix mix(made.plan, options);
  ASSERT_EQ(mix.totalFrames(), made.plan.outputSamples);
  std::vector<float> block(1000);
  uint64_t g = 0, compared = 0, clamped = 0;
  int worst = 0;
  while (std::size_t n = mix.render(block.data(), block.size())) {
    for (std::size_t t = 0; t < n; ++t, ++g) {
      const int e = getI16(exact.samples() + 2 * g);
      if (e == 32767 || e == -32768) {
        ++clamped;
        continue;
      }
      // Rounded toward zero, as the exact mix rounds its own sums; rounded
      // to nearest, the truncations of the exact mix (the amplification's,
      // then the level's) put it up to 2 steps away.
      const int d = static_cast<int>(std::trunc(static_cast<double>(block[t]) * 32768.0));
      worst = std::max(worst, std::abs(d - e));
      ++compared;
    }
  }
  EXPECT_FALSE(mix.failed());
  EXPECT_EQ(g, made.plan.outputSamples);
  EXPECT_LE(worst, 1) << p.what;
  EXPECT_GT(compared, g / 2);
  RecordProperty("clamped", static_cast<int>(clamped));
}

INSTANTIATE_TEST_SUITE_P(
    Projects, DeliveryMixMatches,
    ::testing::Values(
        Project{"ramps, two pieces, a pause", {"a(20)", "MUET(7)", "b(15)"}, {"soft(80)", "loud"}, 5, 80, 40},
        Project{"short pauses, amplification", {"b(6)", "b(6)", "a(16)"}, {"loud(130)", "soft"}, 10, 90, 35},
        Project{"no slope, loud mix, clamping", {"a(16)", "b(9)"}, {"loud", "soft"}, 0, 100, 100},
        Project{"a piece without samples", {"MUET(3)", "a(20)"}, {"empty", "soft(50)", "loud"}, 3, 70, 20},
        Project{"ramps longer than the pauses", {"b(6)", "MUET(4)", "a(16)"}, {"soft", "loud(60)"}, 30, 75, 30}));

// A stereo output puts a mono clip on both channels; a 44 100 Hz output has
// R / 10 frames per tenth.
TEST(DeliveryMix, StereoAtAnotherRateKeepsTheTimeline) {
  TempDir dir;
  writeClips(dir);
  SoundtrackPlan plan;
  plan.commentsFolder = dir / "c/";
  plan.musicFolder = dir / "m/";
  plan.commentLevel = 100;
  plan.musicLevel = 0;
  plan.slopeTenths = 0;
  plan.comments = {{"a", false, 20}, {"MUET", true, 5}};
  plan.pieces = {{"soft", 100}};
  layOut(plan);
  DeliveryMixOptions options;
  options.rate = 44100;
  options.channels = 2;
  DeliveryMix mix(plan, options);
  EXPECT_EQ(mix.totalFrames(), 25u * 4410);
  std::vector<float> all(2 * mix.totalFrames() + 2);
  uint64_t got = 0;
  while (std::size_t n = mix.render(all.data() + 2 * got, 4096)) got += n;
  ASSERT_EQ(got, mix.totalFrames());
  double diff = 0;
  for (uint64_t t = 0; t < got; ++t) diff = std::max(diff, std::fabs(double(all[2 * t]) - all[2 * t + 1]));
  EXPECT_EQ(diff, 0.0);
  // The comment of 33 075 frames at 22 050 Hz lasts 66 150 frames at
  // 44 100 Hz; the music (level 0 under speech) takes over after it.
  EXPECT_NE(all[2 * 66000], 0.0f);
  EXPECT_GT(std::fabs(all[2 * 70000]), 0.0f);
}

// A clip the delivery mix cannot take is refused as the exact mix refuses
// it: message 116 naming the clip and why.
TEST(DeliveryMix, AClipThatCannotBeReadIsNamedWithItsReason) {
  TempDir dir;
  writeClips(dir);
  {
    std::ofstream notSound(dir / "c/texte.wav", std::ios::binary);
    notSound << std::string(200, 'w');  // words, no RIFF header
  }
  struct Case {
    const char* comment;
    const char* reason;
  };
  for (const Case& c : {Case{"absent", "fichier introuvable"}, Case{"texte", "format non pris en charge"}}) {
    SoundtrackPlan plan;
    plan.commentsFolder = dir / "c/";
    plan.musicFolder = dir / "m/";
    plan.comments = {{c.comment, false, 20}};
    plan.pieces = {{"loud", 100}};
    layOut(plan);
    DeliveryMix mix(plan, DeliveryMixOptions{});
    std::vector<float> out(4096);
    while (mix.render(out.data(), 4096) != 0) {}
    ASSERT_FALSE(mix.failure().ok) << c.comment;
    EXPECT_EQ(mix.failure().messageId, IDS_CLIP_UNREADABLE) << c.comment;
    EXPECT_EQ(mix.failure().message(),
              "Le son " + std::string(c.comment) + " ne peut pas \xc3\xaatre lu (" + c.reason + ")");
  }
}

TEST(TruePeakLimiter, KeepsTruePeaksUnderTheCeilingAndDelaysBy) {
  const uint32_t rate = 48000;
  const double ceiling = -1.0;
  TruePeakLimiter limiter(rate, 2, ceiling);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> in(2 * rate * 3);
  for (std::size_t k = 0; k < in.size(); ++k) {
    // Bursts well over full scale, with inter-sample peaks (a tone near R/4).
    const double t = static_cast<double>(k / 2) / rate;
    const float burst = std::fmod(t, 0.5) < 0.1 ? 2.5f : 0.5f;
    in[k] = burst * static_cast<float>(0.7 * std::sin(2 * 3.14159265 * 11997.0 * t + 0.785)) + 0.1f * noise(rng);
  }
  std::vector<float> out;
  limiter.process(in.data(), in.size() / 2, out);
  limiter.flush(out);
  ASSERT_EQ(out.size(), in.size());
  // Measured by libebur128's own true-peak meter, an interpolator apart
  // from ours: within 0.1 dB of the ceiling (the build aims 0.2 dB under).
  ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK);
  ASSERT_NE(st, nullptr);
  ebur128_add_frames_float(st, out.data(), out.size() / 2);
  double l = 0, r = 0;
  ebur128_true_peak(st, 0, &l);
  ebur128_true_peak(st, 1, &r);
  ebur128_destroy(&st);
  EXPECT_LE(20 * std::log10(std::max(l, r)), ceiling + 0.1);
  EXPECT_LT(limiter.lowestGain(), 0.6);
  // Away from the bursts the gain comes back towards 1 (0.35 s after the
  // first burst, within 15 %: with bursts that come back every half
  // second the slow part of the release keeps the gain steadier between
  // them).
  double inPower = 0, outPower = 0;
  for (std::size_t k = 2 * (rate * 45 / 100); k < 2 * (rate * 47 / 100); ++k) {
    inPower += double(in[k]) * in[k];
    outPower += double(out[k]) * out[k];
  }
  EXPECT_GT(std::sqrt(outPower / inPower), 0.85);
}

// The peaks are found by batches on the pool: the same frames come out
// whatever the blocks given, a batch's bounds included (10 s of stereo
// limited all along, in one block, in blocks of 8 192 frames and in
// uneven ones).
TEST(TruePeakLimiter, TheSameOutputWhateverTheBlocks) {
  const uint32_t rate = 48000;
  std::vector<float> in(2 * rate * 10);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const double t = static_cast<double>(k / 2) / rate;
    in[k] = static_cast<float>((1.2 + 0.5 * std::sin(7 * t)) * std::sin(2 * 3.14159265 * (300.0 + 50 * (k % 2)) * t));
  }
  const auto limit = [&](const std::vector<std::size_t>& blocks) {
    TruePeakLimiter limiter(rate, 2, -1.0);
    std::vector<float> out;
    std::size_t at = 0;
    for (std::size_t b = 0; at < in.size() / 2; ++b) {
      const std::size_t n = std::min(blocks[b % blocks.size()], in.size() / 2 - at);
      limiter.process(in.data() + 2 * at, n, out);
      at += n;
    }
    limiter.flush(out);
    EXPECT_LT(limiter.lowestGain(), 0.6);
    return out;
  };
  const std::vector<float> whole = limit({in.size() / 2});
  ASSERT_EQ(whole.size(), in.size());
  EXPECT_EQ(limit({8192}), whole);
  EXPECT_EQ(limit({1, 130000, 3, 131072, 77777}), whole);
}

TEST(Quantizer, DithersSixteenBitsAndCountsWhatIsBeyondFullScale) {
  Quantizer q(16, true);
  std::vector<float> s(10000, 0.25f);
  s[10] = 1.5f;
  s[11] = -1.2f;
  s[12] = 32767.0f / 32768.0f;  // full scale itself: not counted whatever the dither does
  q.apply(s.data(), s.size());
  EXPECT_EQ(q.clamped(), 2u);
  EXPECT_FLOAT_EQ(s[10], 32767.0f / 32768.0f);
  EXPECT_FLOAT_EQ(s[11], -1.0f);
  double mean = 0;
  bool varied = false;
  for (std::size_t k = 20; k < s.size(); ++k) {
    mean += s[k];
    varied = varied || s[k] != s[20];
    EXPECT_LE(std::fabs(s[k] * 32768.0f - 8192.0f), 1.0f);  // within one step
  }
  EXPECT_TRUE(varied);
  EXPECT_NEAR(mean / (s.size() - 20) * 32768.0, 8192.0, 0.05);
}

// The dither of a sample depends on its place in the stream alone: the
// same bytes in one block, in uneven blocks, or in pieces quantized out of
// order; and what counts as clamped is what rounds beyond full scale.
TEST(Quantizer, TheSameSamplesWhateverTheBlocksAndTheBoundsOfClamping) {
  std::vector<float> signal(50000);
  for (std::size_t k = 0; k < signal.size(); ++k) signal[k] = 0.9f * static_cast<float>(std::sin(k * 0.001));
  std::vector<float> whole = signal;
  Quantizer one(16, true);
  one.apply(whole.data(), whole.size());
  std::vector<float> uneven = signal;
  Quantizer pieces(16, true);
  for (std::size_t at = 0, n = 1; at < uneven.size(); at += n, n = n * 3 + 7)
    pieces.apply(uneven.data() + at, std::min(n, uneven.size() - at));
  EXPECT_EQ(uneven, whole);
  std::vector<float> backwards = signal;
  for (std::size_t at = backwards.size(); at > 0;) {
    const std::size_t n = std::min<std::size_t>(at, 4099);
    at -= n;
    one.quantize(backwards.data() + at, n, at);
  }
  EXPECT_EQ(backwards, whole);

  struct Case {
    unsigned bits;
    float sample;
    bool counted;
  };
  const Case cases[] = {
      {16, 32767.49f / 32768.0f, false},
      {16, 32767.5f / 32768.0f, true},
      {16, -1.0f, false},
      {16, -32768.5f / 32768.0f, false},  // rounds to -32768 (halves to even)
      {16, -32768.6f / 32768.0f, true},
      {16, HUGE_VALF, true},
      {16, NAN, false},
      {24, 1.0f - 0x1p-23f, false},
      {24, 1.0f - 0x1p-24f, true},
      {24, -1.0f, false},
      {24, -1.0f - 0x1p-23f, true},
      {0, 1.0f, false},
      {0, 1.0f + 0x1p-23f, true},
  };
  for (const Case& c : cases) {
    for (bool dither : {false, true}) {
      Quantizer q(c.bits, dither);
      float s = c.sample;
      q.apply(&s, 1);
      EXPECT_EQ(q.clamped(), c.counted ? 1u : 0u) << c.bits << " bits, " << c.sample;
      EXPECT_LE(std::fabs(s), 1.0f) << c.bits << " bits, " << c.sample;
      EXPECT_FALSE(std::isnan(s));
    }
  }
}

// Measured in runs on the pool, fed in uneven blocks: the figures of
// libebur128 and the true-peak meter over the whole signal, for signals
// shorter than a run, ending on a run's bound and longer than many.
TEST(MeasureRuns, TheFiguresOfOnePassOverTheSignal) {
  struct Case {
    uint32_t rate;
    unsigned channels;
    bool dualMono;
    std::size_t frames;
  };
  const Case cases[] = {
      {48000, 2, false, 48000 * 27 / 10},  // one run exactly
      {48000, 2, false, 48000 * 20 + 123},
      {44100, 1, true, 44100 * 15},
      {22050, 1, false, 22050 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.frames) + " frames");
    std::vector<float> signal(c.frames * c.channels);
    for (std::size_t k = 0; k < c.frames; ++k) {
      const double t = static_cast<double>(k) / c.rate;
      const double burst = std::fmod(t, 1.7) < 0.9 ? 0.8 : 0.05;  // loud and quiet stretches
      for (unsigned ch = 0; ch < c.channels; ++ch)
        signal[k * c.channels + ch] = static_cast<float>(burst * std::sin(2 * M_PI * (440 + 110 * ch) * t));
    }
    LoudnessMeter reference(c.rate, c.channels, c.dualMono);
    reference.add(signal.data(), c.frames);
    MeasureRuns runs(c.rate, c.channels, c.dualMono);
    for (std::size_t at = 0, n = 1000; at < c.frames; at += n, n = n * 2 + 777)
      runs.add(signal.data() + at * c.channels, std::min(n, c.frames - at));
    const LoudnessFigures want = reference.figures(), got = runs.figures();
    EXPECT_NEAR(got.integratedLufs, want.integratedLufs, 1e-3);
    EXPECT_NEAR(got.rangeLu, want.rangeLu, 1e-3);
    EXPECT_NEAR(got.truePeakDbtp, want.truePeakDbtp, 1e-3);
    EXPECT_EQ(got.frames, c.frames);
  }
}

TEST(OutputSettings, PresetsAndRefusalsNameTheOption) {
  ASSERT_EQ(outputPresets().size(), 6u);
  EXPECT_TRUE(outputPresets()[0].isOriginal());
  for (const OutputSettings& p : outputPresets()) EXPECT_EQ(validateOutputSettings(p), "") << p.preset;
  const OutputSettings podcast = *findPreset("Podcast");
  EXPECT_EQ(podcast.describe(), "MP3 128 kbps CBR, 44100 Hz, stereo");
  EXPECT_EQ(findPreset("livre-audio")->truePeakDbtp, -3.0);
  EXPECT_EQ(findPreset("Diffusion EBU R128")->bits, 24u);

  struct Case {
    const char* what;
    void (*change)(OutputSettings&);
    const char* option;
  };
  const Case cases[] = {
      {"Opus at 44.1 kHz",
       [](OutputSettings& s) {
         s.format = OutputFormat::Opus;
         s.bitrateKbps = 96;
       },
       "--rate"},
      {"24-bit MP3", [](OutputSettings& s) { s.bits = 24; }, "--bits"},
      {"a bit rate LAME refuses", [](OutputSettings& s) { s.bitrateKbps = 100; }, "--bitrate"},
      {"MPEG-2 at 192 kbps",
       [](OutputSettings& s) {
         s.rate = 22050;
         s.bitrateKbps = 192;
       },
       "--bitrate"},
      {"VBR quality 10",
       [](OutputSettings& s) {
         s.mp3Mode = Mp3Mode::Vbr;
         s.vbrQuality = 10;
       },
       "--quality"},
      {"target under -70", [](OutputSettings& s) { s.loudnessLufs = -71; }, "--loudness"},
      {"target over -5", [](OutputSettings& s) { s.loudnessLufs = -4.5; }, "--loudness"},
      {"ceiling over 0", [](OutputSettings& s) { s.truePeakDbtp = 0.5; }, "--true-peak"},
      {"a rate not offered", [](OutputSettings& s) { s.rate = 32000; }, "--rate"},
      {"three channels", [](OutputSettings& s) { s.channels = 3; }, "--channels"},
      {"negative fade", [](OutputSettings& s) { s.fadeOutTenths = -1; }, "--fade-out"},
      {"AAC at 22.05 kHz",
       [](OutputSettings& s) {
         s.format = OutputFormat::M4a;
         s.rate = 22050;
       },
       "--rate"},
      {"AAC at 32 kbps",
       [](OutputSettings& s) {
         s.format = OutputFormat::M4a;
         s.bitrateKbps = 32;
       },
       "--bitrate"},
  };
  for (const Case& c : cases) {
    OutputSettings s = podcast;
    c.change(s);
    EXPECT_EQ(validateOutputSettings(s).rfind(std::string(c.option) + ":", 0), 0u)
        << c.what << ": " << validateOutputSettings(s);
  }
  OutputSettings original;
  original.loudnessLufs = -16;
  EXPECT_EQ(validateOutputSettings(original).rfind("--loudness:", 0), 0u);
  original = OutputSettings();
  original.splitChapters = true;
  EXPECT_EQ(validateOutputSettings(original).rfind("--split-chapters:", 0), 0u);
  for (const OutputSettings& p : outputPresets()) EXPECT_FALSE(p.splitChapters) << p.preset;
}

TEST(OutputSettings, KeysRoundTripAndBadValuesWarn) {
  OutputSettings s = *findPreset("Streaming");
  s.crossfadeTenths = 15;
  std::map<std::string, std::string> keys{{"other.key", "kept"}};
  outputSettingsToKeys(s, keys);
  EXPECT_EQ(keys["other.key"], "kept");
  std::vector<std::string> warnings;
  const OutputSettings back = outputSettingsFromKeys(keys, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back.describe(), s.describe());
  EXPECT_EQ(back.loudnessLufs, s.loudnessLufs);
  EXPECT_EQ(back.crossfadeTenths, 15);
  keys["output.rate"] = "fast";
  outputSettingsFromKeys(keys, &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "ignored output.rate=fast");
}

// The one reader and writer of the settings file's output keys: every key of
// the one list written, every other line kept, an older key the settings
// leave out removed, and a file that cannot be taken giving the defaults
// with a warning.
TEST(OutputSettings, TheSettingsFileIsReadAndWrittenByOneKeyList) {
  TempDir dir;
  const std::string path = dir / "SETTINGS";
  std::ofstream(path) << "soundtrack_folder=/bandes/\n# a note\noutput.quality=2\n";
  OutputSettings s = *findPreset("Podcast");
  s.chapters = ChapterMode::PausesLeftOut;
  s.tags.artist = "Les Voix";
  s.tags.cover = "pochette.jpg";
  s.id3v24 = true;
  s.roomToneHeadMs = 500;
  s.roomToneTailMs = 4500;
  s.splitChapters = true;
  ASSERT_TRUE(storeOutputSettings(s, path));
  const std::string text = readFileBytes(path);
  EXPECT_EQ(text.rfind("soundtrack_folder=/bandes/\n# a note\n", 0), 0u) << text;
  EXPECT_EQ(text.find("output.quality"), std::string::npos) << "a CBR preset keeps no VBR quality";
  for (const std::string& key : outputSettingKeys()) {
    if (key == "output.quality") continue;
    EXPECT_NE(text.find("\n" + key + "="), std::string::npos) << key;
  }
  std::vector<std::string> warnings;
  const OutputSettings back = readOutputSettings(path, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back.describe(), s.describe());
  EXPECT_EQ(back.chapters, ChapterMode::PausesLeftOut);
  EXPECT_EQ(back.tags.artist, "Les Voix");
  EXPECT_EQ(back.tags.cover, "pochette.jpg");
  EXPECT_TRUE(back.tags.title.empty());
  EXPECT_TRUE(back.id3v24);
  EXPECT_EQ(back.roomToneHeadMs, 500);
  EXPECT_EQ(back.roomToneTailMs, 4500);
  EXPECT_TRUE(back.splitChapters);

  // A value that cannot be read, or settings that cannot be delivered.
  for (const char* line : {"output.rate=fast\n", "output.rate=96000\n", "output.room_tone_tail=60001\n",
                           "output.split_chapters=yes\n"}) {
    std::ofstream(path, std::ios::app) << line;
    warnings.clear();
    EXPECT_EQ(readOutputSettings(path, &warnings).describe(), OutputSettings().describe());
    EXPECT_EQ(warnings.size(), 1u) << line;
    ASSERT_TRUE(storeOutputSettings(s, path));
  }
  EXPECT_EQ(readOutputSettings(dir / "none").describe(), OutputSettings().describe());
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// Two pieces of constant value under a silent window with no ramp: the
// output is the music itself, so the join and the fade can be read off.
struct ConstantMusic : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directory(dir / "m");
    test::writeMono16(dir / "m/a.wav", 22050, 22050, [](std::size_t) { return 16384; });  // 0.5
    test::writeMono16(dir / "m/b.wav", 22050, 44100, [](std::size_t) { return 8192; });   // 0.25
    plan.musicFolder = dir / "m/";
    plan.commentsFolder = dir / "m/";
    plan.musicLevel = 100;
    plan.commentLevel = 100;
    plan.comments = {{"MUET", true, 20}};
    plan.pieces = {{"a", 100}, {"b", 100}};
    layOut(plan);
  }
  std::vector<float> mix(const DeliveryMixOptions& o) {
    DeliveryMix m(plan, o);
    std::vector<float> out(m.totalFrames());
    std::size_t got = 0;
    while (std::size_t n = m.render(out.data() + got, 1000)) got += n;
    EXPECT_EQ(got, out.size());
    return out;
  }
  TempDir dir;
  SoundtrackPlan plan;
};

TEST_F(ConstantMusic, CrossfadeOverlapsThePiecesAlongEqualPowerCurves) {
  DeliveryMixOptions o;
  o.rate = 22050;
  o.channels = 1;
  o.crossfadeTenths = 2;  // 4 410 frames
  const std::vector<float> out = mix(o);
  ASSERT_EQ(out.size(), 44100u);
  EXPECT_FLOAT_EQ(out[1000], 0.5f);
  // The overlap is the last 4 410 frames of the first piece.
  const std::size_t from = 22050 - 4410;
  EXPECT_FLOAT_EQ(out[from - 1], 0.5f);
  const std::size_t middle = from + 2205;
  EXPECT_NEAR(out[middle], (0.5 + 0.25) * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(out[22049], 0.25f, 1e-3);
  EXPECT_FLOAT_EQ(out[30000], 0.25f);
  // Without it the second piece starts where the first ends.
  o.crossfadeTenths = 0;
  const std::vector<float> plain = mix(o);
  EXPECT_FLOAT_EQ(plain[22049], 0.5f);
  EXPECT_FLOAT_EQ(plain[22050], 0.25f);
}

TEST_F(ConstantMusic, TheMusicFadesOutOverTheLastTenths) {
  DeliveryMixOptions o;
  o.rate = 44100;
  o.channels = 2;
  o.fadeOutTenths = 5;  // 22 050 frames
  const std::vector<float> out = [&] {
    DeliveryMix m(plan, o);
    std::vector<float> v(2 * m.totalFrames());
    std::size_t got = 0;
    while (std::size_t n = m.render(v.data() + 2 * got, 1000)) got += n;
    return v;
  }();
  ASSERT_EQ(out.size(), 2u * 88200);
  const std::size_t start = 88200 - 22050;
  EXPECT_NEAR(out[2 * (start - 1)], 0.25f, 1e-3);
  EXPECT_NEAR(out[2 * (start + 11025)], 0.125f, 2e-3);  // half way down the raised cosine
  EXPECT_NEAR(out[2 * 88199], 0.0f, 1e-6);
  for (std::size_t f = start + 1; f < 88200; ++f) ASSERT_LE(out[2 * f], out[2 * (f - 1)] + 1e-7f);
}

}  // namespace
}  // namespace kestrova

#include "assembly/delivery/clip_levels.h"

namespace kestrova {
namespace {

TEST(ClipLevels, KeptBesideTheDecodedCacheUntilTheClipChanges) {
  TempDir dir;
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  test::writeMono16(dir / "clip.wav", 22050, 22050, [](std::size_t k) { return static_cast<int>(k % 5000); });
  // No cache folder: nothing is kept.
  keepClipLoudness(dir / "clip.wav", -21.5);
  EXPECT_FALSE(keptClipLoudness(dir / "clip.wav"));
  std::filesystem::create_directory(dir / "kestrova");
  keepClipLoudness(dir / "clip.wav", -21.5);
  ASSERT_TRUE(keptClipLoudness(dir / "clip.wav"));
  EXPECT_DOUBLE_EQ(*keptClipLoudness(dir / "clip.wav"), -21.5);
  // A clip rewritten with another length is measured again.
  test::writeMono16(dir / "clip.wav", 22050, 22051, [](std::size_t) { return 0; });
  EXPECT_FALSE(keptClipLoudness(dir / "clip.wav"));
  if (before)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// The historic soundtrack measured as the writer codes it, a run of
// blocks at a time on several threads, gives the figures of the written
// file decoded block by block (our IMA decoder) and measured in one pass:
// three minutes of runs of blocks, with and without a short last block.
// Our K-weighting (float lanes) against libebur128's: 5e-6 LU apart here,
// held to 1e-4; the true peak is the same interpolator's, exactly.
// libsndfile decodes the file a little differently (its last block whole,
// its rounding): within 0.01 of it but the range (0.03 LU here).
TEST(ImaSoundtrackLoudness, MeasuredWhileCodedAsTheFileInOnePass) {
  TempDir dir;
  std::filesystem::create_directory(dir / "m");
  test::writeMono16(dir / "m/long.wav", 22050, 22050 * 200, [](std::size_t k) {
    const double t = k / 22050.0;
    // A tone swelling and fading, with a sharp peak now and then.
    const double swell = 0.55 + 0.45 * std::sin(t * 0.37);
    const double click = k % 150001 < 3 ? 2.2 : 1.0;
    return static_cast<int>(
        std::clamp(13000 * std::sin(2 * 3.14159 * 330 * t) * swell * swell * click, -32767.0, 32767.0));
  });
  for (const char* tenths : {"MUET(600)", "MUET(601)"}) {
    SCOPED_TRACE(tenths);
    ProjectState state = ProjectState::startupValues();
    state.commentsFolder = dir / "m/";
    state.musicFolder = dir / "m/";
    state.outputName = "bande";
    state.commentList.entries = {"MUET(600)", "MUET(600)", tenths};
    state.musicList.entries = {"long"};
    BuildObserver none;
    const BuildOutcome out = buildSoundtrack(state, none);
    ASSERT_TRUE(out.ok) << out.message();
    ASSERT_TRUE(out.measured);

    std::ifstream file(out.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LoudnessMeter onePass(22050, 1);
    std::array<int16_t, kAdpcmMonoSamplesPerBlock> pcm;
    std::vector<float> frames;
    for (std::size_t at = 48; at < bytes.size(); at += kAdpcmWriteBlockBytes) {
      const uint32_t n =
          adpcmDecodeBlock(bytes.data() + at, std::min(kAdpcmWriteBlockBytes, bytes.size() - at), 1, pcm.data());
      frames.assign(pcm.begin(), pcm.begin() + n);
      for (float& x : frames) x /= 32768.0f;
      onePass.add(frames.data(), n);
    }
    const LoudnessFigures whole = onePass.figures();
    EXPECT_NEAR(out.loudness.integratedLufs, whole.integratedLufs, 1e-4);
    EXPECT_NEAR(out.loudness.rangeLu, whole.rangeLu, 1e-4);
    EXPECT_DOUBLE_EQ(out.loudness.truePeakDbtp, whole.truePeakDbtp);
    EXPECT_EQ(out.loudness.frames, whole.frames);
    EXPECT_GT(out.loudness.rangeLu, 1.0);  // the swells are in the range

    LoudnessFigures bySndfile;
    std::string error;
    ASSERT_TRUE(measureSoundFile(out.path, bySndfile, error)) << error;
    EXPECT_NEAR(out.loudness.integratedLufs, bySndfile.integratedLufs, 0.01);
    EXPECT_NEAR(out.loudness.rangeLu, bySndfile.rangeLu, 0.05);
    EXPECT_NEAR(out.loudness.truePeakDbtp, bySndfile.truePeakDbtp, 0.01);
  }
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// A project whose clips take every path of the resampling: a long comment
// at 44.1 kHz (resampled in chunks, longer than the filters' warm-up), a
// short one at 22.05 kHz (one resampler), stereo music at 44.1 kHz, music
// already at the output rate, a short piece and one without frames, with
// silent windows after a comment (bridged pauses).
struct SkipProject : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directory(dir / "c");
    std::filesystem::create_directory(dir / "m");
    const auto tone = [](double step, int amp) {
      return
          [=](std::size_t k) { return static_cast<int>(amp * std::sin(k * step) * (0.6 + 0.4 * std::sin(k * 1e-4))); };
    };
    // Speech-like: a quiet tone with short loud bursts, which the
    // compressor and the floor hold act on.
    test::writeMono16(dir / "c/long.wav", 44100, 44100 * 6, [](std::size_t k) {
      const double burst = k % 9000 < 400 ? 28000 : 1500 + 1000 * std::sin(k * 3e-4);
      return static_cast<int>(burst * std::sin(k * 0.07));
    });
    test::writeMono16(dir / "c/short.wav", 22050, 11025, tone(0.3, 15000));
    std::vector<int16_t> stereo(2 * 44100 * 6);
    for (std::size_t k = 0; k < stereo.size() / 2; ++k) {
      stereo[2 * k] = static_cast<int16_t>(12000 * std::sin(k * 0.011));
      stereo[2 * k + 1] = static_cast<int16_t>(9000 * std::sin(k * 0.017 + 1));
    }
    test::writePcmFile(dir / "m/wide.wav", 44100, 16, 2, test::bytes16(stereo));
    test::writeMono16(dir / "m/native.wav", 48000, 48000 * 8, tone(0.02, 16000));
    test::writeMono16(dir / "m/brief.wav", 22050, 15000, tone(0.05, 10000));
    test::writeMono16(dir / "m/empty.wav", 22050, 0, [](std::size_t) { return 0; });
    ProjectState state = ProjectState::startupValues();
    state.commentsFolder = dir / "c/";
    state.musicFolder = dir / "m/";
    state.outputName = "out";
    state.slope = 5;
    state.commentLevel = 90;
    state.musicLevel = 30;
    state.commentList.entries = {"long(75)", "MUET(20)", "MUET(10)", "short(12)", "MUET(5)", "long(64)"};
    state.musicList.entries = {"wide(80)", "empty", "brief", "native(120)", "wide"};
    const PlanResult made = makeSoundtrackPlan(state);
    ASSERT_TRUE(made.ok) << made.messageId;
    plan = made.plan;
  }
  // The mix of `frames` frames from `from`, skipped to or rendered from 0,
  // in renders of `block` frames (3 000 when 0).
  std::vector<float> mixFrom(const DeliveryMixOptions& o, uint64_t from, std::size_t frames, bool skip,
                             std::size_t block) {
    DeliveryMix m(plan, o);
    const std::size_t step = block ? block : 3000;
    std::vector<float> out(frames * o.channels), drop(step * o.channels);
    if (skip) {
      EXPECT_TRUE(m.skipTo(from, block));
    } else {
      for (uint64_t g = 0; g < from;) g += m.render(drop.data(), std::min<uint64_t>(step, from - g));
    }
    EXPECT_EQ(m.position(), from);
    std::size_t got = 0;
    while (got < frames) {
      const std::size_t n = m.render(out.data() + got * o.channels, std::min<std::size_t>(step, frames - got));
      if (n == 0) break;
      got += n;
    }
    out.resize(got * o.channels);
    return out;
  }
  TempDir dir;
  SoundtrackPlan plan;
};

TEST_F(SkipProject, FromAnyFrameTheMixOfARenderFromTheStart) {
  DeliveryMixOptions plain;
  plain.rate = 48000;
  plain.channels = 2;
  DeliveryMixOptions shaped = plain;
  shaped.cleanEdges = true;
  shaped.crossfadeTenths = 10;
  shaped.fadeOutTenths = 20;
  shaped.levelClips = true;
  shaped.bridgePauses = true;
  DeliveryMixOptions speech = shaped;
  speech.speechHighPass = true;
  speech.compressSpeech = true;
  speech.channels = 1;
  speech.rate = 44100;
  DeliveryMixOptions levelled = speech;
  levelled.levelClips = true;  // the comments raised: the floor hold too
  struct Case {
    const char* what;
    DeliveryMixOptions options;
    std::size_t block;  // renders of this size from a multiple of it; 0: any frame, any size
    double tolerance;   // 0: bit for bit
  };
  // The speech filters' gains depend on where the reads began: matched on
  // the renders' grid.
  const Case cases[] = {{"plain", plain, 0, 0.0},
                        {"shaped", shaped, 0, 0.0},
                        {"speech filters", speech, 8192, 1e-6},
                        {"speech filters, levelled", levelled, 4096, 1e-6}};
  for (const Case& c : cases) {
    const uint32_t R = c.options.rate;
    DeliveryMix probe(plan, c.options);
    const uint64_t total = probe.totalFrames();
    const uint64_t w1 = plan.comments[1].firstAt(R), w3 = plan.comments[3].firstAt(R);
    // The start, inside the long comment past the warm-up, its ramp up,
    // the bridged silent windows, the short comment, across music joins
    // (cross-fades), the fade-out, the very end.
    const uint64_t points[] = {0,     R * 2 + 17, w1 + R / 7, w1 + R * 2 + 5, w3 - 3,    w3 + 100,
                               R * 5, R * 9 + 1,  R * 13,     total - R,      total - 5, total};
    double worst = 0.0;
    for (uint64_t f : points) {
      if (c.block) f = f / c.block * c.block;
      const std::vector<float> full = mixFrom(c.options, f, 20000, false, c.block);
      const std::vector<float> skipped = mixFrom(c.options, f, 20000, true, c.block);
      ASSERT_EQ(skipped.size(), full.size()) << c.what << " at " << f;
      for (std::size_t k = 0; k < full.size(); ++k)
        worst = std::max(worst, static_cast<double>(std::fabs(full[k] - skipped[k])));
      if (c.tolerance == 0.0) {
        ASSERT_TRUE(std::equal(full.begin(), full.end(), skipped.begin())) << c.what << " at " << f;
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.what;
    std::printf("%s: largest difference from a render from the start %.3g\n", c.what, worst);
  }
}

}  // namespace
}  // namespace kestrova
