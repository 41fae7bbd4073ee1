// A newcomer's first session on the real windows (Qt's offscreen platform):
// starting in an empty folder, choosing the demo's two clip folders, adding
// two comments (one silent) and two music pieces through the selection
// dialogs, building, playing the soundtrack, watching the waveform and the
// line, clicking in the middle of the view, stopping and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/byteio.h"
#include "mainwindow/track_dlg.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/qt_widgets.h"
#include "platform/services.h"
#include "project/temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The sound service of the test: accepts every image and keeps a copy.
class RecordingSound final : public SoundService {
 public:
  bool play(const uint8_t* image, std::size_t size) override {
    played.emplace_back(image, image + size);
    playing = true;
    return true;
  }
  void stop() override {
    playing = false;
    ++stops;
  }
  std::vector<std::vector<uint8_t>> played;
  bool playing = false;
  int stops = 0;
};

class NewcomerTest : public ::testing::Test {
 protected:
  NewcomerTest()
      : box_(backend_),
        folders_(backend_),
        scoped_(Services{&backend_, &box_, &folders_, &wait_, &clock_, &sound_}) {
    // The demo's clips, copied so that the build writes beside the copies.
    fs::create_directory(dir_.file("demo"));
    fs::copy(fs::path(KESTROVA_SOURCE_DIR) / "examples/demo/comments", dir_.file("demo/comments"),
             fs::copy_options::recursive);
    fs::copy(fs::path(KESTROVA_SOURCE_DIR) / "examples/demo/music", dir_.file("demo/music"),
             fs::copy_options::recursive);
    fs::create_directory(dir_.file("project"));
    fs::current_path(dir_.file("project"));
  }
  ~NewcomerTest() override { fs::current_path(saved_); }

  template <class W>
  W* widget(CDialog& d, int id) {
    return dynamic_cast<W*>(backend_.widgetOf(d, id));
  }
  void click(CDialog& d, int id) {
    auto* b = widget<QPushButton>(d, id);
    ASSERT_TRUE(b) << "button " << id;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void type(CDialog& d, int id, const QString& text) {
    auto* e = widget<QLineEdit>(d, id);
    ASSERT_TRUE(e) << "edit " << id;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  void chooseItem(CDialog& d, int id, const QString& text) {
    auto* list = widget<QListWidget>(d, id);
    ASSERT_TRUE(list);
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
  }
  // The folder chooser, answered with `folder` once it shows.
  void chooseFolder(CDialog& d, int button, const std::string& folder) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, folder] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) {
          poll->stop();
          poll->deleteLater();
          fd->setDirectory(QString::fromStdString(folder));
          static_cast<QDialog*>(fd)->accept();  // as the "Choose" button does
          return;
        }
      }
    });
    poll->start(10);
    click(d, button);
  }
  // The picture the view shows.
  QImage viewImage(CDialog& d) {
    auto* view = widget<qt::SurfaceView>(d, track::kWaveView);
    return view ? view->image() : QImage();
  }
  static int blackPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == 0;
    return n;
  }
  // The column of the position line: red on the white top row; -1 for none.
  static int lineColumn(const QImage& img) {
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, 0) & 0xFFFFFF) == 0xFF0000) return x;
    return -1;
  }

  testing::TempDir dir_;
  fs::path saved_ = fs::current_path();
  QtBackend backend_;
  QtMessageBox box_;
  QtFolderChooser folders_;
  QtWaitCursor wait_;
  SteadyClock clock_;
  RecordingSound sound_;
  ScopedServices scoped_;
};

TEST_F(NewcomerTest, FromAnEmptyFolderToTheSoundtrackPlayingWithItsWaveform) {
  const std::string comments = dir_.file("demo/comments") + "/";
  const std::string music = dir_.file("demo/music") + "/";
  std::vector<std::string> seen;

  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "watchdog: windows still open";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->reject();
    const std::vector<CDialog*> open = CDialog::modalStack();
    for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->EndDialog(IDCANCEL);
  });
  watchdog.start(60000);

  CTrackDlg dlg;
  backend_.whenShown(IDD_MAIN, [&](CDialog& d) {
    EXPECT_TRUE(fs::is_directory("SEQUENCES"));
    chooseFolder(d, track::kChangeCommentsFolder, comments);
    chooseFolder(d, track::kChangeMusicFolder, music);
    EXPECT_EQ(d.GetDlgItemText(track::kCommentsFolderEdit), comments);
    EXPECT_EQ(d.GetDlgItemText(track::kMusicFolderEdit), music);

    // Two comments: a clip with 6 s in all, then 3 s of silence.
    backend_.whenShown(IDD_COMMENT_PICK, [&](CDialog& pick) {
      chooseItem(pick, 1024, "bienvenue");
      type(pick, 1025, "60");
      click(pick, 1);
    });
    click(d, track::kAddComment);
    backend_.whenShown(IDD_COMMENT_PICK, [&](CDialog& pick) {
      type(pick, 1025, "30");
      click(pick, 1027);
    });
    click(d, track::kAddComment);
    // Two music pieces, 5 s and 10 s.
    for (const char* piece : {"ouverture", "final"}) {
      backend_.whenShown(IDD_MUSIC_PICK, [&, piece](CDialog& pick) {
        chooseItem(pick, 1024, piece);
        click(pick, 1);
      });
      click(d, track::kAddMusic);
    }
    const ListBox* commentList = d.GetListBox(track::kCommentList);
    const ListBox* musicList = d.GetListBox(track::kMusicList);
    seen = commentList->items();
    seen.insert(seen.end(), musicList->items().begin(), musicList->items().end());

    type(d, track::kOutputNameEdit, "bande");
    click(d, track::kBuild);
    EXPECT_TRUE(fs::exists(comments + "bande.wav"));

    click(d, track::kPlaySoundtrack);
    ASSERT_EQ(sound_.played.size(), 1u);
    const uint32_t fullData = getU32(sound_.played[0].data() + 40);
    // Nine seconds of 16-bit mono, and the few samples the last IMA ADPCM
    // block decodes beyond them.
    EXPECT_GE(fullData, 2u * 9 * 22050);
    EXPECT_LT(fullData, 2u * 9 * 22050 + 16);
    // The ticks of the window's timer draw the waveform, then move the line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return blackPixels(viewImage(d)) > 1000; }, 10000))
        << "the waveform is drawn";
    const int first = lineColumn(viewImage(d));
    EXPECT_GE(first, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lineColumn(viewImage(d)) > first + 10; }, 10000))
        << "the line moves";

    // A click in the middle of the view plays the rest from there.
    auto* view = widget<qt::SurfaceView>(d, track::kWaveView);
    ASSERT_TRUE(view);
    const QPoint middle(view->width() / 2, view->height() / 2);
    QTest::mouseClick(view, Qt::LeftButton, {}, middle);
    ASSERT_EQ(sound_.played.size(), 2u);
    const uint32_t tailData = getU32(sound_.played[1].data() + 40);
    EXPECT_NEAR(static_cast<double>(tailData), fullData / 2.0, fullData * 0.01);
    EXPECT_EQ(lineColumn(viewImage(d)), middle.x());

    click(d, track::kStopPlayback);
    EXPECT_FALSE(sound_.playing);
    EXPECT_EQ(lineColumn(viewImage(d)), -1) << "the line is erased";
    click(d, track::kExit);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(seen, (std::vector<std::string>{"bienvenue(60)", "MUET(30)", "ouverture(100)",
                                            "final(100)"}));
  EXPECT_FALSE(sound_.playing);
  EXPECT_TRUE(fs::exists("PARAMS"));
}

}  // namespace
}  // namespace kestrova
