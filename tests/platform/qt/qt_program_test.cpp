// Starting the window program, and the screenshots of dialogs.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/qt/qt_program.h"
#include "qt_test_support.h"

namespace kestrova::qttest {
namespace {

namespace fs = std::filesystem;

// Runs a separate probe program through the shell under chosen environments and compares its exit
// code and output, then saves dialogs as PNG files and checks their size and pixels. An Outcome
// keeps exit code -1 unless the command started and exited normally. The grab tests share a
// fixture that makes a temporary folder before each test and removes it afterwards, so the images
// last only as long as the test.
struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs the probe program under `env` (an env(1) argument list).
Outcome runProbe(const std::string& env) {
  std::string cmd = "env " + env + " '" KESTROVA_QT_PROBE "' 2>&1";
  Outcome o;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) o.output += buf;
  // The wait status is encoded: on Linux an exit with 1 arrives as 256, and WEXITSTATUS turns it
  // back into 1.
  int status = pclose(p);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(QtProgramTest, WithoutADisplayItSaysSoInOneLine) {
  // The child inherits this process's environment, where the test main has set QT_QPA_PLATFORM to
  // offscreen; unless that is unset, the probe would start without a display.
  const std::string clear = "-u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME";
  std::string line = std::string(kNoDisplayMessage) + "\n";
  Outcome none = runProbe(clear);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, line);
  // A display that cannot be opened ends the same way, not with an abort.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X97"));
  Outcome dead = runProbe(clear + " DISPLAY=:97");
  EXPECT_EQ(dead.exitCode, 1);
  EXPECT_EQ(dead.output, line);
  Outcome offscreen = runProbe(clear + " QT_QPA_PLATFORM=offscreen");
  EXPECT_EQ(offscreen.exitCode, 0) << offscreen.output;
}

class GrabTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template is a writable string and is copied to
    // dir_ only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kestrova-grab-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  QtServices qt;
  fs::path dir_;
};

TEST_F(GrabTest, TheFirstShownDialogOfATemplateIsGrabbedAndCancelled) {
  std::string png = (dir_ / "main.png").string();
  qt.backend.grabWhenShown(IDD_MAIN, png);
  EXPECT_EQ(qt.backend.grabResult(), std::nullopt);
  ProbeDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(qt.backend.grabResult(), true);
  QImage img(QString::fromStdString(png));
  ASSERT_FALSE(img.isNull());
  const DialogTemplate* t = findDialogTemplate(IDD_MAIN);
  BaseUnits u = qt.backend.baseUnits(*t);
  EXPECT_EQ(img.size(), QSize(dluToPixelsX(t->cx, u), dluToPixelsY(t->cy, u)));
  // The view is where the template puts it, blank inside its border.
  Rect view = dluRectToPixels(10, 340, 470, 85, u);
  // pixel() returns 0xAARRGGBB; the mask drops the alpha byte before the colours are compared.
  EXPECT_EQ(img.pixel(view.left + 5, view.top + 5) & 0xFFFFFF, kWhite);
  EXPECT_EQ(img.pixel(view.left, view.top) & 0xFFFFFF, kBorderColour);
  // A second dialog of that template runs as usual.
  ProbeDlg again;
  EXPECT_EQ(runScripted(qt.backend, again, [](CDialog& d) { d.EndDialog(7); }), 7);
}

TEST_F(GrabTest, AWindowlessDialogOrAnUnwritableFileIsNoGrab) {
  ProbeDlg closed;
  EXPECT_FALSE(grabDialog(closed, (dir_ / "closed.png").string()));
  ProbeDlg dlg;
  runScripted(qt.backend, dlg, [&](CDialog& d) {
    // Nothing creates the folder "missing", so the save fails, yet the dialog can still be grabbed
    // on the next line.
    EXPECT_FALSE(grabDialog(d, (dir_ / "missing" / "x.png").string()));
    EXPECT_TRUE(grabDialog(d, (dir_ / "ok.png").string()));
    d.EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(fs::exists(dir_ / "ok.png"));
}

}  // namespace
}  // namespace kestrova::qttest
