// The window offscreen with the plan of a recalled sequence in its
// waveform area (the idle area shows the plan), and a refusal there as one
// line of text.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "project/temp_dir.h"
#include "support/clip_fixtures.h"
#include "ui/qt/main_window.h"
#include "ui/qt/waveform_widget.h"

namespace kestrova {
namespace {

using testing::writeClipOfDuration;

// How many pixels of `image` have exactly the colour `rgb`.
int pixelsOf(const QImage& image, QRgb rgb) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
  return n;
}

TEST(PlanAreaTest, TheIdleWaveformAreaShowsThePlan) {
  testing::TempDir dir;
  testing::CurrentDirectory cwd(dir.path());
  std::filesystem::create_directory(dir.file("comments"));
  std::filesystem::create_directory(dir.file("music"));
  std::filesystem::create_directory(dir.file("SEQUENCES"));
  dir.write("PARAMS", dir.prefix() + "comments/\n" + dir.prefix() + "music/\n90 35 10");
  writeClipOfDuration(dir.prefix() + "comments/", "bienvenue", 35000);
  writeClipOfDuration(dir.prefix() + "comments/", "fin", 25000);
  writeClipOfDuration(dir.prefix() + "music/", "ouverture", 120000);
  writeClipOfDuration(dir.prefix() + "music/", "final", 120000);
  dir.write("SEQUENCES/demo.seq", "bienvenue(60)\nMUET(30)\nfin(50)\n/\nouverture(80)\nfinal\n");
  dir.write("SEQUENCES/courte.seq", "bienvenue(10)\n/\nouverture\n");

  MainWindow w;
  w.resize(900, 640);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  WaveformWidget* wave = w.waveformWidget();
  ASSERT_NE(wave, nullptr);
  EXPECT_TRUE(wave->showsPlan());  // the empty lists' refusal, in the area

  w.field(Field::SequenceName)->setText(QStringLiteral("demo"));
  w.button(QStringLiteral("Rappeler la séquence"))->click();
  QTest::qWait(20);
  ASSERT_TRUE(wave->showsPlan());
  const QImage plan = wave->grab().toImage();
  // The spoken parts, the silences and the silent comment in their colours.
  EXPECT_GT(pixelsOf(plan, qRgb(58, 110, 165)), 100);
  EXPECT_GT(pixelsOf(plan, qRgb(169, 196, 226)), 100);
  EXPECT_GT(pixelsOf(plan, qRgb(200, 200, 200)), 100);
  if (const char* out = std::getenv("KESTROVA_SCREENSHOT_DIR"))
    w.grab().save(QString::fromUtf8(out) + QStringLiteral("/main-window-plan.png"));

  // A sequence the build refuses: one line of text, none of the picture.
  w.field(Field::SequenceName)->setText(QStringLiteral("courte"));
  w.button(QStringLiteral("Rappeler la séquence"))->click();
  QTest::qWait(20);
  const QImage refused = wave->grab().toImage();
  EXPECT_EQ(pixelsOf(refused, qRgb(58, 110, 165)), 0);
  int dark = 0;
  for (int x = 0; x < refused.width(); ++x) dark += qGray(refused.pixel(x, refused.height() / 2)) < 128;
  EXPECT_GT(dark, 10);
}

}  // namespace
}  // namespace kestrova
