#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "assembly/build.h"
#include "assembly/mixing.h"
#include "audio/audio.h"
#include "project/list_entry.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::bytes16;
using test::TempDir;
using test::writeMono16;
using test::writePcmFile;

// Records what the build tells its window. With `watched` set, each progress
// step also records whether every output sample before the place of the
// step (the first multiple of 100 that reaches its percent) is written by
// then (the music of the tests is never 0, so a written sample is a non-zero
// one). Only those samples are read: later ones may still be being mixed.
class RecordingObserver : public BuildObserver {
 public:
  void onBusyBegin() override { events.push_back("begin"); }
  void onBusyEnd() override { events.push_back("end"); }
  void onMixingComment(int j) override { comments.push_back(j); }
  void onProgress(int percent) override {
    percents.push_back(percent);
    if (watched) {
      const uint64_t L = watched->dataSize() / 2;
      uint64_t at = 0;
      while (at <= L && progressPercent(at, L) < percent) at += 100;
      bool written = true;
      for (; checked < std::min(at, L); ++checked) written = written && getI16(watched->samples() + 2 * checked) != 0;
      stepAt.push_back(at);
      writtenBefore.push_back(written);
    }
  }

  std::vector<std::string> events;
  std::vector<int> comments;
  std::vector<int> percents;
  std::vector<uint64_t> stepAt;
  std::vector<bool> writtenBefore;
  const WavImage* watched = nullptr;
  uint64_t checked = 0;
};

int16_t sampleAt(const WavImage& image, uint64_t g) { return getI16(image.samples() + 2 * g); }

class MixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directory(dir / "comments");
    std::filesystem::create_directory(dir / "music");
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "comments/";
    state.musicFolder = dir / "music/";
    state.outputName = "bande";
  }

  void constantMusic(const std::string& name, std::size_t n, int value) {
    writeMono16(dir / ("music/" + name + ".wav"), 22050, n, [value](std::size_t) { return value; });
  }
  void constantComment(const std::string& name, std::size_t n, int value) {
    writeMono16(dir / ("comments/" + name + ".wav"), 22050, n, [value](std::size_t) { return value; });
  }

  // Mixes the lists into a fresh image of the comments' length.
  BuildOutcome mix(std::vector<std::string> comments, std::vector<std::string> music) {
    state.commentList.entries = std::move(comments);
    state.musicList.entries = std::move(music);
    uint64_t tenths = 0;
    for (const std::string& e : state.commentList.entries) tenths += parseListEntry(e).numberOr(0);
    L = tenths * 2205;
    output = makeOutputImage(L);
    return mixSoundtrack(state, output, L, observer);
  }

  TempDir dir;
  ProjectState state;
  WavImage output;
  uint64_t L = 0;
  RecordingObserver observer;
};

