// kestrova-cli build beside the window's rules: a file this project did not
// build is replaced only with --force, and SIGINT or SIGTERM stop a build
// with 130 or 143, nothing replaced and no temporary left.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/cli_run.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

class CliBuildTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(musicFolder(), "m", 100000);
    std::filesystem::create_directory(dir.file("SEQUENCES"));
    dir.write("SEQUENCES/s.seq", "a(30)\n/\nm\n");
  }
  testsupport::CliRun build(std::vector<std::string> args) {
    args.insert(args.begin(), {"--sequence", "s", "--quiet"});
    return testsupport::runCli(dir.path(), "build", args);
  }
};

TEST_F(CliBuildTest, AFileNotBuiltHereIsReplacedOnlyWithForce) {
  dir.write("comments/bande.wav", "a recording");
  testsupport::CliRun run = build({"--output", "bande"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Le fichier " + commentsFolder() +
                         "bande.wav existe déjà et n'a pas été écrit par une fabrication ici : --force le "
                         "remplace\n");
  EXPECT_EQ(dir.read("comments/bande.wav"), "a recording");
  // The labels of a soundtrack not built here, too.
  dir.write("comments/notes.wav.txt", "mine");
  EXPECT_EQ(build({"--output", "notes", "--chapters"}).status, 1);
  EXPECT_EQ(dir.read("comments/notes.wav.txt"), "mine");

  run = build({"--output", "bande", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(dir.read("comments/bande.wav"), "a recording");
  // Built here now: rebuilt without --force.
  EXPECT_EQ(build({"--output", "bande"}).status, 0);
}

TEST_F(CliBuildTest, AnInterruptedBuildReplacesNothing) {
  ASSERT_EQ(build({"--output", "bande"}).status, 0);
  const std::string earlier = dir.read("comments/bande.wav");
  const std::vector<std::string> before = commentFiles();
  // Two hours, built to MP3 with a loudness target (two passes): the
  // signal is sent once the writer's temporary file exists, that is while
  // the soundtrack is being coded (about a second before its end here).
  writeClipOfDuration(musicFolder(), "long", 72000000);
  dir.write("SEQUENCES/s.seq", "a(30)\nMUET(71000)\n/\nlong\n");
  for (const auto& [signal, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal);
    const std::string line = "cd " + testsupport::shellQuote(dir.path()) + " && (" +
                             testsupport::shellQuote(KESTROVA_CLI) +
                             " build --sequence s --quiet --output bande --format mp3 --loudness -16"
                             " 2>.stderr & pid=$!; for i in $(seq 1 1000); do"
                             " ls -a comments | grep -q '^\\.bande\\.mp3' && break; sleep 0.005; done;"
                             " kill -" +
                             signal + " $pid; wait $pid; echo $? > .code)";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(std::stoi(dir.read(".code")), code) << dir.read(".stderr");
    EXPECT_EQ(dir.read(".stderr"), "Fabrication de bande annulée : aucun fichier remplacé\n");
    std::filesystem::remove(dir.file(".code"));
    std::filesystem::remove(dir.file(".stderr"));
    EXPECT_EQ(dir.read("comments/bande.wav"), earlier);
    EXPECT_EQ(commentFiles(), before) << "no temporary file, no bande.mp3";
  }
}

}  // namespace
}  // namespace kestrova::uitest
