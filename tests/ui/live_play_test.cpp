// Listening to the plan live from the main window: "Écouter" hands the
// sound service a stream of the plan's mix from the position line; the line
// follows what the service takes; a level change while it plays goes on
// from the position reached with the new plan; a click plays from the
// sample under it; the keys move the line; a clip played replaces the
// stream; a service without sound says so.
#include <chrono>
#include <fstream>
#include <thread>

#include "assembly/delivery/live_delivery.h"
#include "assembly/live_mix.h"
#include "base/byteio.h"
#include "project/output_settings.h"
#include "resources/strings.h"
#include "support/wav_bytes.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using namespace std::chrono_literals;

// A 16-bit mono clip of `frames` frames of noise.
void writeNoise(const std::string& path, uint32_t rate, std::size_t frames, uint32_t seed) {
  std::vector<int16_t> s(frames);
  uint32_t x = seed * 2654435761u + 1;
  for (int16_t& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) % 12000);
  }
  const auto bytes = testsupport::wavBytes(1, 16, rate, testsupport::bytes16(s));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LivePlayTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams(80, 40, 5);
    writeNoise(commentsFolder() + "a.wav", 22050, 2 * 22050, 1);  // 2 s
    writeNoise(commentsFolder() + "b.wav", 11025, 11025, 2);      // 1 s
    writeNoise(musicFolder() + "m.wav", 22050, 30 * 22050, 3);    // 30 s
    ctl.open();
    fill(ListKind::Comments, {"a(30)", "MUET(20)", "b(25)", "a(40)"});
    fill(ListKind::Music, {"m(80)"});
    ASSERT_TRUE(ctl.shownPlan().has_value()) << view.wave.refusal;
  }

  // n samples pulled from the stream as a device would, waiting for the
  // rendering when it is behind.
  std::vector<int16_t> pull(std::size_t n) {
    std::vector<int16_t> got(n);
    std::size_t have = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (have < n && std::chrono::steady_clock::now() < end) {
      const std::size_t k = services.sound.pullStream(got.data() + have, n - have);
      if (k == 0) std::this_thread::sleep_for(1ms);
      have += k;
    }
    EXPECT_EQ(have, n) << "the stream gave too little";
    got.resize(have);
    return got;
  }

  // The first n samples of a fresh live mix of `plan` from `from`.
  static std::vector<int16_t> expected(const SoundtrackPlan& plan, uint64_t from, std::size_t n) {
    LiveMix mix(plan, from);
    std::vector<int16_t> got, block;
    while (got.size() < n && mix.nextBlock(block)) got.insert(got.end(), block.begin(), block.end());
    got.resize(std::min(got.size(), n));
    return got;
  }
};

TEST_F(LivePlayTest, ListenStreamsThePlanAndTheLineFollows) {
  const SoundtrackPlan plan = *ctl.shownPlan();
  ctl.listen();
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(services.sound.streams, 1);
  EXPECT_EQ(services.sound.streamRate, 22050u);
  EXPECT_EQ(services.sound.streamChannels, 1);
  EXPECT_EQ(view.wave.planLine, 0);

  EXPECT_EQ(pull(30000), expected(plan, 0, 30000)) << "the very samples the build codes";
  EXPECT_GT(ctl.live().firstSoundMicros(), 0);
  ctl.tick();
  EXPECT_EQ(view.wave.planLine, 30000);

  // Stopped, the line stays; Écouter again goes on from it.
  ctl.stopPlayback();
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_FALSE(services.sound.stream) << "the service let go of the stream";
  EXPECT_EQ(view.wave.planLine, 30000);
  ctl.listen();
  EXPECT_EQ(pull(5000), expected(plan, 30000, 5000));

  // To the end: it stops there by itself.
  ctl.clickPlan(plan.outputSamples - 2 * 22050);
  std::vector<int16_t> rest(1 << 20);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    services.sound.pullStream(rest.data(), rest.size());
    ctl.tick();
    if (!ctl.live().playing()) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_EQ(view.wave.planLine, static_cast<int64_t>(plan.outputSamples));
}

