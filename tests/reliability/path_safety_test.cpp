// Names typed by the user that become file names: sequence names (the file
// SEQUENCES/<name>.seq) and the soundtrack's output name (<comments
// folder><name>.wav). A name with "/", "\\", "..", an absolute path, a NUL
// byte or too many bytes must never create or read a file outside its
// folder: the checks refuse it (messages 106/108 for sequences, 115 for the
// soundtrack), and a name they accept lands inside the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "fault_tools.h"
#include "project/sequence_file.h"
#include "resources/strings.h"

namespace kestrova::reliability {
namespace {

using namespace std::string_literals;

const std::string k300(300, 'n');

// Names no folder may hold.
std::vector<std::string> hostileNames(const std::string& outsideFolder) {
  return {"",     ".",        "..",    "../evil", "../../evil", "sub/evil", "evil/", "/evil", outsideFolder + "/evil",
          "a\\b", "..\\evil", "a\0b"s, "\0"s,     "x/../y"};
}

// Every string of up to `length` characters over `alphabet`.
std::vector<std::string> allStrings(const std::string& alphabet, std::size_t length) {
  std::vector<std::string> out{""};
  for (std::size_t from = 0, n = 0; n < length; ++n) {
    const std::size_t to = out.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) out.push_back(out[i] + c);
    from = to;
  }
  return out;
}

TEST(SequenceNames, HostileNamesAreRefused) {
  for (const std::string& name : hostileNames("/tmp")) {
    EXPECT_FALSE(isAcceptableSequenceName(name)) << '"' << name << '"';
  }
  EXPECT_FALSE(isAcceptableSequenceName(k300));
  EXPECT_FALSE(isAcceptableSequenceName(std::string(kMaxSequenceNameBytes + 1, 's')));
  EXPECT_TRUE(isAcceptableSequenceName(std::string(kMaxSequenceNameBytes, 's')));
}

// Every name the check accepts, among all short mixes of dots, slashes,
// backslashes, NUL and letters, and among names with each single byte,
// is written as one file directly inside SEQUENCES and read back from there.
TEST(SequenceNames, AcceptedNamesStayInTheirFolder) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directory(dir / "work");
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir((dir / "work").c_str()), 0);
  ASSERT_TRUE(ensureSequenceFolder());

  std::vector<std::string> names = allStrings("./\\a\0"s, 4);
  for (int c = 1; c < 256; ++c) names.push_back("a"s + static_cast<char>(c) + "b");
  names.push_back(std::string(kMaxSequenceNameBytes, 's'));
  names.push_back(k300);
  int accepted = 0;
  for (const std::string& name : names) {
    if (!isAcceptableSequenceName(name)) continue;
    ++accepted;
    SCOPED_TRACE('"' + name + '"');
    const std::string path = sequencePath(name);
    ASSERT_TRUE(writeSequenceFile(path, {"intro(45)"}, {"theme(100)"}));
    EXPECT_EQ(listTree(dir.path()),
              (std::set<std::string>{"work", "work/SEQUENCES", "work/SEQUENCES/" + name + ".seq"}));
    std::vector<std::string> c, m;
    EXPECT_TRUE(readSequenceFile(path, c, m));
    EXPECT_EQ(c, std::vector<std::string>{"intro(45)"});
    std::filesystem::remove(path);
  }
  EXPECT_GT(accepted, 250);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// Every name the check accepts must be one a sequence can be saved under,
// the longest included: the temporary file it is written through has a
// name that fits the 255-byte file-name limit whatever the target's length.
TEST(SequenceNames, LongestAcceptedNameCanBeSaved) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(ensureSequenceFolder());
  for (std::size_t n = 240; n <= kMaxSequenceNameBytes; ++n) {
    const std::string name(n, 's');
    ASSERT_TRUE(isAcceptableSequenceName(name));
    EXPECT_TRUE(writeSequenceFile(sequencePath(name), {"a(1)"}, {})) << n << " bytes";
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(OutputNames, HostileNamesAreRefused) {
  for (const std::string& name : hostileNames("/tmp")) {
    EXPECT_FALSE(isAcceptableOutputName(name)) << '"' << name << '"';
  }
}

// A project that builds: a comment and a music piece, and the sequence
// file of its two lists.
class ProjectFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    for (const char* sub : {"work", "work/SEQUENCES", "comments", "music", "outside"})
      std::filesystem::create_directory(dir / sub);
    writeBytes(dir / "comments/voix.wav",
               pcm16MonoFile(22050, 2205, [](std::size_t k) { return 5000 * std::sin(k * 0.1); }));
    writeBytes(dir / "music/theme.wav",
               pcm16MonoFile(22050, 22050, [](std::size_t k) { return 2000 * std::sin(k * 0.01); }));
    writeBytes(dir / "demo.seq", "voix(2)\n/\ntheme(100)\n");
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "comments/";
    state.musicFolder = dir / "music/";
    state.commentList.entries = {"voix(2)"};
    state.musicList.entries = {"theme(100)"};
  }

  TempDir dir;
  ProjectState state;
};

