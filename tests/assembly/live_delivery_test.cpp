// The delivery mix played live: from any point, its blocks are the samples
// of the 16-bit WAV file the build writes for the same plan and settings
// (the build's gain given), over the start with its room tone, a ramp, a
// join of two music pieces and the end with the limiter's tail and the
// room tone; made anew from a changed plan at a position, the new mix from
// there; without the build's gain, an estimate near the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/delivery/deliver.h"
#include "assembly/delivery/live_delivery.h"
#include "assembly/produce.h"
#include "audio/dsp/loudness.h"
#include "base/byteio.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;
using test::writeMono16;
using test::writePcmFile;

// The interleaved 16-bit samples of a PCM WAV file (its "data" chunk).
std::vector<int16_t> wavSamples(const std::string& path) {
  const std::string bytes = test::readFileBytes(path);
  std::vector<int16_t> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const uint32_t size = getU32(p + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      out.resize(n);
      for (std::size_t k = 0; k < n; ++k) out[k] = getI16(p + 8 + 2 * k);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// Every sample the source hands out, block after block.
std::vector<int16_t> everything(LiveSource& source) {
  std::vector<int16_t> all, block;
  while (source.nextBlock(block)) all.insert(all.end(), block.begin(), block.end());
  return all;
}

class LiveDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "c");
    std::filesystem::create_directory(dir / "m");
    // Speech-like comments at 44.1 and 22.05 kHz, loud noise music at
    // 44.1 kHz stereo (resampled in chunks) and at 48 kHz (as it is).
    const auto voice = [](double step) {
      return [=](std::size_t k) {
        return static_cast<int>(14000 * std::sin(k * step) * std::max(0.0, std::sin(k * 4e-4)));
      };
    };
    writeMono16(dir / "c/a.wav", 44100, 44100 * 4, voice(0.05));
    writeMono16(dir / "c/b.wav", 22050, 22050 * 2, voice(0.11));
    writePcmFile(dir / "m/wide.wav", 44100, 16, 2, test::noiseBytes(4 * 44100 * 9, 3));
    writePcmFile(dir / "m/native.wav", 48000, 16, 1, test::noiseBytes(2 * 48000 * 12, 4));
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "c/";
    state.musicFolder = dir / "m/";
    state.outputName = "bande";
    state.slope = 8;
    state.musicLevel = 25;
    state.commentLevel = 90;
    state.commentList.entries = {"a(45)", "MUET(20)", "b(30)", "a(60)", "MUET(15)", "b(25)"};
    state.musicList.entries = {"wide(70)", "native", "wide"};

    settings = *findPreset("Podcast");
    settings.format = OutputFormat::Wav;
    settings.bits = 16;
    settings.rate = 48000;
    settings.channels = 2;
    settings.roomToneHeadMs = 500;
    settings.roomToneTailMs = 700;
    settings.chapters = ChapterMode::Off;
    settings.chaptersJson = false;
  }

  SoundtrackPlan plan() {
    const PlanResult made = makeSoundtrackPlan(state, planOptionsFor(settings));
    EXPECT_TRUE(made.ok) << made.messageId;
    return made.plan;
  }

  // Builds the file; its samples and the build's outcome.
  std::vector<int16_t> build(const SoundtrackPlan& p, DeliveryOutcome& outcome) {
    SoundtrackOutput output;
    output.folder = dir / "";
    output.name = "bande";
    BuildObserver quiet;
    outcome = deliverSoundtrack(p, output, settings, quiet);
    EXPECT_TRUE(outcome.build.ok) << outcome.build.messageId;
    return wavSamples(outcome.build.path);
  }

  TempDir dir;
  ProjectState state;
  OutputSettings settings;
};

TEST_F(LiveDeliveryTest, BlocksAreTheBuiltFileFromAnyPoint) {
  struct Case {
    const char* what;
    double target;
    bool limited, madeUp;  // the build's limiter at work; its loss made up block by block
  };
  // A target the mix reaches under its ceiling (the gain alone); a loud one
  // the limiter's make-up misses (the file written again with one gain);
  // one it reaches (the gain moving from block to block).
  for (const Case& c : {Case{"gain", -23.0, false, false}, Case{"limited, corrected", -9.0, true, false},
                        Case{"limited, made up", -10.0, true, true}}) {
    settings.loudnessLufs = c.target;
    const SoundtrackPlan p = plan();
    DeliveryOutcome outcome;
    const std::vector<int16_t> file = build(p, outcome);
    const unsigned C = settings.channels;
    const uint64_t head = 48000 * 500 / 1000, tail = 48000 * 700 / 1000;
    const uint64_t frames = p.lengthAt(48000);
    ASSERT_EQ(file.size(), (head + frames + tail) * C);
    EXPECT_EQ(outcome.limited, c.limited) << c.what;
    EXPECT_EQ(!outcome.blockGains.empty(), c.madeUp) << c.what;

    // From the start (room tone and all) to the end, in one go.
    LiveDelivery whole(p, settings, 0, builtGainOf(outcome));
    const std::vector<int16_t> all = everything(whole);
    ASSERT_EQ(all.size(), file.size()) << c.what;
    EXPECT_TRUE(whole.finished());
    std::size_t differ = 0;
    int worst = 0;
    for (std::size_t k = 0; k < file.size(); ++k)
      if (all[k] != file[k]) {
        ++differ;
        worst = std::max(worst, std::abs(all[k] - file[k]));
      }
    std::printf("%s (gain %+.2f dB%s%s): %zu of %zu samples differ from the file, by %d at most\n", c.what,
                outcome.gainDb, outcome.limited ? ", limited" : "", outcome.blockGains.empty() ? "" : ", made up",
                differ, file.size(), worst);
    EXPECT_EQ(differ, 0u) << c.what;

    // From a ramp (the music rising after the first comment), a join of two
    // music pieces and near the end: the same samples as the file there.
    const uint64_t rampAt = p.comments[1].firstSample + 1234;
    const uint64_t joinAt = 22050 * 63 / 10 - 4000;  // before the first piece's end (7 s at 90 %)
    const uint64_t nearEnd = p.outputSamples - 22050 / 3;
    for (uint64_t at : {rampAt, joinAt, nearEnd}) {
      LiveDelivery live(p, settings, at, builtGainOf(outcome));
      EXPECT_EQ(live.position(), at);
      const std::vector<int16_t> got = everything(live);
      const uint64_t first = (head + samplesAtRate(at, 48000)) * C;
      ASSERT_EQ(got.size(), file.size() - first) << c.what << " from " << at;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + static_cast<std::ptrdiff_t>(first)))
          << c.what << " from " << at;
      EXPECT_EQ(live.position(), p.outputSamples);
    }
  }
}