TEST_F(LivePlayTest, LevelChangeWhilePlayingGoesOnFromThePositionReached) {
  ctl.listen();
  pull(25000);
  ctl.scrollLevel(Level::Music, ScrollStep::PageRight);  // 40 -> 50
  ASSERT_TRUE(ctl.shownPlan().has_value());
  const SoundtrackPlan changed = *ctl.shownPlan();
  EXPECT_EQ(changed.musicLevel, 50);
  EXPECT_EQ(services.sound.streams, 2) << "a new stream for the new plan";
  EXPECT_EQ(pull(20000), expected(changed, 25000, 20000));

  // The slope taken from its field.
  view.type(Field::Slope, "20");
  ctl.commitSlope();
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(ctl.shownPlan()->slopeTenths, 20);
  EXPECT_EQ(services.sound.streams, 3);
  EXPECT_EQ(pull(4000), expected(*ctl.shownPlan(), 45000, 4000));

  // A list edit too (the last comment deleted: a shorter plan).
  ctl.selectEntry(ListKind::Comments, 3);
  ctl.deleteEntry(ListKind::Comments);
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(services.sound.streams, 4);
  EXPECT_EQ(pull(4000), expected(*ctl.shownPlan(), 49000, 4000));

  // Lists the build refuses (the music deleted): the play stops.
  ctl.selectEntry(ListKind::Music, 0);
  ctl.deleteEntry(ListKind::Music);
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_FALSE(ctl.shownPlan().has_value());
  EXPECT_FALSE(services.sound.stream);
}

TEST_F(LivePlayTest, ClickAndKeysMoveTheLineAndThePlay) {
  const SoundtrackPlan plan = *ctl.shownPlan();
  // Keys while silent: the line moves, clamped to the soundtrack.
  ctl.stepPlanLine(22050);
  EXPECT_EQ(view.wave.planLine, 22050);
  ctl.stepPlanLine(-10 * 22050);
  EXPECT_EQ(view.wave.planLine, 0);
  ctl.stepPlanLine(INT64_MAX / 2);
  EXPECT_EQ(view.wave.planLine, static_cast<int64_t>(plan.outputSamples));
  EXPECT_EQ(services.sound.streams, 0) << "keys alone play nothing";
  // Écouter at the end plays from the start.
  ctl.listen();
  EXPECT_EQ(view.wave.planLine, 0);
  ctl.stopPlayback();

  // A click on the picture plays from the sample under it.
  ctl.clickPlan(66150);
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(pull(3000), expected(plan, 66150, 3000));
  // A key while it plays: the sound goes on from the new place.
  ctl.stepPlanLine(22050);
  EXPECT_EQ(view.wave.planLine, 66150 + 3000 + 22050);
  EXPECT_EQ(pull(3000), expected(plan, 66150 + 3000 + 22050, 3000));
}

TEST_F(LivePlayTest, AnotherSoundReplacesTheStream) {
  ctl.listen();
  pull(1000);
  // Another window's play (a preview) replaces the program's one sound.
  const auto image = testsupport::wavBytes(1, 16, 22050, testsupport::bytes16({1, 2, 3, 4}));
  ASSERT_TRUE(services.sound.play(image.data(), image.size()));
  ctl.tick();
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_EQ(view.wave.planLine, 0) << "the line stays where the sound was last seen";

  // A clip of the list played from the main window stops the live play first.
  ctl.listen();
  ctl.selectEntry(ListKind::Comments, 0);
  ctl.playSelection(ListKind::Comments);
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_FALSE(services.sound.stream);
}

TEST_F(LivePlayTest, NoSoundDeviceIsSaidAndNothingPlays) {
  services.sound.refuse = true;
  ctl.listen();
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_TRUE(view.messages.empty()) << "no message box: the status line says it";
  EXPECT_EQ(view.status, loadString(IDS_LIVE_NO_SOUND));

  // Lists the build refuses: their message, no stream asked.
  services.sound.refuse = false;
  view.messages.clear();
  fill(ListKind::Music, {});
  ctl.listen();
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_EQ(services.sound.streams, 0);
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_MUSIC_TOO_SHORT});
}

}  // namespace
}  // namespace kestrova::uitest

