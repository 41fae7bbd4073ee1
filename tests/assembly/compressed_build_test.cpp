// A build whose music is compressed against the build of the same music
// decoded to WAV by ffmpeg: the same soundtrack bytes for FLAC, the same
// sound within the lossy decoders' difference for MP3; and a compressed
// clip that cannot be read named by message 116 with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../audio/interop_tools.h"
#include "assembly/build.h"
#include "audio/audio.h"
#include "base/byteio.h"
#include "project/list_entry.h"
#include "project/project_state.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;
using interop::writeFileBytes;

std::string fixture(const std::string& name) { return std::string(KESTROVA_FIXTURES) + "/" + name; }

class CompressedMusicBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = findOnPath("ffmpeg");
    if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is needed to decode the reference music";
    ASSERT_TRUE(dir_.ok());
    setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

  // Builds "bande" in `folder` (comments and music together) with the
  // comment "voix" for 0.4 s over the music piece "air".
  std::vector<uint8_t> build(const std::string& folder) {
    ProjectState state = ProjectState::startupValues();
    state.commentsFolder = folder + "/";
    state.musicFolder = folder + "/";
    state.outputName = "bande";
    state.commentLevel = 80;
    state.musicLevel = 40;
    state.commentList.entries = {formatListEntry("voix", 4)};
    state.musicList.entries = {formatListEntry("air", 100)};
    BuildObserver quiet;
    const BuildOutcome out = buildSoundtrack(state, quiet);
    EXPECT_TRUE(out.ok) << out.message();
    return readFileBytes(folder + "/bande.wav");
  }
  std::string makeFolder(const std::string& name) {
    const std::string folder = dir_.file(name);
    std::filesystem::create_directory(folder);
    writeFileBytes(folder + "/voix.wav", readFileBytes(fixture("pcm16_mono_22050.wav")));
    return folder;
  }
  // The music piece as ffmpeg decodes it, as 16-bit WAV.
  void decodeWithFfmpeg(const std::string& from, const std::string& to) {
    ASSERT_EQ(runCommand(shellQuote(ffmpeg_) + " -nostdin -v error -y -i " + shellQuote(from) +
                         " -acodec pcm_s16le -bitexact -map_metadata -1 " + shellQuote(to))
                  .exitCode,
              0);
  }
  // The largest difference between the samples of the soundtracks "bande"
  // of two folders (-1 when they differ in length).
  static int largestDifference(const std::string& a, const std::string& b) {
    WavImage x, y;
    EXPECT_GE(loadClip(a + "/", "bande", x, kModeAsStored), 0);
    EXPECT_GE(loadClip(b + "/", "bande", y, kModeAsStored), 0);
    EXPECT_EQ(x.dataSize(), y.dataSize());
    if (x.empty() || y.empty() || x.dataSize() != y.dataSize()) return -1;
    int worst = 0;
    for (uint32_t i = 0; i < x.dataSize(); i += 2)
      worst = std::max(worst, std::abs(getI16(x.samples() + i) - getI16(y.samples() + i)));
    return worst;
  }
  std::string ffmpeg_;
  TempDir dir_;
};

TEST_F(CompressedMusicBuild, FlacMusicGivesTheSoundtrackOfItsWav) {
  const std::string flac = makeFolder("flac");
  const std::string wav = makeFolder("wav");
  writeFileBytes(flac + "/air.flac", readFileBytes(fixture("compressed/flac_stereo_44100.flac")));
  decodeWithFfmpeg(fixture("compressed/flac_stereo_44100.flac"), wav + "/air.wav");
  const std::vector<uint8_t> a = build(flac);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, build(wav));
  // Built again from the decoded cache: the same bytes.
  std::filesystem::remove(flac + "/bande.wav");
  EXPECT_EQ(build(flac), a);
}

TEST_F(CompressedMusicBuild, Mp3MusicWithinTheDecodersDifference) {
  const std::string mp3 = makeFolder("mp3");
  const std::string wav = makeFolder("wav");
  writeFileBytes(mp3 + "/air.mp3", readFileBytes(fixture("compressed/mp3_stereo_44100.mp3")));
  decodeWithFfmpeg(fixture("compressed/mp3_stereo_44100.mp3"), wav + "/air.wav");
  build(mp3);
  build(wav);
  const int worst = largestDifference(mp3, wav);
  // The decoded music differs by 1 at most; the mix scales it by the
  // music level and the IMA ADPCM coder may follow a step apart for a few
  // samples. Measured: 0 on this file.
  EXPECT_LE(worst, 2);
  RecordProperty("max_difference", worst);
}

