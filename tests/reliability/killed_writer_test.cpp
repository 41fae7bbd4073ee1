// A process killed in the middle of writing a file the user cares about:
// a child writes two contents A and B in turn without end and is killed
// with SIGKILL at random moments (a seeded generator), 50 times per kind of
// file. Afterwards the file is A or B, whole: never a mix, a cut copy or
// nothing. A killed child may leave its temporary file (the target's name
// with its process id and a six-character suffix), which the next write in
// the folder removes; nothing else may appear. The counts are
// printed and recorded as test properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "base/atomic_file.h"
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
    std::printf("[ killed  ] %s: %d kills, A %d, B %d, torn %d, temporary files left %d\n", what.c_str(), out.rounds,
                out.foundA, out.foundB, out.torn, out.leftoverTemps);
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
  const WavImage b =
      pcm16MonoImage(4 * 22050, [](std::size_t k) { return static_cast<long>((k * 7919) % 30000) - 15000; });
  const std::string folder = dir.path() + "/";
  run(
      "soundtrack (writeWav)", dir.path(), "bande.wav",
      [&](int which) { return writeWav(folder, "bande", which ? &b : &a, kFormatImaAdpcm) > 0; }, 20261);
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
  run(
      "soundtrack (buildSoundtrack)", dir / "comments", "bande.wav",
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
  run(
      "PARAMS", dir.path(), "PARAMS", [&](int which) { return writeParams(which ? b : a, path); }, 1234);
}

TEST_F(KilledWriterTest, SequenceIsAlwaysOneWholeVersion) {
  const std::vector<std::string> ac{"intro(45)", "MUET(30)"}, am{"theme(100)"};
  std::vector<std::string> bc, bm{"fin(80)"};
  for (int i = 0; i < 3000; ++i) bc.push_back("commentaire" + std::to_string(i) + "(12)");
  const std::string path = dir / "demo.seq";
  run(
      "sequence", dir.path(), "demo.seq",
      [&](int which) { return which ? writeSequenceFile(path, bc, bm) : writeSequenceFile(path, ac, am); }, 99);
}

// A child that opens an AtomicFile, writes `content` and waits; commit()
// tells it to commit and gives its exit status (0: committed). Gone out of
// scope without a commit, it ends without committing.
class LivingWriter {
 public:
  LivingWriter(const std::string& target, const std::string& content) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(go_[1]);
      AtomicFile f;
      const bool opened = f.open(target) && f.write(content);
      char c = 0;
      if (::write(ready_[1], "r", 1) != 1 || ::read(go_[0], &c, 1) != 1) ::_exit(3);
      ::_exit(opened && f.commit() ? 0 : 1);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
    char c = 0;
    started_ = pid_ > 0 && ::read(ready_[0], &c, 1) == 1;
  }
  ~LivingWriter() {
    ::close(go_[1]);
    ::close(ready_[0]);
    if (pid_ > 0 && !waited_) waitChild(pid_);
  }
  LivingWriter(const LivingWriter&) = delete;
  LivingWriter& operator=(const LivingWriter&) = delete;

  bool started() const { return started_; }
  int commit() {
    if (::write(go_[1], "g", 1) != 1) return -1;
    waited_ = true;
    return waitChild(pid_);
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool started_ = false;
  bool waited_ = false;
};