TEST_F(LiveDeliveryTest, ARenderAfterALevelChangeStartsAtThePosition) {
  settings.loudnessLufs.reset();  // no gain: the level change is heard as it is
  const SoundtrackPlan before = plan();
  state.musicLevel = 60;
  const SoundtrackPlan after = plan();
  const uint64_t at = before.comments[2].firstSample + 500;
  LiveDelivery changed(after, settings, at);
  std::vector<int16_t> block;
  ASSERT_TRUE(changed.nextBlock(block));
  // The new plan's built file from the same place.
  DeliveryOutcome outcome;
  const std::vector<int16_t> file = build(after, outcome);
  const std::size_t first = (48000 * 500 / 1000 + samplesAtRate(at, 48000)) * 2;
  ASSERT_LE(first + block.size(), file.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(first)));
  EXPECT_EQ(changed.position(), planSampleOf(samplesAtRate(at, 48000) + block.size() / 2, 48000));
}

TEST_F(LiveDeliveryTest, WithoutTheBuildsGainAnEstimateNearTheTarget) {
  settings.loudnessLufs = -16.0;
  const SoundtrackPlan p = plan();
  LiveDelivery live(p, settings, p.outputSamples / 3);
  const std::vector<int16_t> got = everything(live);
  ASSERT_TRUE(live.gainDb().has_value());
  EXPECT_TRUE(live.estimated());
  LoudnessMeter meter(48000, 2);
  std::vector<float> f(got.size());
  for (std::size_t k = 0; k < got.size(); ++k) f[k] = got[k] / 32768.0f;
  meter.add(f.data(), f.size() / 2);
  EXPECT_NEAR(meter.figures().integratedLufs, -16.0, 2.0);
}

TEST_F(LiveDeliveryTest, OneGainPerPlanAndSettingsTheBuildsOnceBuilt) {
  settings.loudnessLufs = -16.0;
  const SoundtrackPlan p = plan();
  LiveGains gains;
  std::vector<int16_t> block;
  // The first play estimates; a play elsewhere in the same plan keeps it.
  const std::shared_ptr<LiveDelivery> first = gains.play(p, settings, p.outputSamples / 4);
  ASSERT_TRUE(first->nextBlock(block));
  EXPECT_TRUE(first->estimated());
  const std::shared_ptr<LiveDelivery> elsewhere = gains.play(p, settings, p.outputSamples / 2);
  ASSERT_TRUE(elsewhere->nextBlock(block));
  EXPECT_FALSE(elsewhere->estimated());
  EXPECT_EQ(elsewhere->gainDb(), first->gainDb());
  // Built: the build's gain, for this plan and these settings only.
  gains.built(p, settings, BuiltGain{-3.25, nullptr});
  const std::shared_ptr<LiveDelivery> afterBuild = gains.play(p, settings, 0);
  ASSERT_TRUE(afterBuild->nextBlock(block));
  EXPECT_EQ(afterBuild->gainDb(), -3.25);
  OutputSettings other = settings;
  other.truePeakDbtp = -2.0;
  const std::shared_ptr<LiveDelivery> otherSettings = gains.play(p, other, 0);
  ASSERT_TRUE(otherSettings->nextBlock(block));
  EXPECT_TRUE(otherSettings->estimated());
  // A clip changed on disk since: estimated anew.
  gains.built(p, settings, BuiltGain{-3.25, nullptr});
  std::filesystem::last_write_time(dir / "m/native.wav",
                                   std::filesystem::last_write_time(dir / "m/native.wav") - std::chrono::hours(1));
  EXPECT_TRUE(gains.play(p, settings, 0)->estimated());
}

TEST_F(LiveDeliveryTest, AClipThatCannotBeReadStopsItWithTheBuildsMessage) {
  settings.loudnessLufs.reset();
  const SoundtrackPlan p = plan();
  std::filesystem::resize_file(dir / "c/b.wav", 10);
  LiveDelivery live(p, settings, p.comments[2].firstSample + 10);
  const std::vector<int16_t> got = everything(live);
  EXPECT_FALSE(live.finished());
  const BuildOutcome failure = live.failure();
  EXPECT_FALSE(failure.ok);
  EXPECT_EQ(failure.messageId, IDS_CLIP_UNREADABLE);
  EXPECT_EQ(failure.name, "b");
}

}  // namespace
}  // namespace kestrova
