// kestrova --screenshot FILE --sequence NAME --listen-from SECONDS on the
// demo project: the saved window shows the plan with the position line a
// second past the point asked, and no soundtrack is written; without a
// sound device, past the end, or with the lists refused, a line on stderr
// and exit 1; a bad number is a usage error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "project/temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class ListenOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KESTROVA_GUI_WITH_SOUND
    GTEST_SKIP() << "the window program is not built with the SDL sound";
#else
    fs::copy(fs::path(KESTROVA_SOURCE_DIR) / "examples/demo", dir_.file("demo"), fs::copy_options::recursive);
#endif
  }
  int run(const std::string& command) {
    const std::string line = "cd '" + dir_.file("demo") + "' && " + command + " >out.txt 2>err.txt";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string program(const std::string& driver = "dummy") {
    const std::string runtime = dir_.file("runtime");
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
#ifdef KESTROVA_GUI_WITH_SOUND
    return "env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=" + driver + " XDG_RUNTIME_DIR='" + runtime +
           "' '" KESTROVA_GUI_WITH_SOUND "'";
#else
    return {};
#endif
  }
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.file("demo")))
      names.insert(fs::relative(e.path(), dir_.file("demo")).string());
    return names;
  }
  std::string err() { return dir_.read("demo/err.txt"); }

  testing::TempDir dir_;
};

TEST_F(ListenOptionTest, SavedWindowShowsThePlanWithTheLine) {
  const std::string params = dir_.read("demo/PARAMS");
  std::set<std::string> before = files();
  ASSERT_EQ(run(program() + " --screenshot shot.png --sequence demo --listen-from 8"), 0) << err();
  std::set<std::string> after = files();
  for (const char* made : {"shot.png", "out.txt", "err.txt"}) after.erase(made);
  EXPECT_EQ(after, before) << "no soundtrack or other file written";
  EXPECT_EQ(dir_.read("demo/PARAMS"), params);
  QImage shot;
  ASSERT_TRUE(shot.load(QString::fromStdString(dir_.file("demo/shot.png"))));
  // The plan's speech colour in the lower part, and one dark column over
  // most of the picture's height: the line.
  int speech = 0, lineColumns = 0;
  const int top = shot.height() * 3 / 4;
  for (int x = 0; x < shot.width(); ++x) {
    int dark = 0;
    for (int y = top; y < shot.height(); ++y) {
      const QRgb p = shot.pixel(x, y);
      speech += (p & 0xFFFFFF) == (qRgb(58, 110, 165) & 0xFFFFFF);
      dark += qGray(p) < 64;
    }
    lineColumns += dark > (shot.height() - top) * 2 / 3;
  }
  EXPECT_GT(speech, 500);
  EXPECT_EQ(lineColumns, 1);
}

TEST_F(ListenOptionTest, WhatCannotBePlayedIsSaid) {
  EXPECT_EQ(run(program("kestrova-no-such-driver") + " --screenshot shot.png --sequence demo --listen-from 2"), 1);
  EXPECT_NE(err().find("could not be played live"), std::string::npos) << err();
  EXPECT_TRUE(fs::exists(dir_.file("demo/shot.png"))) << "the window is saved all the same";
  EXPECT_EQ(run(program() + " --screenshot shot.png --sequence demo --listen-from 500"), 1);
  EXPECT_NE(err().find("lasts 21.0 s"), std::string::npos) << err();
  EXPECT_EQ(run(program() + " --screenshot shot.png --sequence absente --listen-from 0"), 1);
  EXPECT_NE(err().find("no sequence absente"), std::string::npos) << err();
  EXPECT_EQ(run(program() + " --sequence demo --listen-from -3"), 2);
  EXPECT_EQ(run(program() + " --listen-from 3"), 2);
  EXPECT_NE(err().find("--sequence"), std::string::npos) << err();
}

}  // namespace
}  // namespace kestrova