// The temporary files of killed writers go at the next write in their
// folder, however young: writers of two soundtracks in the comments folder
// are killed at random moments until one left its temporary file (each new
// writer clears the earlier ones), the other killed writers' ids name four
// more of a few seconds' age for both soundtracks, and a writer still at
// work, started first, holds one; then one of four next writers runs.
// At each: no temporary file of a killed writer is left, the living
// writer's stays and its commit succeeds, the soundtracks are whole.
TEST_F(KilledWriterTest, TemporariesOfKilledWritersGoAtTheNextWrite) {
  std::filesystem::create_directory(dir / "comments");
  std::filesystem::create_directory(dir / "music");
  writeBytes(dir / "comments/voix.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return 8000 * std::sin(k * 0.05); }));
  writeBytes(dir / "music/theme.wav",
             pcm16MonoFile(22050, 3 * 22050, [](std::size_t k) { return 4000 * std::sin(k * 0.01); }));
  writeBytes(dir / "demo.seq", "voix(10)\n/\ntheme(100)\n");
  const std::string folder = dir / "comments/";
  // About 700 KB of IMA ADPCM: a write takes many calls.
  const WavImage long_ = pcm16MonoImage(64 * 22050, [](std::size_t k) { return 9000 * std::sin(k * 0.02); });
  const std::vector<std::string> targets{"bande", "autre"};

  struct NextWriter {
    std::string what;
    std::function<bool()> run;
  };
  TempDir scratch;
  const std::vector<NextWriter> nextWriters{
      {"the same soundtrack written again", [&] { return writeWav(folder, "bande", &long_, kFormatImaAdpcm) > 0; }},
      {"another file of the folder", [&] { return writeFileAtomically(folder + "notes.txt", "notes\n"); }},
      {"removeAbandonedTemporaries (the decoded cache's call)", [&] { return removeAbandonedTemporaries(folder) > 0; }},
      {"a build by kestrova-cli",
       [&] {
         return runCli(dir.path(),
                       {"build", "--output", "bande", "--sequence-file", dir / "demo.seq", "--comments", "comments/",
                        "--music", "music/", "--quiet", "--force"},
                       scratch.path())
                    .exitCode == 0;
       }},
  };

  const auto temporaries = [&] {
    std::set<std::string> temps;
    for (const std::string& name : listFolder(folder))
      if (temporaryFileWriter(name) != 0) temps.insert(name);
    return temps;
  };
  std::mt19937 rng(2027);
  for (const NextWriter& next : nextWriters) {
    SCOPED_TRACE(next.what);
    for (const std::string& t : targets) ASSERT_GT(writeWav(folder, t, &long_, kFormatImaAdpcm), 0);
    const std::string whole = readBytes(folder + "bande.wav");

    // A writer at work: its temporary file open, its commit waiting for a
    // word (or for the test to give up, which closes the pipe).
    LivingWriter living(folder + "vivant.txt", "still at work\n");
    ASSERT_TRUE(living.started());
    const std::set<std::string> livingTemp = temporaries();
    ASSERT_EQ(livingTemp.size(), 1u);

    // Killed writers, until one left its temporary file (at most 200 kills).
    std::uniform_int_distribution<long> delay(0, 20000);
    std::vector<pid_t> gone;
    for (int kill = 0; kill < 200 && (temporaries().size() < 2 || gone.size() < 4); ++kill) {
      const std::string& target = targets[static_cast<std::size_t>(kill) % targets.size()];
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) writeWav(folder, target, &long_, kFormatImaAdpcm);
      }
      ::usleep(static_cast<useconds_t>(delay(rng)));
      ::kill(pid, SIGKILL);
      waitChild(pid);
      gone.push_back(pid);
    }
    ASSERT_GT(temporaries().size(), 1u) << "no kill left a temporary file";
    for (std::size_t i = 0; i < 4; ++i)
      writeBytes(folder + "." + targets[i % 2] + ".wav." + std::to_string(gone[i]) + ".Ab12Cd", "cut");
    std::set<std::string> killed = temporaries();
    for (const std::string& name : livingTemp) killed.erase(name);
    ASSERT_GE(killed.size(), 5u);

    EXPECT_TRUE(next.run());
    EXPECT_EQ(temporaries(), livingTemp) << "a killed writer's file is left, or the living one's is gone";
    EXPECT_EQ(living.commit(), 0) << "the living writer's commit failed";
    EXPECT_EQ(readBytes(folder + "vivant.txt"), "still at work\n");
    EXPECT_TRUE(temporaries().empty());
    if (next.what.rfind("the same", 0) == 0) {
      EXPECT_EQ(readBytes(folder + "bande.wav"), whole);
    }
    std::printf("[ killed  ] %s: %zu temporary files of killed writers removed\n", next.what.c_str(), killed.size());
  }
}

}  // namespace
}  // namespace kestrova::reliability
