// The files the user cares about, written when the disk refuses part of
// them: a child process writes under a file-size limit, as on a full disk.
// Whatever the point of refusal, the earlier file stays byte for byte, no
// temporary file is left in its folder, and the failure is told: the
// writers return false or a negative code, the build message 117.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "fault_tools.h"
#include "project/params.h"
#include "project/sequence_file.h"
#include "resources/strings.h"

namespace kestrova::reliability {
namespace {

// The limits tried for a new content of `size` bytes: nothing at all, one
// byte, about half, all but the last byte.
std::vector<rlim_t> refusingLimits(std::size_t size) {
  return {0, 1, static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size - 1)};
}

// One kind of file: how to write the new content in the child, and the
// content it gives when the disk takes it all.
struct Writer {
  std::string what;
  std::string fileName;
  std::function<bool()> write;  // true when the writer reports success
};

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  // Writes `w` once without a limit into a scratch copy of the folder to
  // learn the new content, then puts the earlier content back; checks each
  // refusing limit, then that the exact size passes.
  void checkWriter(const Writer& w) {
    const std::string target = dir / w.fileName;
    const std::string earlier = "the earlier " + w.what + ", which must survive\n";
    ASSERT_TRUE(w.write()) << w.what;
    const std::string fresh = readBytes(target);
    ASSERT_GT(fresh.size(), 1u);
    const std::set<std::string> names = listFolder(dir.path());

    for (rlim_t limit : refusingLimits(fresh.size())) {
      SCOPED_TRACE(w.what + ", limit " + std::to_string(limit) + " of " + std::to_string(fresh.size()) + " bytes");
      writeBytes(target, earlier);
      const int result = runWithFileSizeLimit(limit, [&] { return w.write() ? 1 : 0; });
      EXPECT_EQ(result, 0) << "the writer must report the failure";
      EXPECT_EQ(readBytes(target), earlier);
      EXPECT_EQ(listFolder(dir.path()), names) << "a temporary file was left behind";
    }
    // The limit itself is no refusal: the harness lets a whole write through.
    writeBytes(target, earlier);
    EXPECT_EQ(runWithFileSizeLimit(fresh.size(), [&] { return w.write() ? 1 : 0; }), 1) << w.what;
    EXPECT_EQ(readBytes(target), fresh) << w.what;
  }

  TempDir dir;
};

TEST_F(DiskFullTest, SoundtrackFileStaysWholeAndWriterSaysSo) {
  // Several write calls' worth of blocks, mono and stereo.
  const WavImage mono = pcm16MonoImage(20000, [](std::size_t k) { return (k * 37) % 20000; });
  WavImage stereo = pcm16MonoImage(20000, [](std::size_t k) { return 1000 - (k * 11) % 2000; });
  WavHeader h = stereo.header();
  h.channels = 2;
  h.blockAlign = 4;
  stereo.setHeader(h);
  const std::string folder = dir.path() + "/";
  checkWriter({"mono soundtrack", "bande.wav", [&] { return writeWav(folder, "bande", &mono, kFormatImaAdpcm) > 0; }});
  checkWriter(
      {"stereo soundtrack", "bande.wav", [&] { return writeWav(folder, "bande", &stereo, kFormatImaAdpcm) > 0; }});
}

TEST_F(DiskFullTest, ParamsFileStaysWholeAndWriterSaysSo) {
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = "/sons/commentaires/" + std::string(3000, 'c') + "/";
  state.musicFolder = "/sons/musiques/";
  state.commentLevel = 75;
  checkWriter({"PARAMS", "PARAMS", [&] { return writeParams(state, dir / "PARAMS"); }});
}

TEST_F(DiskFullTest, SequenceFileStaysWholeAndWriterSaysSo) {
  std::vector<std::string> comments, music{"theme(100)", "fin(80)"};
  for (int i = 0; i < 500; ++i) comments.push_back("intro" + std::to_string(i) + "(45)");
  checkWriter({"sequence", "demo.seq", [&] { return writeSequenceFile(dir / "demo.seq", comments, music); }});
}

// The whole build: the checks pass, the mix runs, and the disk refuses the
// soundtrack. The window hears message 117 naming the soundtrack, after
// having been made busy and idle again.
TEST_F(DiskFullTest, BuildReportsSoundtrackNotWritten) {
  std::filesystem::create_directory(dir / "comments");
  std::filesystem::create_directory(dir / "music");
  writeBytes(dir / "comments/voix.wav",
             pcm16MonoFile(22050, 11025, [](std::size_t k) { return 8000 * std::sin(k * 0.05); }));
  writeBytes(dir / "music/theme.wav",
             pcm16MonoFile(22050, 3 * 22050, [](std::size_t k) { return 4000 * std::sin(k * 0.01); }));
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = "bande";
  state.commentList.entries = {"voix(10)", "MUET(5)", "voix(10)"};
  state.musicList.entries = {"theme(100)"};

  const std::string target = dir / "comments/bande.wav";
  const std::string earlier = "an earlier soundtrack";
  // 2.5 s of soundtrack: about 27 KB of IMA ADPCM.
  for (rlim_t limit : {rlim_t{0}, rlim_t{47}, rlim_t{48}, rlim_t{4096}, rlim_t{27000}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    writeBytes(target, earlier);
    const std::set<std::string> names = listFolder(dir / "comments");
    const int result = runWithFileSizeLimit(limit, [&] {
      HookObserver observer;
      const BuildOutcome out = buildSoundtrack(state, observer);
      if (observer.begins != 1 || observer.ends != 1) return 250;
      if (!out.ok && out.message() != formatString(IDS_SOUNDTRACK_NOT_WRITTEN, "bande")) return 251;
      return out.ok ? 0 : out.messageId;
    });
    EXPECT_EQ(result, IDS_SOUNDTRACK_NOT_WRITTEN);
    EXPECT_EQ(readBytes(target), earlier);
    EXPECT_EQ(listFolder(dir / "comments"), names);
  }
  // Without a limit the same build writes its file.
  HookObserver observer;
  const BuildOutcome out = buildSoundtrack(state, observer);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(readBytes(target).size(), static_cast<std::size_t>(out.fileBytes));
}

}  // namespace
}  // namespace kestrova::reliability
