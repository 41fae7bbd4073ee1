// The kestrova program itself: the one line without a display, usage
// errors, and the screenshots of the demo project on Qt's offscreen
// platform.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/temp_dir.h"

namespace kestrova {
namespace {

using testing::TempDir;

#ifdef KESTROVA_GUI
// Runs the built window program through a shell and judges it from outside, by exit code, stderr
// and the files it leaves. The program's path is fixed at compile time; without it SetUp skips the
// tests. Tests pass their command to runIn, and the screenshot test first wraps the program in
// offscreen() so that it needs no display.
const std::string kProgram = KESTROVA_GUI;
#endif

// Runs a shell command in `dir`; its exit code, stderr kept in dir/err.txt.
int runIn(const TempDir& dir, const std::string& command) {
  const std::string line = "cd '" + dir.path() + "' && " + command + " >out.txt 2>err.txt";
  const int status = std::system(line.c_str());
  // std::system returns a wait status, not an exit code. Anything but a normal exit becomes -1,
  // which no test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KESTROVA_GUI
    // Skipping in SetUp keeps the test body from running, so the empty `program` is never
    // executed.
    GTEST_SKIP() << "the window program is not built (no Qt backend)";
#else
    program = kProgram;
#endif
  }
  // Qt's offscreen platform with a private runtime folder.
  std::string offscreen() const {
    const std::string runtime = dir.file("runtime");
    // Repeated calls are fine: an existing directory is not an error here. The mode 0700 set next
    // matters because a runtime folder must be accessible to its owner only.
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    return "env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + runtime + "' '" + program + "'";
  }
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  static bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

  TempDir dir;
  std::string program;
};

TEST_F(ProgramTest, WithoutADisplayItSaysSoInOneLineAndExits1) {
  const int rc = runIn(dir, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "'");
  EXPECT_EQ(rc, 1);
  const std::string err = dir.read("err.txt");
  // The first newline must be the last character, hence exactly one line. Empty output would pass
  // too, since both sides wrap to npos; the next check requires actual text.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find("kestrova-cli"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("SEQUENCES")));
}

TEST_F(ProgramTest, UnknownOptionsAndDialogsAreUsageErrors) {
  EXPECT_EQ(runIn(dir, "'" + program + "' --bogus"), 2);
  EXPECT_NE(dir.read("err.txt").find("Usage: kestrova"), std::string::npos);
  // 131 is not an accepted dialog number, unlike 100, 129 and 130 below; the next command lacks
  // its file name.
  EXPECT_EQ(runIn(dir, "'" + program + "' --screenshot-dialog 131 x.png"), 2);
  EXPECT_EQ(runIn(dir, "'" + program + "' --screenshot"), 2);
  EXPECT_EQ(runIn(dir, "'" + program + "' --help"), 0);
}

TEST_F(ProgramTest, ScreenshotsOfTheDemoProject) {
  std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/examples/demo", dir.file("demo"),
                        std::filesystem::copy_options::recursive);
  // Read before the runs, to be compared with the file afterwards.
  const std::string params = dir.read("demo/PARAMS");
  for (const char* args : {"--screenshot main.png", "--screenshot-dialog 100 d100.png",
                           "--screenshot-dialog 129 d129.png", "--screenshot-dialog 130 d130.png"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(runIn(dir, "cd demo && " + offscreen() + " " + args), 0) << dir.read("err.txt");
  }
  for (const char* png : {"main.png", "d100.png", "d129.png", "d130.png"}) {
    EXPECT_TRUE(isPng(dir.read(std::string("demo/") + png))) << png;
  }
  // Nothing but the screenshots is written.
  EXPECT_EQ(dir.read("demo/PARAMS"), params);
}

}  // namespace
}  // namespace kestrova
