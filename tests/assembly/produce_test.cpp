// The one service that produces a soundtrack: the files it writes and their
// order, a build cancelled at any stage leaving every file as it was, the
// record of the soundtracks reported when it cannot be written, and the
// plan's clip durations kept between plans.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include <cmath>

#include "assembly/clip_durations.h"
#include "assembly/produce.h"
#include "audio/encode/chapters.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;

// The settings of the three ways a soundtrack is made: the specified one,
// a delivery format in one pass, and one with a loudness target (mixed
// twice: measured, then written).
std::vector<OutputSettings> threeWays() {
  OutputSettings flac;
  flac.preset = "";
  flac.format = OutputFormat::Flac;
  flac.rate = 44100;
  flac.channels = 2;
  OutputSettings podcast = *findPreset("podcast");
  std::vector<OutputSettings> ways = {OutputSettings(), flac, podcast};
  for (OutputSettings& s : ways) s.chapters = ChapterMode::PausesMerged;
  return ways;
}

// Stops the build at its `after`-th progress step (0: before anything),
// and checks at every step that the old labels file is away while the
// soundtrack is being made (the set on disk is never mixed).
class Stopper : public BuildObserver {
 public:
  Stopper(int after, std::string labels) : after_(after), labels_(std::move(labels)) { stop_ = after_ == 0; }
  void onProgress(int) override {
    if (std::filesystem::exists(labels_)) labelsSeenDuringTheMix = true;
    if (after_ > 0 && ++steps_ >= after_) stop_ = true;
  }
  bool cancelled() override { return stop_; }
  bool labelsSeenDuringTheMix = false;

 private:
  int after_;
  int steps_ = 0;
  std::string labels_;
  std::atomic<bool> stop_{false};
};

class ProduceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    state = test::clipProject(dir, {{"a", 2 * 22050}, {"b", 22050}}, {{"m", 12 * 22050}},
                              [](std::size_t k) { return static_cast<int>(k * 29 % 12001) - 6000; });
    state.commentList.entries = {"a(40)", "MUET(20)", "b(40)"};
    state.musicList.entries = {"m"};
    record = dir / "SOUNDTRACKS";
  }

  SoundtrackOutcome produce(const OutputSettings& s, BuildObserver& observer) {
    const OutputCheck check = checkSoundtrackOutput(state);
    EXPECT_TRUE(check.ok);
    output = check.output;
    const PlanResult made = makeSoundtrackPlan(state, planOptionsFor(s));
    EXPECT_TRUE(made.ok) << made.message();
    return produceSoundtrack(made.plan, output, s, observer, record);
  }

  TempDir dir;
  ProjectState state;
  SoundtrackOutput output;
  std::string record;
};

TEST_F(ProduceTest, WritesTheSoundtrackThenItsLabelsThenTheRecord) {
  for (const OutputSettings& s : threeWays()) {
    SCOPED_TRACE(s.describe());
    const std::string path = soundtrackPath(checkSoundtrackOutput(state).output, s);
    const std::string labels = labelsPathFor(path);
    std::ofstream(labels) << "labels of an earlier soundtrack\n";
    Stopper never(-1, labels);
    const SoundtrackOutcome out = produce(s, never);
    ASSERT_TRUE(out.build.ok) << out.build.message();
    EXPECT_EQ(out.build.path, path);
    EXPECT_EQ(out.delivered, !s.isOriginal());
    EXPECT_EQ(out.durationMs, 10000u);
    EXPECT_EQ(out.rate, s.rate);
    if (s.isOriginal()) {
      EXPECT_EQ(out.frames, 220500u);
    }
    EXPECT_TRUE(out.measured);
    EXPECT_GT(out.build.fileBytes, 1000);
    EXPECT_FALSE(never.labelsSeenDuringTheMix) << "old labels beside the soundtrack being replaced";
    EXPECT_TRUE(out.labelsWritten);
    EXPECT_EQ(readFileBytes(labels), "0.000000\t6.000000\ta\n6.000000\t10.000000\tb\n");
    EXPECT_TRUE(out.recorded);
    EXPECT_TRUE(isRecordedSoundtrack(path, record));
  }
}