TEST_F(MixTest, ProgressFirstMovesAtSample2400AndTheListFollowsTheComments) {
  constantMusic("m", 231525, 10000);
  observer.watched = &output;
  state.commentList.entries = {"MUET(50)", "MUET(20)", "MUET(35)"};
  state.musicList.entries = {"m"};
  L = 231525;
  output = makeOutputImage(L);
  const BuildOutcome out = mixSoundtrack(state, output, L, observer);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(observer.comments, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(observer.percents.size(), 99u);
  for (int p = 1; p <= 99; ++p) {
    EXPECT_EQ(observer.percents[p - 1], p);
    // Each step told once the samples before its place are written
    // (stretches mixed side by side may have written more).
    EXPECT_TRUE(observer.writtenBefore[p - 1]) << p;
  }
  EXPECT_EQ(observer.stepAt[0], 2400u);
  EXPECT_TRUE(observer.events.empty());  // busy is the caller's
  EXPECT_NE(sampleAt(output, L - 1), 0);
}

TEST_F(MixTest, SpeechPauseAmplificationAndClamp) {
  state.commentLevel = 100;
  state.musicLevel = 100;
  state.slope = 0;
  constantMusic("loud", 22050, 30000);
  constantMusic("half", 22050, 10001);
  constantComment("c", 2205, 10000);
  // Window 1: c speaks over "loud" (clamped), then music alone at 100 %.
  // Window 2 ("half" at 50 %, after 22 050 samples): pause only.
  const BuildOutcome out = mix({"c(10)", "MUET(10)"}, {"loud", "half(50)"});
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(sampleAt(output, 0), 32767);  // 30 000 + 10 000 limited to 16 bits
  EXPECT_EQ(sampleAt(output, 2204), 32767);
  EXPECT_EQ(sampleAt(output, 2205), 30000);  // slope 0: full music right after
  EXPECT_EQ(sampleAt(output, 22049), 30000);
  EXPECT_EQ(sampleAt(output, 22050), 5000);  // 10 001 * 50 / 100 = 5 000
  EXPECT_EQ(sampleAt(output, 44099), 5000);
}

TEST_F(MixTest, CommentLongerThanItsWindowIsCutWithoutRamp) {
  state.commentLevel = 80;
  state.musicLevel = 40;
  state.slope = 5;
  constantMusic("m", 44100, 1000);
  constantComment("c", 22050, 500);  // 1 s spoken in a window of 0.5 s
  const BuildOutcome out = mix({"c(5)", "MUET(5)"}, {"m"});
  ASSERT_TRUE(out.ok) << out.message();
  for (uint64_t g : {0u, 5000u, 11024u}) EXPECT_EQ(sampleAt(output, g), 800) << g;
  // The next window starts afresh at the music level (a short pause).
  EXPECT_EQ(sampleAt(output, 11025), 400);
}

TEST_F(MixTest, MusicUsedUpLeavesZerosAndCommentsGoOn) {
  state.commentLevel = 80;
  state.musicLevel = 40;
  state.slope = 0;
  constantMusic("m", 1000, 10000);
  constantComment("c", 3000, 1000);
  const BuildOutcome out = mix({"MUET(2)", "c(2)"}, {"m"});
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(sampleAt(output, 999), 10000);
  EXPECT_EQ(sampleAt(output, 1000), 0);
  EXPECT_EQ(sampleAt(output, 4409), 0);
  EXPECT_EQ(sampleAt(output, 4410), 800);  // the comment alone at its level
  EXPECT_EQ(sampleAt(output, 7409), 800);
  EXPECT_EQ(sampleAt(output, 7410), 0);
}

TEST_F(MixTest, PiecesWithoutSamplesAreSkipped) {
  state.slope = 0;
  writePcmFile(dir / "music/empty.wav", 22050, 16, 1, {});
  writePcmFile(dir / "music/odd.wav", 22050, 16, 1, {0x34});  // one byte: no whole sample
  constantMusic("a", 1000, 1000);
  constantMusic("b", 5000, 2000);
  const BuildOutcome out = mix({"MUET(2)"}, {"empty(50)", "a", "empty", "odd", "b(150)"});
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(sampleAt(output, 0), 1000);  // the first piece without samples is skipped too
  EXPECT_EQ(sampleAt(output, 999), 1000);
  EXPECT_EQ(sampleAt(output, 1000), 3000);
  EXPECT_EQ(sampleAt(output, 4409), 3000);
}

TEST_F(MixTest, ClipsThatCannotBeLoadedAreNamed) {
  constantMusic("m", 1000, 1000);
  constantComment("c", 100, 1000);
  writePcmFile(dir / "comments/odd.wav", 22050, 16, 1, bytes16({1, 2}));
  {  // an unsupported format tag
    std::string bytes = test::readFileBytes(dir / "comments/odd.wav");
    bytes[20] = 85;
    std::ofstream(dir / "comments/odd.wav", std::ios::binary) << bytes;
    // A header cut at byte 20, and a file of text.
    std::ofstream(dir / "comments/cut.wav", std::ios::binary) << bytes.substr(0, 20);
    std::ofstream(dir / "comments/empty.wav", std::ios::binary);
  }
  struct Case {
    std::vector<std::string> comments, music;
    std::string name, reason;
  } cases[] = {
      {{"c(1)"}, {"absent"}, "absent", "fichier introuvable"},
      {{"c(1)", "missing(1)"}, {"m"}, "missing", "fichier introuvable"},
      {{"odd(1)"}, {"m"}, "odd", "format non pris en charge"},
      {{"cut(1)"}, {"m"}, "cut", "fichier tronqué"},
      {{"empty(1)"}, {"m"}, "empty", "pas un fichier son"},
      {{"MUET(1)"}, {"m", "gone(40)"}, "gone", "fichier introuvable"},  // reached when "m" is used up
  };
  for (const Case& c : cases) {
    const BuildOutcome out = mix(c.comments, c.music);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messageId, IDS_CLIP_UNREADABLE);
    EXPECT_EQ(out.name, c.name);
    EXPECT_EQ(out.message(), "Le son " + c.name + " ne peut pas être lu (" + c.reason + ")");
  }
}