namespace kestrova::uitest {
namespace {

TEST_F(LivePlayTest, ThePictureFileIsWrittenWholeOrItsFailureSaid) {
  const std::string path = dir.prefix() + "plan.png";
  ctl.savePlanPicture(path, "picture bytes");
  EXPECT_EQ(dir.read("plan.png"), "picture bytes");
  EXPECT_EQ(view.status, formatString(IDS_PLAN_SAVED, path));
  const std::string nowhere = dir.prefix() + "absent/plan.png";
  ctl.savePlanPicture(nowhere, "picture bytes");
  ctl.savePlanPicture(path, "");  // the painter could not make it: the old file stays
  EXPECT_EQ(view.messageIds(), (std::vector<int>{IDS_PLAN_SAVE_FAILED, IDS_PLAN_SAVE_FAILED}));
  EXPECT_EQ(view.messages[0].text, formatString(IDS_PLAN_SAVE_FAILED, nowhere));
  EXPECT_EQ(dir.read("plan.png"), "picture bytes");
}

// With delivery settings (a 16-bit WAV at 48 kHz stereo with Podcast's
// loudness target and limiter), Écouter plays the delivery mix: before a
// build with an estimated gain, after one the very samples of its file.
class LiveDeliveryPlayTest : public LivePlayTest {
 protected:
  void SetUp() override {
    settings = *findPreset("Podcast");
    settings.format = OutputFormat::Wav;
    settings.bits = 16;
    settings.rate = 48000;
    settings.channels = 2;
    settings.chapters = ChapterMode::Off;
    settings.chaptersJson = false;
    std::map<std::string, std::string> keys;
    outputSettingsToKeys(settings, keys);
    std::string lines;
    for (const auto& [key, value] : keys) lines += key + "=" + value + "\n";
    dir.write("SETTINGS", lines);
    LivePlayTest::SetUp();
  }
  std::vector<int16_t> delivered(const SoundtrackPlan& plan, uint64_t from, std::size_t n) const {
    LiveDelivery source(plan, settings, from);
    std::vector<int16_t> got, block;
    while (got.size() < n && source.nextBlock(block)) got.insert(got.end(), block.begin(), block.end());
    got.resize(std::min(got.size(), n));
    return got;
  }
  OutputSettings settings;
};

TEST_F(LiveDeliveryPlayTest, PlaysTheDeliveryMixAndAfterABuildItsFile) {
  ASSERT_FALSE(ctl.delivery().isOriginal());
  const SoundtrackPlan plan = *ctl.shownPlan();
  ctl.listen();
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(services.sound.streamRate, 48000u);
  EXPECT_EQ(services.sound.streamChannels, 2);
  EXPECT_EQ(pull(20000), delivered(plan, 0, 20000)) << "the delivery mix, its gain estimated";
  EXPECT_EQ(view.status, formatString(IDS_LIVE_PLAYING_ESTIMATED, {"0:00,0", "Podcast"}));
  ctl.tick();
  EXPECT_EQ(view.wave.planLine, static_cast<int64_t>(planSampleOf(10000, 48000)));

  // A level change goes on from the position reached, with the new plan.
  ctl.scrollLevel(Level::Music, ScrollStep::PageRight);
  const SoundtrackPlan changed = *ctl.shownPlan();
  EXPECT_EQ(services.sound.streams, 2);
  EXPECT_EQ(pull(6000), delivered(changed, planSampleOf(10000, 48000), 6000));
  ctl.stopPlayback();

  // Built, the file's samples from its start (the build's own gain).
  view.type(Field::OutputName, "bande");
  buildAndWait();
  ASSERT_TRUE(view.messages.empty());
  const std::string bytes = dir.read("comments/bande.wav");
  ASSERT_GT(bytes.size(), 44u);
  std::vector<int16_t> file;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const uint32_t size = getU32(p + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      for (std::size_t k = 0; k + 1 < size && at + 9 + k < bytes.size(); k += 2) file.push_back(getI16(p + 8 + k));
      break;
    }
    at += 8 + size + (size & 1);
  }
  ASSERT_EQ(file.size(), changed.lengthAt(48000) * 2);
  ctl.clickPlan(0);
  ASSERT_TRUE(ctl.live().playing());
  EXPECT_EQ(view.status, formatString(IDS_LIVE_PLAYING_BUILT, {"0:00,0", "Podcast"}));
  const std::vector<int16_t> heard = pull(40000);
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), file.begin())) << "the built file's samples";
  ctl.stopPlayback();
  ctl.clickPlan(changed.outputSamples / 2);
  const std::size_t from = samplesAtRate(changed.outputSamples / 2, 48000) * 2;
  const std::vector<int16_t> middle = pull(30000);
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), file.begin() + static_cast<std::ptrdiff_t>(from)));
}

}  // namespace
}  // namespace kestrova::uitest