// Opus music long enough to be decoded in ranges (50 s: three ranges at
// 48 000 Hz): the first build (decoded in ranges, its mix image made and
// kept) and the second (both read from the cache) give the same
// soundtrack; a build without the cache (one pass, resampled whole) gives
// it within the ranges' difference (measured: the same bytes).
TEST_F(CompressedMusicBuild, LongOpusMusicGivesOneSoundtrackColdWarmAndUncached) {
  const std::string sox = findOnPath("sox");
  const std::string opusenc = findOnPath("opusenc");
  if (sox.empty() || opusenc.empty()) GTEST_SKIP() << "sox and opusenc are needed to make the Opus music";
  const std::string folder = makeFolder("opus");
  const std::string wav = dir_.file("air.wav");
  ASSERT_EQ(runCommand(shellQuote(sox) + " -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                       " synth 50 pinknoise synth 50 sine amod 2 gain -6 2>/dev/null")
                .exitCode,
            0);
  ASSERT_EQ(runCommand(shellQuote(opusenc) + " --quiet --bitrate 96 " + shellQuote(wav) + " " +
                       shellQuote(folder + "/air.opus"))
                .exitCode,
            0);
  const std::vector<uint8_t> cold = build(folder);
  ASSERT_FALSE(cold.empty());
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("cache") + "/kestrova"))
    entries += e.path().string().ends_with(".pcm.wav");  // the index aside
  EXPECT_EQ(entries, 2u);                                // the decoded piece and its mix image
  std::filesystem::remove(folder + "/bande.wav");
  EXPECT_TRUE(build(folder) == cold);

  const std::string uncached = makeFolder("uncached");
  std::filesystem::copy_file(folder + "/air.opus", uncached + "/air.opus");
  setenv("KESTROVA_CACHE_MAX", "0", 1);
  build(uncached);
  unsetenv("KESTROVA_CACHE_MAX");
  const int worst = largestDifference(folder, uncached);
  EXPECT_LE(worst, 2);
  RecordProperty("max_difference", worst);
}

// The pieces are decoded side by side into the cache before the probes,
// and the one at a rate the mix resamples (Opus, 48 000 Hz) has its mix
// image kept too; the WAV comment is not cached.
TEST_F(CompressedMusicBuild, PiecesInSeveralFormatsDecodedAheadIntoTheCache) {
  const std::string folder = makeFolder("several");
  writeFileBytes(folder + "/a.mp3", readFileBytes(fixture("compressed/mp3_stereo_44100.mp3")));
  writeFileBytes(folder + "/b.flac", readFileBytes(fixture("compressed/flac_mono_22050.flac")));
  writeFileBytes(folder + "/c.opus", readFileBytes(fixture("compressed/opus_stereo_44100.opus")));
  writeFileBytes(folder + "/d.m4a", readFileBytes(fixture("compressed/aac_mono_22050.m4a")));
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = folder + "/";
  state.musicFolder = folder + "/";
  state.outputName = "bande";
  state.commentList.entries = {formatListEntry("voix", 15)};
  state.musicList.entries = {formatListEntry("a", 100), formatListEntry("b", 80), formatListEntry("c", 100),
                             formatListEntry("d", 50)};
  BuildObserver quiet;
  const BuildOutcome out = buildSoundtrack(state, quiet);
  ASSERT_TRUE(out.ok) << out.message();
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("cache") + "/kestrova"))
    entries += e.path().string().ends_with(".pcm.wav");  // the index aside
  EXPECT_EQ(entries, 5u);
}

TEST_F(CompressedMusicBuild, CutCompressedMusicBuildsNothing) {
  const std::string folder = makeFolder("bad");
  std::vector<uint8_t> cutMp3 = readFileBytes(fixture("compressed/mp3_stereo_44100.mp3"));
  cutMp3.resize(cutMp3.size() / 3);
  writeFileBytes(folder + "/air.mp3", cutMp3);
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = folder + "/";
  state.musicFolder = folder + "/";
  state.outputName = "bande";
  state.commentList.entries = {formatListEntry("voix", 1)};
  state.musicList.entries = {formatListEntry("air", 100)};
  BuildObserver quiet;
  const BuildOutcome out = buildSoundtrack(state, quiet);
  ASSERT_FALSE(out.ok);
  // The only piece cannot be read: it is named with its reason (116), not
  // "Durée musicale inférieure..." (110) as before.
  EXPECT_EQ(out.messageId, IDS_CLIP_UNREADABLE);
  EXPECT_EQ(out.message(), "Le son air ne peut pas être lu (fichier tronqué)");
  EXPECT_FALSE(std::filesystem::exists(folder + "/bande.wav"));
}

TEST_F(CompressedMusicBuild, SoundtrackNamedAfterACompressedClipIsRefused) {
  const std::string folder = makeFolder("same");
  writeFileBytes(folder + "/air.flac", readFileBytes(fixture("compressed/flac_stereo_44100.flac")));
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = folder + "/";
  state.musicFolder = folder + "/";
  state.outputName = "air";  // bande "air.wav" would hide the clip air.flac
  state.commentList.entries = {formatListEntry("voix", 1)};
  state.musicList.entries = {formatListEntry("air", 100)};
  EXPECT_TRUE(soundtrackWouldReplaceAClip(state));
}

}  // namespace
}  // namespace kestrova