TEST_F(MixTest, BuildWithoutCommentsWritesAnEmptySoundtrack) {
  constantMusic("m", 100, 1000);
  state.musicList.entries = {"m"};
  const BuildOutcome out = buildSoundtrack(state, observer);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(observer.events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(out.fileBytes, 48);
  EXPECT_EQ(out.outputSamples, 0u);
  EXPECT_EQ(std::filesystem::file_size(dir / "comments/bande.wav"), 48u);
}

TEST_F(MixTest, RefusedOrFailedBuildsLeaveTheEarlierSoundtrack) {
  constantMusic("m", 44100, 1000);
  constantComment("c", 2205, 500);
  state.commentList.entries = {"c(10)"};
  state.musicList.entries = {"m"};
  ASSERT_TRUE(buildSoundtrack(state, observer).ok);
  const std::string earlier = test::readFileBytes(dir / "comments/bande.wav");
  ASSERT_EQ(earlier.size(), 48u + 43 * 256 + 4 * ((335 + 6) / 8 + 1));

  struct Case {
    std::vector<std::string> comments, music;
    int messageId;
    std::string name;
    std::vector<std::string> events;
  } cases[] = {
      {{"c(0)"}, {"m"}, IDS_COMMENT_TOO_SHORT, "c", {}},  // refused before the busy state
      {{"c(10)", "c(15)"}, {"m"}, IDS_MUSIC_TOO_SHORT, "", {}},
      {{"c(10)", "lost(5)"}, {"m"}, IDS_CLIP_UNREADABLE, "lost", {"begin", "end"}},
      {{"c(10)"}, {"void", "m"}, IDS_CLIP_UNREADABLE, "void", {"begin", "end"}},
  };
  for (const Case& c : cases) {
    observer.events.clear();
    state.commentList.entries = c.comments;
    state.musicList.entries = c.music;
    const BuildOutcome out = buildSoundtrack(state, observer);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messageId, c.messageId);
    EXPECT_EQ(out.name, c.name);
    EXPECT_EQ(observer.events, c.events);
    EXPECT_EQ(test::readFileBytes(dir / "comments/bande.wav"), earlier);
  }
  // Nothing else was left in the folder.
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir / "comments"))
    names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bande.wav", "c.wav"}));
}

