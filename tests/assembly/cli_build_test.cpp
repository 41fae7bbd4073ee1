/*
 * Runs the real command-line binary through the shell in a temporary project folder, then checks
 * its exit status, both output streams and the files it leaves. The fixture writes the project to
 * disk, a helper runs the command there and captures the result, and the tests compare. Where the
 * sound itself matters, the reference is not a stored file: the same project is entered by hand in
 * a ProjectState, built in process, and the two results are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "assembly/build.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeMono16;

// Inside single quotes the shell expands nothing, so a quote in the text has to close the string,
// add an escaped quote and reopen it: it's becomes 'it'\''s'. An empty string still gives '',
// which keeps an empty option value as an argument of its own.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CliRun {
  // Stays -1 when the shell could not be started or did not exit normally, so it matches none of
  // the statuses the tests expect.
  int status = -1;
  std::string out, err;
};

// Runs kestrova-cli build with `args` in the folder `cwd`.
CliRun runBuild(const std::string& cwd, const std::vector<std::string>& args) {
  // The && keeps the binary from running in the wrong folder if cd fails.
  std::string command = "cd " + shellQuote(cwd) + " && " + shellQuote(KESTROVA_CLI) + " build";
  for (const std::string& a : args) command += " " + shellQuote(a);
  // The redirections belong to the command after cd, so both files land in `cwd`. Standard input
  // is empty, so a read gets end of file instead of hanging the test.
  command += " >.stdout 2>.stderr </dev/null";
  CliRun run;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = readFileBytes(cwd + "/.stdout");
  run.err = readFileBytes(cwd + "/.stderr");
  // Removed once read, so the project folder holds what the build left and not the capture files.
  std::filesystem::remove(cwd + "/.stdout");
  std::filesystem::remove(cwd + "/.stderr");
  return run;
}

// A tiny project: a one-second comment, two music pieces, sequences
// and a parameters file with relative folders.
class CliBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no path is built from an empty folder name.
    ASSERT_FALSE(dir.path().empty());
    for (const char* sub : {"comments", "music", "SEQUENCES", "other"}) std::filesystem::create_directory(dir / sub);
    // The remainder becomes an int before 6000 is taken off; in std::size_t, k = 0 would wrap
    // instead of giving -6000. The formula has no randomness, so the clip is the same on each run.
    writeMono16(dir / "comments/c.wav", 22050, 22050,
                [](std::size_t k) { return static_cast<int>(k * 37 % 12001) - 6000; });
    writeMono16(dir / "music/m.wav", 22050, 30000,
                [](std::size_t k) { return static_cast<int>(k * 11 % 16001) - 8000; });
    writeMono16(dir / "music/n.wav", 22050, 60000, [](std::size_t k) { return static_cast<int>(k * 5 % 9001) - 4500; });
    // Comments stand before the slash and music after it. Comment durations are in tenths of a
    // second: 15 + 5 gives the 2.000 s checked below.
    std::ofstream(dir / "SEQUENCES/s.seq") << "c(15)\nMUET(5)\n/\nm(80)\nn\n";
    // 9 tenths is shorter than the one-second clip, so this sequence must be refused.
    std::ofstream(dir / "SEQUENCES/short.seq") << "c(9)\n/\nm\n";
    // Here c(10) just fits its clip, which leaves the unknown name as the reason for refusal.
    std::ofstream(dir / "SEQUENCES/lost.seq") << "c(10)\nabsent(10)\n/\nm\nn\n";
    // After the folders come the comment level, the music level and the slope, the 70, 30 and 3
    // that the first test puts in its state.
    std::ofstream(dir / "PARAMS", std::ios::binary) << "comments/\nmusic/\n70 30 3";
  }

  // The soundtrack the in-process build makes of the same project.
  std::string expectedSoundtrack(ProjectState state) {
    // The state is a copy, so the caller's is untouched, and the separate name keeps this build
    // from overwriting the command's soundtrack.
    state.outputName = "expected";
    BuildObserver silent;
    const BuildOutcome out = buildSoundtrack(state, silent);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(out.ok) << out.message();
    std::string bytes = readFileBytes(out.path);
    std::filesystem::remove(out.path);
    return bytes;
  }

  TempDir dir;
};

TEST_F(CliBuildTest, BuildsASequenceAsTheWindowDoes) {
  const std::string params = readFileBytes(dir / "PARAMS");
  const CliRun run = runBuild(dir.path(), {"--output", "bande", "--sequence", "s"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress line off a terminal
  EXPECT_NE(run.out.find("soundtrack: comments/bande.wav\n"), std::string::npos) << run.out;
  // 20 tenths at 22050 samples a second make 44100 samples.
  EXPECT_NE(run.out.find("duration: 2.000 s (44100 samples"), std::string::npos) << run.out;
  const std::string built = readFileBytes(dir / "comments/bande.wav");
  EXPECT_NE(run.out.find("size: " + std::to_string(built.size()) + " bytes"), std::string::npos);
  EXPECT_EQ(readFileBytes(dir / "PARAMS"), params);  // never rewritten

  // Repeats by hand what PARAMS and s.seq say; a change to either in SetUp must be made here too.
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.commentLevel = 70;
  state.musicLevel = 30;
  state.slope = 3;
  state.commentList.entries = {"c(15)", "MUET(5)"};
  state.musicList.entries = {"m(80)", "n"};
  EXPECT_EQ(built, expectedSoundtrack(state));
}

TEST_F(CliBuildTest, OptionsReplaceTheParametersForOneBuild) {
  // With no parameters file, the folders, levels and slope have to come from the options.
  std::filesystem::remove(dir / "PARAMS");
  for (const char* clip : {"m.wav", "n.wav"}) std::filesystem::copy_file(dir / "music/" + clip, dir / "other/" + clip);
  // Mixes the --name=value and --name value forms, gives negative numbers in both, and leaves out
  // the trailing slash that the state's folders have.
  const CliRun run = runBuild(
      dir.path(), {"--output=bande", "--sequence-file", dir / "SEQUENCES/s.seq", "--comments", dir / "comments",
                   "--music", "other", "--comment-level", "100", "--music-level=-5", "--slope", "-2", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "PARAMS"));

  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "other/";
  state.commentLevel = 100;
  state.musicLevel = -5;
  state.slope = -2;
  state.commentList.entries = {"c(15)", "MUET(5)"};
  state.musicList.entries = {"m(80)", "n"};
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav"), expectedSoundtrack(state));
}

// Status 2 stands for a command line that is itself wrong, status 1 for a well-formed request the
// build refuses. The cases share one project folder, so none may leave anything behind.
TEST_F(CliBuildTest, RefusalsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // expected at the start of stderr
  } cases[] = {
      {{"--sequence", "s"}, 2, "kestrova-cli build: --output is required"},
      {{"--output", "bande"}, 2, "kestrova-cli build: give one of"},
      {{"--output", "b", "--sequence", "s", "--sequence-file", "x"}, 2, "kestrova-cli build: give one of"},
      {{"--output", "b", "--sequence", "s", "--slope", "abc"}, 2, "kestrova-cli build: --slope needs"},
      {{"--output", "b", "--sequence", "s", "--slope", "99999999999"}, 2, "kestrova-cli build: --slope needs"},
      {{"--output", "b", "--sequence"}, 2, "kestrova-cli build: --sequence needs a value"},
      {{"--output", "b", "--sequence", "s", "--bogus"}, 2, "kestrova-cli build: unknown argument '--bogus'"},
      {{"--output", "b", "--sequence", "s", "--music", ""}, 2, "kestrova-cli build: a folder option"},
      {{"--output", "", "--sequence", "s"}, 1, "Spécifiez le nom de la bande sonore\n"},
      {{"--output", "../bande", "--sequence", "s"}, 1, "Spécifiez le nom de la bande sonore\n"},
      {{"--output", "..", "--sequence", "s"}, 1, "Spécifiez le nom de la bande sonore\n"},
      {{"--output", "a\\b", "--sequence", "s"}, 1, "Spécifiez le nom de la bande sonore\n"},
      {{"--output", "bande", "--sequence", "../s"}, 1, "Sélectionner une séquence\n"},
      {{"--output", "bande", "--sequence", ""}, 1, "Sélectionner une séquence\n"},
      {{"--output", "bande", "--sequence", "absent"}, 1, "La séquence n'existe pas\n"},
      {{"--output", "bande", "--sequence-file", "nowhere.seq"}, 1, "La séquence n'existe pas\n"},
      {{"--output", "bande", "--sequence", "short"},
       1,
       "Le commentaire c a une durée totale inférieure à la durée enregistrée\n"},
      {{"--output", "bande", "--sequence", "lost"}, 1, "Le son absent ne peut pas être lu (fichier introuvable)\n"},
      // No music piece can be read: the first is named (before: 110).
      {{"--output", "bande", "--sequence", "s", "--music", "nowhere"},
       1,
       "Le son m ne peut pas être lu (fichier introuvable)\n"},
  };
  const std::string params = readFileBytes(dir / "PARAMS");
  for (const Case& c : cases) {
    const CliRun run = runBuild(dir.path(), c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.status, c.status);
    // substr stops at the end of a shorter text, so an empty stderr fails the comparison instead
    // of throwing.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/bande.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/b.wav"));
  EXPECT_EQ(readFileBytes(dir / "PARAMS"), params);
}

// The soundtrack made, but what goes beside it not written: the lines are
// printed, the failure said, and the command fails.
TEST_F(CliBuildTest, ARecordOrLabelsThatCannotBeWrittenFailTheCommand) {
  // Opening a directory for writing fails even for root, which removing write permission would not
  // ensure.
  std::filesystem::create_directory(dir / "SOUNDTRACKS");  // a folder where the record goes
  CliRun run = runBuild(dir.path(), {"--output", "bande", "--sequence", "s"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("soundtrack: comments/bande.wav\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("warning: SOUNDTRACKS could not be written"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "comments/bande.wav"));
  // Has to go before the last build, which must be able to write its record there.
  std::filesystem::remove(dir / "SOUNDTRACKS");

  // Not recorded, the soundtrack is replaced only when asked to.
  EXPECT_EQ(runBuild(dir.path(), {"--output", "bande", "--sequence", "s"}).status, 1);
  std::filesystem::create_directory(dir / "comments/bande.wav.txt");  // a folder where the labels go
  run = runBuild(dir.path(), {"--output", "bande", "--sequence", "s", "--chapters", "--force"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("soundtrack: comments/bande.wav\n"), std::string::npos) << run.out;
  // Compares the whole of stderr, so a second warning would fail the test too.
  EXPECT_EQ(run.err, formatString(IDS_CHAPTERS_NOT_WRITTEN, "comments/bande.wav.txt") + "\n");
  // Recorded all the same: it is a soundtrack built here.
  EXPECT_NE(readFileBytes(dir / "SOUNDTRACKS").find("comments/bande.wav"), std::string::npos);
}

TEST(CliBuildDemo, TheBundledDemoBuilds) {
  TempDir dir;
  // Climbs two levels from the fixtures folder; a trailing slash in that path would use up one of
  // them.
  const std::filesystem::path demo =
      std::filesystem::path(KESTROVA_FIXTURES).parent_path().parent_path() / "examples/demo";
  ASSERT_TRUE(std::filesystem::exists(demo / "PARAMS")) << demo;
  // The build writes into its project folder, so it works on a copy and leaves the bundled demo
  // alone.
  std::filesystem::copy(demo, dir.path(), std::filesystem::copy_options::recursive);
  const CliRun run = runBuild(dir.path(), {"--output", "bande", "--sequence", "demo"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 21 s at 22050 samples a second make 463050.
  EXPECT_NE(run.out.find("duration: 21.000 s (463050 samples"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "comments/bande.wav"));
}

TEST_F(CliBuildTest, Help) {
  const CliRun run = runBuild(dir.path(), {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--sequence-file PATH"), std::string::npos);
  EXPECT_NE(run.out.find("trailing '/'"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
