// kestrova --screenshot FILE --play-soundtrack NAME on the demo project:
// the saved main window shows the soundtrack's waveform and the position
// line; a soundtrack that is not there is reported and the exit code is 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class PlaySoundtrackOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KESTROVA_GUI_WITH_SOUND
    GTEST_SKIP() << "the window program is not built with the SDL sound";
#else
    fs::copy(fs::path(KESTROVA_SOURCE_DIR) / "examples/demo", dir_.file("demo"), fs::copy_options::recursive);
    ASSERT_EQ(run("'" KESTROVA_CLI "' build --output bande --sequence demo --quiet"), 0);
#endif
  }
  // Runs a command in the demo copy; its exit code, stderr in err.txt.
  int run(const std::string& command) {
    const std::string line = "cd '" + dir_.file("demo") + "' && " + command + " >out.txt 2>err.txt";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The window program on Qt's offscreen platform and SDL's dummy sound
  // driver (a device that plays in real time into nothing).
  std::string program() {
    const std::string runtime = dir_.file("runtime");
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
#ifdef KESTROVA_GUI_WITH_SOUND
    return "env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR='" + runtime +
           "' '" KESTROVA_GUI_WITH_SOUND "'";
#else
    return {};
#endif
  }
  std::string err() { return dir_.read("demo/err.txt"); }

  testing::TempDir dir_;
};

TEST_F(PlaySoundtrackOptionTest, SavedWindowShowsTheWaveformAndTheLine) {
  const std::string params = dir_.read("demo/PARAMS");
  ASSERT_EQ(run(program() + " --screenshot shot.png --play-soundtrack bande"), 0) << err();
  EXPECT_EQ(dir_.read("demo/PARAMS"), params) << "playing writes no file";
  QImage shot;
  ASSERT_TRUE(shot.load(QString::fromStdString(dir_.file("demo/shot.png"))));
  // The lower part of the window holds the view: black waveform columns and
  // the red line over white.
  int black = 0;
  int redColumns = 0;
  for (int x = 0; x < shot.width(); ++x) {
    bool red = false;
    for (int y = shot.height() * 3 / 4; y < shot.height(); ++y) {
      const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
      black += p == 0;
      red = red || p == 0xFF0000;
    }
    redColumns += red;
  }
  EXPECT_GT(black, 5000);
  EXPECT_EQ(redColumns, 1);
}

TEST_F(PlaySoundtrackOptionTest, SoundtrackThatIsNotThereIsReported) {
  EXPECT_EQ(run(program() + " --screenshot shot.png --play-soundtrack absente"), 1);
  EXPECT_NE(err().find("absente was not played"), std::string::npos) << err();
  EXPECT_TRUE(fs::exists(dir_.file("demo/shot.png"))) << "the window is saved all the same";
}

}  // namespace
}  // namespace kestrova