TEST_F(ProduceTest, ACancelledBuildLeavesEveryFileAsItWas) {
  for (const OutputSettings& s : threeWays()) {
    // Before anything, early and late in the mix (a delivery format tells
    // a step per block of 8 192 frames: some 54 here), and with a loudness
    // target in the pass that writes too (its steps come after 50).
    std::vector<int> points = {0, 3, 40};
    if (s.loudnessLufs) points.push_back(70);
    for (int after : points) {
      SCOPED_TRACE(s.describe() + ", cancelled at step " + std::to_string(after));
      const std::string path = soundtrackPath(checkSoundtrackOutput(state).output, s);
      const std::string labels = labelsPathFor(path);
      std::ofstream(path) << "an earlier soundtrack";
      std::ofstream(labels) << "its labels\n";
      std::filesystem::remove(record);
      const std::set<std::string> before = test::folderNames(dir / "comments");
      Stopper stopper(after, labels);
      const SoundtrackOutcome out = produce(s, stopper);
      EXPECT_FALSE(out.build.ok);
      EXPECT_TRUE(out.build.cancelled);
      EXPECT_EQ(out.build.messageId, 0);
      EXPECT_EQ(out.build.message(), "");
      EXPECT_TRUE(readFileBytes(path) == "an earlier soundtrack") << "the soundtrack was replaced";
      EXPECT_EQ(readFileBytes(labels), "its labels\n");
      EXPECT_EQ(test::folderNames(dir / "comments"), before) << "a temporary file was left behind";
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
}

TEST_F(ProduceTest, AFailedBuildPutsTheOldLabelsBack) {
  state.commentList.entries = {"a(40)", "absent(20)"};
  for (const OutputSettings& s : threeWays()) {
    SCOPED_TRACE(s.describe());
    const std::string path = soundtrackPath(checkSoundtrackOutput(state).output, s);
    std::ofstream(path) << "an earlier soundtrack";
    std::ofstream(labelsPathFor(path)) << "its labels\n";
    BuildObserver silent;
    const SoundtrackOutcome out = produce(s, silent);
    EXPECT_FALSE(out.build.ok);
    EXPECT_FALSE(out.build.cancelled);
    EXPECT_EQ(out.build.messageId, IDS_CLIP_UNREADABLE);
    EXPECT_TRUE(readFileBytes(path) == "an earlier soundtrack") << "the soundtrack was replaced";
    EXPECT_EQ(readFileBytes(labelsPathFor(path)), "its labels\n");
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

TEST_F(ProduceTest, ARecordThatCannotBeWrittenIsReported) {
  std::filesystem::create_directory(record);  // a folder where the file goes
  for (const OutputSettings& s : threeWays()) {
    SCOPED_TRACE(s.describe());
    BuildObserver silent;
    const SoundtrackOutcome out = produce(s, silent);
    ASSERT_TRUE(out.build.ok) << out.build.message();
    EXPECT_TRUE(out.labelsWritten);
    EXPECT_FALSE(out.recorded);
    EXPECT_TRUE(std::filesystem::is_directory(record));
  }
}

// The durations a plan measured are taken again while a file is unchanged,
// and measured again once it changes.
TEST_F(ProduceTest, KeptDurationsSpareTheProbeUntilAFileChanges) {
  ClipDurations kept;
  PlanOptions options;
  options.durations = &kept;
  PlanResult made = makeSoundtrackPlan(state, options);
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(made.plan.comments[0].probedDuration, 20000);
  EXPECT_EQ(kept.size(), 3u);  // a, b and m (the silent entry has no file)
  const std::string a = state.commentsFolder + "a.wav";
  const std::optional<FileStamp> stamp = stampOf(a);
  ASSERT_TRUE(stamp);

  // A duration kept for the file as it stands is used without a probe.
  kept.keep(a, *stamp, {12345, false});
  made = makeSoundtrackPlan(state, options);
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(made.plan.comments[0].probedDuration, 12345);

  // The file rewritten (one second longer): measured again, and the build
  // refuses the comment that no longer fits its window.
  test::writeMono16(a, 22050, 5 * 22050, [](std::size_t) { return 0; });
  made = makeSoundtrackPlan(state, options);
  EXPECT_EQ(made.messageId, IDS_COMMENT_TOO_SHORT);
  EXPECT_EQ(made.name, "a");

  // Files the lists no longer name are forgotten.
  state.commentList.entries = {"b(40)"};
  ASSERT_TRUE(makeSoundtrackPlan(state, options).ok);
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// A FLAC set split by chapter, with room tone: 0.5 s at the head, 1 s at
// the tail of every file.
OutputSettings splitFlac() {
  OutputSettings s;
  s.preset = "";
  s.format = OutputFormat::Flac;
  s.rate = 44100;
  s.channels = 1;
  s.roomToneHeadMs = 500;
  s.roomToneTailMs = 1000;
  s.chapters = ChapterMode::PausesMerged;  // no labels for a split set all the same
  s.chaptersJson = true;
  s.splitChapters = true;
  return s;
}

// One file per chapter, the silent comment in the chapter before it; each
// recorded; no labels; an earlier, longer set's file built here is gone
// while one the user put there stays.
TEST_F(ProduceTest, SplitByChapterWritesOneRecordedFilePerChapter) {
  const OutputSettings s = splitFlac();
  const std::string folder = dir / "comments/";
  std::ofstream(folder + "bande-03.flac") << "a third chapter of an earlier set";
  std::ofstream(folder + "bande-04.flac") << "the user's own";
  ASSERT_TRUE(recordSoundtrack(folder + "bande-03.flac", record));
  BuildObserver silent;
  const SoundtrackOutcome out = produce(s, silent);
  ASSERT_TRUE(out.build.ok) << out.build.message();
  ASSERT_EQ(out.delivery.parts.size(), 2u);
  const uint64_t roomTone = 44100 / 2 + 44100;
  const struct {
    const char* name;
    const char* title;
    uint64_t frames;
  } expected[] = {{"bande-01.flac", "a", 6 * 44100 + roomTone}, {"bande-02.flac", "b", 4 * 44100 + roomTone}};
  for (std::size_t i = 0; i < 2; ++i) {
    const DeliveredPart& part = out.delivery.parts[i];
    EXPECT_EQ(part.path, folder + expected[i].name);
    EXPECT_EQ(part.title, expected[i].title);
    EXPECT_EQ(part.frames, expected[i].frames);
    EXPECT_EQ(static_cast<std::uintmax_t>(part.fileBytes), std::filesystem::file_size(part.path));
    EXPECT_TRUE(std::isfinite(part.loudness.integratedLufs));
    EXPECT_TRUE(isRecordedSoundtrack(part.path, record));
  }
  EXPECT_EQ(out.build.path, folder + "bande-01.flac");
  EXPECT_EQ(out.frames, expected[0].frames + expected[1].frames);
  EXPECT_EQ(test::folderNames(folder),
            (std::set<std::string>{"a.wav", "b.wav", "bande-01.flac", "bande-02.flac", "bande-04.flac"}));
  EXPECT_EQ(readFileBytes(folder + "bande-04.flac"), "the user's own");
}

// The 16-bit samples of a WAV file's "data" chunk.
std::vector<int16_t> wavSamples(const std::string& path) {
  const std::string bytes = readFileBytes(path);
  std::vector<int16_t> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) {
      for (std::size_t k = at + 8; k + 1 < at + 8 + size && k + 1 < bytes.size(); k += 2)
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[k]) | static_cast<uint8_t>(bytes[k + 1]) << 8));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

// One mix, one gain, one limiter: split, the files hold the samples of the
// one-file build, but for the 10 ms fade on each side of the cut. The set
// is measured without the dither the one file is measured with, so its
// gain may differ by a hair (measured: 7e-6 dB) and a sample by one step.
TEST_F(ProduceTest, SplitFilesHoldTheOneFileBuildsSamplesButForTheFadesAtTheCut) {
  OutputSettings s;
  s.preset = "";
  s.format = OutputFormat::Wav;
  s.rate = 44100;
  s.channels = 1;
  s.loudnessLufs = -12.0;  // loud enough for the limiter
  BuildObserver silent;
  const SoundtrackOutcome whole = produce(s, silent);
  ASSERT_TRUE(whole.build.ok) << whole.build.message();
  ASSERT_TRUE(whole.delivery.limited);
  s.splitChapters = true;
  const SoundtrackOutcome split = produce(s, silent);
  ASSERT_TRUE(split.build.ok) << split.build.message();
  ASSERT_EQ(split.delivery.parts.size(), 2u);
  EXPECT_NEAR(split.delivery.gainDb, whole.delivery.gainDb, 0.001);
  const std::vector<int16_t> one = wavSamples(whole.build.path);
  const std::vector<int16_t> first = wavSamples(split.delivery.parts[0].path);
  const std::vector<int16_t> second = wavSamples(split.delivery.parts[1].path);
  const std::size_t cut = 6 * 44100, fade = 441;
  ASSERT_EQ(one.size(), 10u * 44100);
  ASSERT_EQ(first.size(), cut);
  ASSERT_EQ(second.size(), one.size() - cut);
  int most = 0;
  for (std::size_t k = 0; k < cut - fade; ++k) most = std::max(most, std::abs(first[k] - one[k]));
  for (std::size_t k = fade; k < second.size(); ++k) most = std::max(most, std::abs(second[k] - one[cut + k]));
  EXPECT_LE(most, 1);
  RecordProperty("gain difference dB", std::to_string(split.delivery.gainDb - whole.delivery.gainDb));
  // The fades reach silence at the cut.
  EXPECT_LE(std::abs(first.back()), std::abs(one[cut - 1]) / 100 + 1);
  EXPECT_LE(std::abs(second.front()), std::abs(one[cut]) / 100 + 1);
}

// Cancelled before, early in and late in the pass that writes (after the
// first file is finished under its staged name), or failing on a name
// taken by a folder: no new file, the earlier ones intact, nothing hidden
// left behind.
TEST_F(ProduceTest, ASplitBuildThatEndsEarlyLeavesEveryFileAsItWas) {
  const std::string folder = dir / "comments/";
  for (int after : {0, 3, 45, -1}) {
    SCOPED_TRACE("stopped at step " + std::to_string(after));
    std::filesystem::remove_all(folder + "bande-02.flac");
    std::ofstream(folder + "bande-01.flac") << "an earlier first chapter";
    if (after < 0) std::filesystem::create_directory(folder + "bande-02.flac");
    const std::set<std::string> before = test::folderNames(folder);
    Stopper stopper(after, folder + "none");
    const SoundtrackOutcome out = produce(splitFlac(), stopper);
    EXPECT_FALSE(out.build.ok);
    if (after < 0) {
      EXPECT_EQ(out.build.messageId, IDS_SOUNDTRACK_NOT_WRITTEN);
      EXPECT_NE(out.build.message().find("bande-02"), std::string::npos) << out.build.message();
    } else {
      EXPECT_TRUE(out.build.cancelled);
    }
    EXPECT_EQ(readFileBytes(folder + "bande-01.flac"), "an earlier first chapter");
    EXPECT_EQ(test::folderNames(folder), before);
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

}  // namespace
}  // namespace kestrova
