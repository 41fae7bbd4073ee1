// The plan picture in the window, offscreen, over a sound service that
// keeps the stream: a press plays from the sample under it and the line
// runs there; the keys move the line; a double-click selects the entry of
// the window or piece under it (its list takes the focus); the selection
// is outlined; Ctrl+wheel zooms and shows the scroll bar; Écouter plays and
// Arrêter l'exécution stops.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "platform/services.h"
#include "project/temp_dir.h"
#include "resources/strings.h"
#include "support/clip_fixtures.h"
#include "timeline/picture_hits.h"
#include "ui/qt/main_window.h"
#include "ui/qt/waveform_widget.h"

namespace kestrova {
namespace {

using testing::writeClipOfDuration;

// Takes streams and keeps them; plays no image.
class KeptStream final : public SoundService {
 public:
  bool play(const uint8_t*, std::size_t) override {
    stream = nullptr;
    return false;
  }
  void stop() override { stream = nullptr; }
  bool playStream(uint32_t, int, SoundPull pull) override {
    stream = std::move(pull);
    return true;
  }
  SoundPull stream;
};

class PlanPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("comments"));
    fs::create_directory(dir.file("music"));
    fs::create_directory(dir.file("SEQUENCES"));
    dir.write("PARAMS", dir.prefix() + "comments/\n" + dir.prefix() + "music/\n90 35 10");
    writeClipOfDuration(dir.prefix() + "comments/", "bienvenue", 35000);
    writeClipOfDuration(dir.prefix() + "comments/", "fin", 25000);
    writeClipOfDuration(dir.prefix() + "music/", "ouverture", 120000);
    writeClipOfDuration(dir.prefix() + "music/", "final", 120000);
    dir.write("SEQUENCES/demo.seq", "bienvenue(60)\nMUET(30)\nfin(50)\n/\nouverture(80)\nfinal\n");
    Services s;
    s.sound = &sound;
    scope.emplace(s);
    w.emplace();
    w->resize(900, 640);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*w));
    w->field(Field::SequenceName)->setText(QStringLiteral("demo"));
    w->button(QStringLiteral("Rappeler la séquence"))->click();
    wave = w->waveformWidget();
    ASSERT_TRUE(wave->showsPlan());
    ASSERT_TRUE(w->controller().shownPlan());
  }
  void TearDown() override {
    w.reset();
    scope.reset();
  }
  // The view x of a sample of the plan, and the point in a row.
  int xOf(uint64_t sample) {
    PlanPicture& p = wave->planPicture();
    return static_cast<int>(timeline::xOfSample(p.layout(), *p.plan(), sample) - p.zoom().scroll);
  }
  int rowY(const timeline::Box& row) { return static_cast<int>(row.y + row.height / 2); }

  testing::TempDir dir;
  testing::CurrentDirectory cwd{dir.path()};
  KeptStream sound;
  std::optional<ScopedServices> scope;
  std::optional<MainWindow> w;
  WaveformWidget* wave = nullptr;
};

TEST_F(PlanPictureTest, PressPlaysFromThereAndTheKeysMoveTheLine) {
  const MainWindowController& ctl = w->controller();
  PlanPicture& picture = wave->planPicture();
  const int y = rowY(picture.layout().commentsRow);
  const int x = xOf(5 * 22050);
  QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(x, y));
  ASSERT_TRUE(ctl.live().playing());
  ASSERT_TRUE(sound.stream);
  EXPECT_NEAR(static_cast<double>(ctl.live().cursor()), 5 * 22050, 22050 * 0.2);
  EXPECT_EQ(picture.lineX(), x);
  EXPECT_TRUE(wave->hasFocus());
  const QImage shot = wave->grab().toImage();
  int lineRows = 0;
  for (int row = 0; row < shot.height(); ++row) lineRows += qGray(shot.pixel(x, row)) < 64;
  EXPECT_GT(lineRows, shot.height() * 3 / 4) << "the line runs over the picture";

  // Arrêter l'exécution: silence, the line stays.
  w->button(QStringLiteral("Arrêter l'exécution"))->click();
  EXPECT_FALSE(ctl.live().playing());
  EXPECT_FALSE(sound.stream);
  const uint64_t at = ctl.live().cursor();
  QTest::keyClick(wave, Qt::Key_Right);
  EXPECT_EQ(ctl.live().cursor(), at + 22050);
  QTest::keyClick(wave, Qt::Key_PageUp);
  EXPECT_EQ(ctl.live().cursor(), at + 22050 > 220500 ? at + 22050 - 220500 : 0);
  QTest::keyClick(wave, Qt::Key_End);
  EXPECT_EQ(ctl.live().cursor(), ctl.shownPlan()->outputSamples);
  QTest::keyClick(wave, Qt::Key_Home);
  EXPECT_EQ(ctl.live().cursor(), 0u);
  EXPECT_FALSE(ctl.live().playing()) << "the keys alone play nothing";
  // Space on the picture, and the button, play from the line.
  QTest::keyClick(wave, Qt::Key_Space);
  EXPECT_TRUE(ctl.live().playing());
  w->button(QStringLiteral("Arrêter l'exécution"))->click();
  w->button(QString::fromUtf8(loadString(IDS_LIVE_LISTEN)))->click();
  EXPECT_TRUE(ctl.live().playing());
}

TEST_F(PlanPictureTest, DoubleClickSelectsTheEntryAndTheSelectionIsOutlined) {
  PlanPicture& picture = wave->planPicture();
  // The first comment window (bienvenue): selected, and outlined in place
  // of the last one the recall selected.
  const int x0 = xOf(3 * 22050);
  const auto outlinedAt = [&](int x) {
    const QImage shot = wave->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) n += (shot.pixel(x, y) & 0xFFFFFF) == (qRgb(220, 40, 40) & 0xFFFFFF);
    return n > 0;
  };
  EXPECT_FALSE(outlinedAt(x0));
  QTest::mouseDClick(wave, Qt::LeftButton, {}, QPoint(x0, rowY(picture.layout().commentsRow)));
  EXPECT_EQ(w->controller().entries(ListKind::Comments).selected, 0);
  EXPECT_EQ(w->list(ListKind::Comments)->currentIndex().row(), 0);
  EXPECT_TRUE(outlinedAt(x0));
  EXPECT_TRUE(w->list(ListKind::Comments)->hasFocus());
  // The first music piece.
  QTest::mouseDClick(wave, Qt::LeftButton, {}, QPoint(xOf(3 * 22050), rowY(picture.layout().musicRow)));
  EXPECT_EQ(w->controller().entries(ListKind::Music).selected, 0);
  EXPECT_TRUE(w->list(ListKind::Music)->hasFocus());
  EXPECT_EQ(timeline::describeHit(*picture.plan(), {timeline::PictureHit::Kind::Window, 2}),
            formatString(IDS_PLAN_TOOLTIP, {"fin", "0:09,0", "0:14,0", "0:05,0"}));
}

TEST_F(PlanPictureTest, CtrlWheelZoomsAndTheBarScrolls) {
  PlanPicture& picture = wave->planPicture();
  const QPoint mid(wave->width() / 2, wave->height() / 2);
  QWheelEvent in(mid, wave->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(wave, &in);
  EXPECT_EQ(picture.zoom().zoom, 2);
  QScrollBar* bar = wave->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  bar->setValue(bar->maximum());
  EXPECT_DOUBLE_EQ(picture.zoom().scroll, bar->maximum());
  wave->setFocus();
  QTest::keyClick(wave, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(picture.zoom().zoom, 1);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_DOUBLE_EQ(picture.zoom().scroll, 0);
}

}  // namespace
}  // namespace kestrova