TEST_F(MixTest, UnwritableSoundtrackIsReported) {
  constantMusic("m", 22050, 1000);
  state.commentsFolder = dir / "no-such-folder/";
  state.commentList.entries = {"MUET(5)"};
  state.musicList.entries = {"m"};
  const BuildOutcome out = buildSoundtrack(state, observer);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.messageId, IDS_SOUNDTRACK_NOT_WRITTEN);
  EXPECT_EQ(out.message(), "La bande sonore bande n'a pas pu être écrite");
  EXPECT_EQ(observer.events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

// ---------------------------------------------------------------------------
// A whole build of a small project, checked against the formulas.

constexpr int32_t kLc = 80, kLm = 40, kSlope = 2;  // K = 4 410

int c1(std::size_t k) { return static_cast<int>((k * 53) % 16001) - 8000; }
int m1(std::size_t k) { return static_cast<int>((k * 31) % 24001) - 12000; }
int m2Left(std::size_t k) { return static_cast<int>((k * 13) % 30001) - 15000; }
int m2Right(std::size_t k) { return static_cast<int>((k * 7) % 20001) - 10000; }
uint8_t c2Left(std::size_t k) { return static_cast<uint8_t>(k * 7); }
uint8_t m5(std::size_t k) { return static_cast<uint8_t>(k * 3 + 1); }

class WholeBuildTest : public MixTest {
 protected:
  void SetUp() override {
    MixTest::SetUp();
    state.commentLevel = kLc;
    state.musicLevel = kLm;
    state.slope = kSlope;
    // c1: 0.5 s, 22 050 Hz 16-bit mono.
    writeMono16(dir / "comments/c1.wav", 22050, 11025, c1);
    // c2: 3 000 frames of 11 025 Hz 8-bit stereo: its left channel is mixed.
    std::vector<uint8_t> c2(6000);
    for (std::size_t k = 0; k < 3000; ++k) {
      c2[2 * k] = c2Left(k);
      c2[2 * k + 1] = static_cast<uint8_t>(255 - c2Left(k));
    }
    writePcmFile(dir / "comments/c2.wav", 11025, 8, 2, c2);
    // m1: 20 000 samples of 22 050 Hz 16-bit mono.
    writeMono16(dir / "music/m1.wav", 22050, 20000, m1);
    // m2: 30 000 frames of 44 100 Hz 16-bit stereo PCM.
    std::vector<int16_t> m2(60000);
    for (std::size_t k = 0; k < 30000; ++k) {
      m2[2 * k] = static_cast<int16_t>(m2Left(k));
      m2[2 * k + 1] = static_cast<int16_t>(m2Right(k));
    }
    writePcmFile(dir / "music/m2.wav", 44100, 16, 2, bytes16(m2));
    // m3: no samples.
    writePcmFile(dir / "music/m3.wav", 22050, 16, 1, {});
    // m4: 20 000 frames of 44 100 Hz stereo, coded in IMA ADPCM.
    std::vector<int16_t> m4(40000);
    for (std::size_t k = 0; k < 20000; ++k) {
      m4[2 * k] = static_cast<int16_t>((k % 100) * 200 - 10000);
      m4[2 * k + 1] = static_cast<int16_t>(5000 - (k % 50) * 150);
    }
    WavImage pcm = test::pcmImage(44100, 16, 2, bytes16(m4));
    ASSERT_GT(writeWav("=", dir / "music/m4.wav", &pcm, kFormatImaAdpcm), 0);
    // m5: 5 000 samples of 11 025 Hz 8-bit mono.
    std::vector<uint8_t> m5bytes(5000);
    for (std::size_t k = 0; k < 5000; ++k) m5bytes[k] = m5(k);
    writePcmFile(dir / "music/m5.wav", 11025, 8, 1, m5bytes);

    state.commentList.entries = {"c1(10)", "MUET(3)", "c2(8)"};
    state.musicList.entries = {"m1", "m2(50)", "m3(100)", "m4(120)", "m5(70)"};
  }

  // The music as one stream at 22 050 Hz: each piece loaded as the build
  // loads it (stereo reloaded as the mean of its channels), put at the
  // output rate sample by sample and scaled by its amplification.
  std::vector<int64_t> musicStream() {
    std::vector<int64_t> stream;
    for (const std::string& e : state.musicList.entries) {
      const ListEntry entry = parseListEntry(e);
      WavImage clip;
      EXPECT_GT(loadClip(state.musicFolder, entry.name, clip, kModeAsStored), 0) << entry.name;
      if (clip.channels() == 2) {
        clip.reset();
        EXPECT_GT(loadClip(state.musicFolder, entry.name, clip, kModeAverage), 0) << entry.name;
      }
      std::vector<int> samples;
      const std::size_t width = clip.bitsPerSample() / 8;
      for (std::size_t at = 0; at + width <= clip.dataSize(); at += width)
        samples.push_back(width == 1 ? (clip.samples()[at] - 128) * 256 : getI16(clip.samples() + at));
      std::vector<int> atOutputRate;
      if (clip.sampleRate() == 11025) {
        for (int s : samples) atOutputRate.insert(atOutputRate.end(), {s, s});
      } else if (clip.sampleRate() == 44100) {
        for (std::size_t k = 0; k + 1 < samples.size(); k += 2) atOutputRate.push_back(samples[k]);
      } else {
        atOutputRate = samples;
      }
      const int64_t A = entry.numberOr(100);
      for (int s : atOutputRate) stream.push_back(static_cast<int64_t>(s) * A / 100);
    }
    return stream;
  }

  // The expected soundtrack, sample by sample from the mixing formulas.
  std::vector<int16_t> expectedSoundtrack() {
    const std::vector<int64_t> music = musicStream();
    const double K = 4410;
    auto clamp = [](double v) { return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::trunc(v)))); };
    std::vector<int16_t> out;
    struct Window {
      int64_t O, P;
      std::function<int(std::size_t)> speech;
    } windows[] = {
        {11025, 22050, [](std::size_t i) { return c1(i); }},
        {0, 6615, nullptr},
        {6000, 17640, [](std::size_t i) { return (c2Left(i / 2) - 128) * 256; }},
    };
    for (const Window& w : windows) {
      for (int64_t i = 0; i < w.P; ++i) {
        const int64_t m = music.at(out.size());
        if (i < w.O) {
          out.push_back(clamp(static_cast<double>((m * kLm + w.speech(i) * kLc) / 100)));
          continue;
        }
        const double up = ((w.O + K - i) * kLm + (i - w.O) * 100.0) / K;
        const double down = ((i + K - w.P) * kLm + (w.P - i) * 100.0) / K;
        double G;
        if (w.P - w.O < 2 * K)
          G = i < (w.P + w.O) / 2 ? up : down;
        else
          G = i < w.O + K ? up : (i < w.P - K ? 100.0 : down);
        out.push_back(clamp(m * G * 0.01));
      }
    }
    return out;
  }
};