TEST_F(ProjectFolders, BuildCreatesNothingForHostileOutputNames) {
  std::vector<std::string> names = hostileNames(dir / "outside");
  names.push_back(k300);
  const std::set<std::string> before = listTree(dir.path());
  for (const std::string& name : names) {
    SCOPED_TRACE('"' + name + '"');
    state.outputName = name;
    HookObserver observer;
    const BuildOutcome out = buildSoundtrack(state, observer);
    EXPECT_FALSE(out.ok);
    // A name of 300 bytes passes the check, but no folder can hold its file.
    EXPECT_EQ(out.messageId, name == k300 ? IDS_SOUNDTRACK_NOT_WRITTEN : IDS_NAME_SOUNDTRACK);
    EXPECT_EQ(listTree(dir.path()), before);
  }
}

// Every output name the check accepts among short mixes of dots,
// backslashes-free characters and single bytes gives one file directly in
// the comments folder.
TEST_F(ProjectFolders, AcceptedOutputNamesStayInTheCommentsFolder) {
  std::vector<std::string> names = allStrings("./a\0"s, 3);
  for (int c = 1; c < 256; ++c) names.push_back("b"s + static_cast<char>(c));
  int accepted = 0;
  for (const std::string& name : names) {
    if (!isAcceptableOutputName(name)) continue;
    ++accepted;
    SCOPED_TRACE('"' + name + '"');
    state.outputName = name;
    HookObserver observer;
    const BuildOutcome out = buildSoundtrack(state, observer);
    ASSERT_TRUE(out.ok) << out.message();
    EXPECT_EQ(listFolder(dir / "comments"), (std::set<std::string>{"voix.wav", name + ".wav"}));
    EXPECT_EQ(listFolder(dir.path()), (std::set<std::string>{"comments", "demo.seq", "music", "outside", "work"}));
    std::filesystem::remove(dir / ("comments/" + name + ".wav"));
  }
  EXPECT_GT(accepted, 250);
}

TEST_F(ProjectFolders, CliRefusesHostileOutputNames) {
  TempDir scratch;
  const std::vector<std::string> folders{"--comments",      dir / "comments", "--music", dir / "music",
                                         "--sequence-file", dir / "demo.seq", "--quiet"};
  // The project builds with a plain name.
  std::vector<std::string> args{"build", "--output", "bande"};
  args.insert(args.end(), folders.begin(), folders.end());
  CliRun ok = runCli(dir / "work", args, scratch.path());
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  std::filesystem::remove(dir / "comments/bande.wav");

  const std::set<std::string> before = listTree(dir.path());
  std::vector<std::string> names;
  for (const std::string& n : hostileNames(dir / "outside"))
    if (n.find('\0') == std::string::npos) names.push_back(n);  // argv cannot carry NUL
  names.push_back(k300);
  for (const std::string& name : names) {
    SCOPED_TRACE('"' + name + '"');
    args = {"build", "--output", name};
    args.insert(args.end(), folders.begin(), folders.end());
    const CliRun run = runCli(dir / "work", args, scratch.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string expected =
        name == k300 ? formatString(IDS_SOUNDTRACK_NOT_WRITTEN, name) : std::string(loadString(IDS_NAME_SOUNDTRACK));
    EXPECT_EQ(run.err, expected + "\n");
    EXPECT_EQ(listTree(dir.path()), before);
  }
}

// --sequence NAME reads SEQUENCES/NAME.seq of the current folder; names
// that would reach another file (decoys wait there, which would build) are
// refused with message 108 before anything is read.
TEST_F(ProjectFolders, CliRefusesHostileSequenceNames) {
  TempDir scratch;
  writeBytes(dir / "work/SEQUENCES/demo.seq", readBytes(dir / "demo.seq"));
  writeBytes(dir / "work/evil.seq", readBytes(dir / "demo.seq"));  // SEQUENCES/../evil
  writeBytes(dir / "evil.seq", readBytes(dir / "demo.seq"));       // SEQUENCES/../../evil
  const std::vector<std::string> rest{"--output", "bande",       "--comments", dir / "comments",
                                      "--music",  dir / "music", "--quiet"};
  std::vector<std::string> args{"build", "--sequence", "demo"};
  args.insert(args.end(), rest.begin(), rest.end());
  ASSERT_EQ(runCli(dir / "work", args, scratch.path()).exitCode, 0);
  std::filesystem::remove(dir / "comments/bande.wav");

  const std::set<std::string> before = listTree(dir.path());
  std::vector<std::string> names;
  for (const std::string& n : hostileNames(dir.path()))
    if (n.find('\0') == std::string::npos) names.push_back(n);
  names.push_back(k300);
  for (const std::string& name : names) {
    SCOPED_TRACE('"' + name + '"');
    args = {"build", "--sequence", name};
    args.insert(args.end(), rest.begin(), rest.end());
    const CliRun run = runCli(dir / "work", args, scratch.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, std::string(loadString(IDS_SELECT_SEQUENCE)) + "\n");
    EXPECT_EQ(listTree(dir.path()), before);
  }
}

}  // namespace
}  // namespace kestrova::reliability
