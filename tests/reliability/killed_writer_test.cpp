// A process killed in the middle of writing a file the user cares about:
// a child writes two contents A and B in turn without end and is killed
// with SIGKILL at random moments (a seeded generator), 50 times per kind of
// file. Afterwards the file is A or B, whole: never a mix, a cut copy or
// nothing. A killed child may leave its temporary file (the target's name
// with a six-character suffix); nothing else may appear. The counts are
// printed and recorded as test properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "fault_tools.h"
#include "project/params.h"
#include "project/sequence_file.h"

namespace kestrova::reliability {
namespace {

constexpr int kRounds = 50;

class KilledWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  // Writes A then B once to learn their bytes, leaves A in place, and kills
  // the writer kRounds times.
  void run(const std::string& what, const std::string& folder, const std::string& name,
           const std::function<bool(int)>& write, uint32_t seed) {
    const std::string target = folder + "/" + name;
    ASSERT_TRUE(write(1));
    const std::string b = readBytes(target);
    ASSERT_TRUE(write(0));
    const std::string a = readBytes(target);
    ASSERT_NE(a, b);

    const KillOutcome out = killWhileWriting(folder, name, a, b, write, kRounds, seed);
    EXPECT_EQ(out.rounds, kRounds);
    EXPECT_EQ(out.torn, 0) << what << ": the file was neither A nor B after a kill";
    EXPECT_EQ(out.strangers, 0) << what << ": a file other than a temporary one appeared";
    EXPECT_EQ(out.foundA + out.foundB, kRounds);
    std::printf("[ killed  ] %s: %d kills, A %d, B %d, torn %d, temporary files left %d\n",
                what.c_str(), out.rounds, out.foundA, out.foundB, out.torn, out.leftoverTemps);
    RecordProperty("kills", out.rounds);
    RecordProperty("foundA", out.foundA);
    RecordProperty("foundB", out.foundB);
    RecordProperty("leftoverTemps", out.leftoverTemps);
  }

  TempDir dir;
};

TEST_F(KilledWriterTest, SoundtrackIsAlwaysOneWholeVersion) {
  // About 90 KB and 45 KB of IMA ADPCM: many write calls each.
  const WavImage a = pcm16MonoImage(8 * 22050, [](std::size_t k) { return 9000 * std::sin(k * 0.02); });
  const WavImage b = pcm16MonoImage(4 * 22050, [](std::size_t k) { return static_cast<long>((k * 7919) % 30000) - 15000; });
  const std::string folder = dir.path() + "/";
  run("soundtrack (writeWav)", dir.path(), "bande.wav",
      [&](int which) { return writeWav(folder, "bande", which ? &b : &a, kFormatImaAdpcm) > 0; },
      20261);
}

TEST_F(KilledWriterTest, BuiltSoundtrackIsAlwaysOneWholeVersion) {
  std::filesystem::create_directory(dir / "comments");
  std::filesystem::create_directory(dir / "music");
  writeBytes(dir / "comments/voix.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return 8000 * std::sin(k * 0.05); }));
  writeBytes(dir / "music/theme.wav",
             pcm16MonoFile(22050, 6 * 22050, [](std::size_t k) { return 4000 * std::sin(k * 0.01); }));
  ProjectState a = ProjectState::startupValues();
  a.commentsFolder = dir / "comments/";
  a.musicFolder = dir / "music/";
  a.outputName = "bande";
  a.commentList.entries = {"voix(20)", "MUET(10)", "voix(20)"};
  a.musicList.entries = {"theme(100)"};
  ProjectState b = a;
  b.commentList.entries = {"voix(15)", "voix(15)"};
  b.commentLevel = 30;
  run("soundtrack (buildSoundtrack)", dir / "comments", "bande.wav",
      [&](int which) {
        BuildObserver quiet;
        return buildSoundtrack(which ? b : a, quiet).ok;
      },
      7);
}

TEST_F(KilledWriterTest, ParamsIsAlwaysOneWholeVersion) {
  ProjectState a = ProjectState::startupValues();
  a.commentsFolder = "/sons/commentaires/";
  a.musicFolder = "/sons/musiques/";
  ProjectState b = a;
  b.commentsFolder = "/" + std::string(20000, 'b') + "/";
  b.musicFolder = "/" + std::string(20000, 'm') + "/";
  b.commentLevel = 55;
  const std::string path = dir / "PARAMS";
  run("PARAMS", dir.path(), "PARAMS", [&](int which) { return writeParams(which ? b : a, path); },
      1234);
}

TEST_F(KilledWriterTest, SequenceIsAlwaysOneWholeVersion) {
  const std::vector<std::string> ac{"intro(45)", "MUET(30)"}, am{"theme(100)"};
  std::vector<std::string> bc, bm{"fin(80)"};
  for (int i = 0; i < 3000; ++i) bc.push_back("commentaire" + std::to_string(i) + "(12)");
  const std::string path = dir / "demo.seq";
  run("sequence", dir.path(), "demo.seq",
      [&](int which) { return which ? writeSequenceFile(path, bc, bm) : writeSequenceFile(path, ac, am); },
      99);
}

}  // namespace
}  // namespace kestrova::reliability