TEST_F(WholeBuildTest, MixedSamplesFollowTheFormulas) {
  const BuildOutcome out = mix(state.commentList.entries, state.musicList.entries);
  ASSERT_TRUE(out.ok) << out.message();
  ASSERT_EQ(L, 46305u);
  const std::vector<int16_t> expected = expectedSoundtrack();
  ASSERT_EQ(expected.size(), L);

  // Chosen points, from the clips' own sample formulas.
  // Under speech: c1 over m1 at the levels.
  EXPECT_EQ(sampleAt(output, 100), (m1(100) * 40 + c1(100) * 80) / 100);
  // The ramp after c1 (i = 13 000 of O = 11 025, K = 4 410).
  EXPECT_EQ(sampleAt(output, 13000), static_cast<int16_t>(m1(13000) * ((2435.0 * 40 + 1975.0 * 100) / 4410) * 0.01));
  // The plateau, the last sample of m1 and the first of m2 (frame 0 of the
  // 44 100 Hz file, both channels averaged, at 50 %).
  EXPECT_EQ(sampleAt(output, 16000), m1(16000));
  EXPECT_EQ(sampleAt(output, 17000), m1(17000));
  EXPECT_EQ(sampleAt(output, 19999), static_cast<int16_t>(m1(19999) * ((2359.0 * 40 + 2051.0 * 100) / 4410) * 0.01));
  const int m2First = (m2Left(0) + m2Right(0)) / 2 * 50 / 100;
  EXPECT_EQ(sampleAt(output, 20000), static_cast<int16_t>(m2First * ((2360.0 * 40 + 2050.0 * 100) / 4410) * 0.01));
  // The silent comment starts at the music level: frame 2 x 2 050 of m2.
  const int m2At = (m2Left(4100) + m2Right(4100)) / 2 * 50 / 100;
  EXPECT_EQ(sampleAt(output, 22050), static_cast<int16_t>(m2At * 40.0 * 0.01));
  // c2 under speech (its 11 025 Hz left channel, sample 500) over m2.
  const int m2Under = (m2Left(19330) + m2Right(19330)) / 2 * 50 / 100;
  EXPECT_EQ(sampleAt(output, 29665), (m2Under * 40 + (c2Left(500) - 128) * 256 * 80) / 100);

  // Every sample, through m3 (skipped), the coded m4 and the 11 025 Hz m5.
  for (uint64_t g = 0; g < L; ++g) {
    ASSERT_EQ(sampleAt(output, g), expected[g]) << "output sample " << g;
  }
}

TEST_F(WholeBuildTest, WrittenSoundtrackDecodesAsTheExpectedImage) {
  state.outputName = "bande";
  const BuildOutcome out = buildSoundtrack(state, observer);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(observer.events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(observer.comments, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(out.path, dir / "comments/bande.wav");
  EXPECT_EQ(out.commentTotalMs, 2100u);
  EXPECT_EQ(out.outputSamples, 46305u);
  // 91 blocks of 256 bytes and a short block for the last 350 samples.
  EXPECT_EQ(out.fileBytes, 48 + 91 * 256 + 4 * ((350 + 6) / 8 + 1));
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(out.path)), out.fileBytes);

  // The expected PCM image through the same coding.
  const std::vector<int16_t> expected = expectedSoundtrack();
  WavImage image = makeOutputImage(expected.size());
  for (std::size_t g = 0; g < expected.size(); ++g) putI16(image.samples() + 2 * g, expected[g]);
  ASSERT_GT(writeWav("=", dir / "expected.wav", &image, kFormatImaAdpcm), 0);
  EXPECT_EQ(test::readFileBytes(out.path), test::readFileBytes(dir / "expected.wav"));

  WavImage built, reference;
  ASSERT_GT(loadClip("=", out.path, built, kModeAsStored), 0);
  ASSERT_GT(loadClip("=", dir / "expected.wav", reference, kModeAsStored), 0);
  EXPECT_EQ(built.sampleRate(), 22050u);
  EXPECT_EQ(built.channels(), 1u);
  ASSERT_EQ(built.dataSize(), reference.dataSize());
  EXPECT_GE(built.dataSize(), 2 * 46305u);
  EXPECT_TRUE(std::equal(built.samples(), built.samples() + built.dataSize(), reference.samples()));
}

}  // namespace
}  // namespace kestrova
