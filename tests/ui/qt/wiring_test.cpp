// The Qt views, offscreen: each control reaches its controller, typed
// accents arrive whole, the keyboard (Enter, Escape, Tab, the level bars),
// the modal questions, accessible names and resizing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <memory>

#include "project/temp_dir.h"
#include "resources/strings.h"
#include "support/clip_fixtures.h"
#include "support/wav_bytes.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/delivery_settings_dialog.h"
#include "ui/qt/level_bar.h"
#include "ui/qt/main_window.h"
#include "ui/qt/preview_dialog.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/waveform_widget.h"

namespace kestrova {
namespace {

using testing::writeClipOfDuration;

// Runs `act` on the next modal window to appear (a message box, a picker)
// within a second.
QPointer<QTimer> onNextModal(std::function<void(QWidget*)> act) {
  // Arm this before the action that opens the modal: that action blocks in the modal's own event
  // loop, and the timer fires inside that loop. The application owns the timer, which deletes
  // itself when done, so the returned QPointer turns null once the watch is over.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // The count is shared because the lambda outlives this function and keeps its own copy of the
  // pointer.
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
    // At 10 ms a tick, the first hundred ticks look for a modal and the next one gives up, about a
    // second in all. Giving up is silent and `act` never runs, so a test has to check something
    // that `act` sets.
    if (++*ticks > 100) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // The timer stops before `act` runs, since `act` may spin the event loop and a further tick
      // would call it again. Deletion is deferred because this code, and `act` with it, belongs to
      // the connection of that same timer.
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
  return timer;
}

// Answers the next message box by the button whose text is `text`, and
// keeps its text.
void answerBox(const QString& text, QString* shown = nullptr) {
  // `shown` is written when the box appears, after this function has returned, so the string it
  // points to must live until the box has been answered. An ASSERT in the lambda leaves only the
  // lambda, not the test.
  onNextModal([text, shown](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    if (shown) *shown = box->text();
    for (QAbstractButton* b : box->buttons()) {
      // Qt marks a button's keyboard shortcut with an ampersand, so "&Annuler" has to match
      // "Annuler". The text is a copy, so the button keeps its own.
      if (b->text().remove('&') == text) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
  });
}

// Gives each test a project folder of its own as the current directory: a PARAMS file, a comments
// folder with the one clip "a" and an empty music folder.
class WiringTest : public ::testing::Test {
 protected:
  // `cwd` is built from `dir`, so `dir` must stay declared first. Destruction then runs the other
  // way round, and `cwd` goes before the folder it was given.
  WiringTest() : cwd(dir.path()) {
    std::filesystem::create_directory(dir.file("comments"));
    std::filesystem::create_directory(dir.file("music"));
    // The 40 is the music level from which the level bar test counts. This has to be on disk
    // before a test builds its MainWindow.
    dir.write("PARAMS", dir.prefix() + "comments/\n" + dir.prefix() + "music/\n80 40 5");
    // A length of 20000 is totalled as "2s" in the window, so 10000 make one second.
    writeClipOfDuration(dir.prefix() + "comments/", "a", 20000);
  }
  // Focus and key checks need an active window, not merely a visible one. A failed wait is
  // recorded but ends only this helper, and the calling test goes on.
  static void showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  testing::TempDir dir;
  testing::CurrentDirectory cwd;
};

TEST_F(WiringTest, ButtonsReachTheControllerAndTheIntegerMessageIsShownOnce) {
  MainWindow w;
  showActive(w);
  w.field(Field::SequenceName)->setText(QStringLiteral("essai"));
  w.button(QStringLiteral("Sauver la séquence dans:"))->click();
  // The sequence is saved under the current directory, which the fixture has set to the temporary
  // folder.
  EXPECT_TRUE(std::filesystem::exists(dir.file("SEQUENCES/essai.seq")));
  EXPECT_EQ(w.statusLine()->text(), QStringLiteral("Séquence essai sauvée"));
  EXPECT_EQ(w.sequenceCombo()->count(), 1);

  int boxes = 0;
  QString text;
  QPointer<QTimer> second;
  // The second watch starts only after OK has dismissed the first box, so it cannot count that box
  // twice. It closes whatever it finds, so an unexpected second box would fail the count rather
  // than block the test.
  onNextModal([&](QWidget* m) {
    ++boxes;
    text = qobject_cast<QMessageBox*>(m)->text();
    qobject_cast<QMessageBox*>(m)->button(QMessageBox::Ok)->click();
    second = onNextModal([&](QWidget* again) {  // a second box would be counted
      ++boxes;
      again->close();
    });
  });
  w.field(Field::Slope)->setText(QStringLiteral("abc"));
  w.button(QStringLiteral("Fabriquer la bande sonore"))->click();
  // Leaves the second watch about five ticks in which to see another box.
  QTest::qWait(50);
  // The second watch would otherwise poll for up to a second, holding references to this test's
  // locals and ready to close a box of the next test. If it has already ended, the pointer is null
  // and the delete does nothing.
  delete second;
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, QStringLiteral("Tapez un nombre entier."));
  // The refused field gets the focus with its text selected, so the next typing replaces "abc".
  EXPECT_EQ(w.focusWidget(), w.field(Field::Slope));
  EXPECT_EQ(w.field(Field::Slope)->selectedText(), QStringLiteral("abc"));
}

TEST_F(WiringTest, AccentedTypingArrivesWholeInTheController) {
  MainWindow w;
  w.show();
  QLineEdit* out = w.field(Field::OutputName);
  out->setFocus();
  for (const QString& c : {QStringLiteral("é"), QStringLiteral("t"), QStringLiteral("à")}) {
    // These letters are sent as text with no key code. The expected value is three characters but
    // five bytes in UTF-8, so a conversion that cut or recoded the accents would show.
    QTest::sendKeyEvent(QTest::KeyAction::Click, out, Qt::Key_unknown, c, Qt::NoModifier);
  }
  EXPECT_EQ(w.fieldText(Field::OutputName), "étà");
}

TEST_F(WiringTest, EnterNeverClosesEscapeAsksWhenTheListsChanged) {
  MainWindow w;
  showActive(w);
  QLineEdit* slope = w.field(Field::Slope);
  slope->setFocus();
  // In a dialog, Return could press a default button. Here the window must stay open and the focus
  // must stay in the field.
  QTest::keyClick(slope, Qt::Key_Return);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), slope);

  // A comment added through the picker: the lists have changed.
  onNextModal([](QWidget* m) {
    // The test selects no row: validating the freshly opened picker is enough to add the clip.
    auto* picker = dynamic_cast<ClipPickerDialog*>(m);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->clipList()->model()->rowCount(), 1);
    picker->validateButton()->click();
  });
  w.button(QStringLiteral("Ajouter (commentaires)"))->click();
  ASSERT_EQ(w.list(ListKind::Comments)->model()->rowCount(), 1);
  EXPECT_EQ(w.list(ListKind::Comments)->model()->index(0, 0).data().toString(), QStringLiteral("a(20)"));
  EXPECT_EQ(w.totalLabel(ListKind::Comments)->text(), QStringLiteral("2s"));

  QString asked;
  // The answer is armed before the key press, because Escape opens the question and returns only
  // once it is answered.
  answerBox(QStringLiteral("Annuler"), &asked);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(asked,
            QStringLiteral("Les listes ont changé depuis la dernière sauvegarde. Les sauver avant de quitter ?"));
  // Cancelling left the lists unsaved, so leaving by the button asks again, and this time the
  // window closes.
  answerBox(QStringLiteral("Quitter sans sauver"));
  w.button(QStringLiteral("SORTIE"))->click();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(WiringTest, FromTwoClipsToABuiltSoundtrackThroughTheWidgets) {
  writeClipOfDuration(dir.prefix() + "music/", "theme", 40000);
  MainWindow w;
  showActive(w);
  // Each click returns only when its picker has closed, so the two rounds never have two pickers
  // or two watches at once.
  for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
    onNextModal([](QWidget* m) {
      auto* picker = dynamic_cast<ClipPickerDialog*>(m);
      ASSERT_NE(picker, nullptr);
      QTest::keyClick(picker->validateButton(), Qt::Key_Return);  // the default button
    });
    w.button(kind == ListKind::Comments ? QStringLiteral("Ajouter (commentaires)")
                                        : QStringLiteral("Ajouter (musiques)"))
        ->click();
  }
  EXPECT_EQ(w.list(ListKind::Music)->model()->index(0, 0).data().toString(), QStringLiteral("theme(100)"));
  EXPECT_EQ(w.totalLabel(ListKind::Music)->text(), QStringLiteral("4s"));
  // Long entries are cut in the middle on screen; the whole text is the tooltip.
  EXPECT_EQ(w.list(ListKind::Music)->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(w.list(ListKind::Music)->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
            QStringLiteral("theme(100)"));
  w.field(Field::OutputName)->setText(QStringLiteral("bande"));
  w.button(QStringLiteral("Fabriquer la bande sonore"))->click();
  // The build runs beside the window; its end comes through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.controller().building(); }, 10000));
  // Silent clips: the loudness measured as the build coded it is minus infinity.
  EXPECT_EQ(w.statusLine()->text().toStdString(), "Bande sonore bande.wav fabriquée : 2,0 s, −∞ LUFS, crête −∞ dBTP");
  // The file lands in the comments folder under the name typed, with .wav added. Its 2,0 s match
  // the comment's length, not the 4 s of the music.
  EXPECT_TRUE(std::filesystem::exists(dir.file("comments/bande.wav")));
  EXPECT_FALSE(w.progressBar()->isVisible());
  EXPECT_TRUE(w.button(QStringLiteral("Fabriquer la bande sonore"))->isEnabled());
}

TEST_F(WiringTest, F1OpensTheAboutBoxOverTheWindow) {
  MainWindow w;
  showActive(w);
  QString title;
  QString version;
  onNextModal([&](QWidget* m) {
    title = m->windowTitle();
    // The last label with any text wins, so the version line must come after any other text label
    // in the box.
    for (QLabel* l : m->findChildren<QLabel*>())
      if (!l->text().isEmpty()) version = l->text();
    m->close();
  });
  QTest::keyClick(&w, Qt::Key_F1);
  EXPECT_EQ(title, QStringLiteral("A propos de Kestrova"));
  EXPECT_TRUE(version.startsWith(QStringLiteral("Kestrova version ")));
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WiringTest, LevelBarKeysGoTheWayTheirArrowsPointAndShowThePercent) {
  MainWindow w;
  w.show();
  LevelBar* bar = w.levelBar(Level::Music);
  bar->setFocus();
  // Starting from 40: Left gives 39, Page Down adds ten for 49, Page Up takes them off for 39, and
  // Right returns to 40. Page Down raising the value is intended.
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(w.controller().state().musicLevel, 39);
  QTest::keyClick(bar, Qt::Key_PageDown);
  EXPECT_EQ(w.controller().state().musicLevel, 49);
  QTest::keyClick(bar, Qt::Key_PageUp);
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(w.controller().state().musicLevel, 40);
  EXPECT_EQ(bar->value(), 40);
  EXPECT_EQ(w.levelText(Level::Music)->text(), QStringLiteral("40 %"));
  // Moving a level changes the controller's state only; the PARAMS file stays as the fixture wrote
  // it.
  EXPECT_EQ(dir.read("PARAMS"), dir.prefix() + "comments/\n" + dir.prefix() + "music/\n80 40 5");
}

TEST_F(WiringTest, TheChapterTitleFieldAndTheDeliveryTagsReachTheController) {
  MainWindow w;
  showActive(w);
  QLineEdit* title = w.field(Field::ChapterTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->isEnabled());  // no comment selected
  // Adding the comment also selects it, which enables the title field and offers the clip's name
  // as placeholder.
  onNextModal([](QWidget* m) { dynamic_cast<ClipPickerDialog*>(m)->validateButton()->click(); });
  w.button(QStringLiteral("Ajouter (commentaires)"))->click();
  EXPECT_TRUE(title->isEnabled());
  EXPECT_EQ(title->placeholderText(), QStringLiteral("a"));
  title->setFocus();
  QTest::keyClicks(title, QStringLiteral("Ouverture"));
  // Return commits the title as one undoable step, which the undo action then names.
  QTest::keyClick(title, Qt::Key_Return);
  EXPECT_EQ(w.controller().chapterTitles(), std::vector<std::string>{"Ouverture"});
  EXPECT_EQ(w.undoAction()->text().toStdString(), formatString(IDS_UNDO, loadString(IDS_CHAPTER_TITLE)));

  // The dialog's tag fields and the cover's button, named as labelled.
  onNextModal([](QWidget* m) {
    auto* dialog = dynamic_cast<DeliverySettingsDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textField(DeliveryText::Artist)->accessibleName(), QStringLiteral("Artiste"));
    EXPECT_FALSE(dialog->textField(DeliveryText::RoomToneHead)->isEnabled());  // Origine
    EXPECT_NE(dialog->coverButton(), nullptr);
    EXPECT_EQ(dialog->splitChaptersBox()->accessibleName().toStdString(), loadString(IDS_DELIVERY_SPLIT));
    EXPECT_FALSE(dialog->splitChaptersBox()->isEnabled());  // Origine is one file
    dialog->textField(DeliveryText::Artist)->setText(QStringLiteral("Les Ondes"));
    // Relies on OK being first in the button box. The artist is read back from the controller only
    // after this click.
    dialog->findChild<QDialogButtonBox*>()->buttons().first()->click();  // OK
  });
  w.button(qstr(loadString(IDS_DELIVERY_CHANGE)))->click();
  EXPECT_EQ(w.controller().delivery().tags.artist, "Les Ondes");
}

TEST_F(WiringTest, EveryControlIsNamedAndReachedByTabTopToBottom) {
  MainWindow w;
  w.show();
  QWidget* first = w.button(QStringLiteral("Sauver la séquence dans:"));
  first->setFocus();
  std::vector<QWidget*> chain;
  // The focus chain is a ring, so the walk stops after one lap, when the next widget is the first
  // again. The limit of 100 collected widgets is a second stop.
  for (QWidget* at = first; at && chain.size() < 100; at = at->nextInFocusChain()) {
    // Keeps only the widgets where Tab would stop: shown, enabled, accepting Tab focus and not the
    // window itself.
    if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus) && at->isWindow() == false)
      chain.push_back(at);
    if (at->nextInFocusChain() == first) break;
  }
  // A widget missing from the chain gets the chain's size as its position. It therefore fails on
  // the left of a "less than" but would pass on the right.
  auto position = [&](QWidget* target) { return std::find(chain.begin(), chain.end(), target) - chain.begin(); };
  for (QWidget* c : chain) {
    QWidget* named = c;
    // In an editable combo box the inner line edit takes the focus, while the accessible name is
    // on the combo around it.
    if (auto* combo = qobject_cast<QComboBox*>(c->parentWidget())) named = combo;
    EXPECT_FALSE(named->accessibleName().isEmpty()) << c->metaObject()->className();
  }
  // Top to bottom, left to right.
  EXPECT_LT(position(w.button(QStringLiteral("SORTIE"))), position(w.field(Field::CommentsFolder)));
  EXPECT_LT(position(w.field(Field::CommentsFolder)), position(w.field(Field::MusicFolder)));
  EXPECT_LT(position(w.list(ListKind::Comments)), position(w.list(ListKind::Music)));
  EXPECT_LT(position(w.levelBar(Level::Comment)), position(w.field(Field::Slope)));
  EXPECT_LT(position(w.field(Field::Slope)), position(w.levelBar(Level::Music)));
  EXPECT_LT(position(w.levelBar(Level::Music)), position(w.field(Field::OutputName)));
  // Closes the run of comparisons: the output name must itself be in the chain, or the check just
  // before would pass without it.
  EXPECT_LT(static_cast<std::size_t>(position(w.field(Field::OutputName))), chain.size());
}

TEST_F(WiringTest, TheListsAndTheWaveformTakeTheRoomOfALargerWindow) {
  MainWindow w;
  w.show();
  // It opens at its designed size and can be made as small as 640 x 480
  // (what does not fit then scrolls).
  EXPECT_EQ(w.minimumSize(), QSize(640, 480));
  EXPECT_GE(w.width(), 640);
  w.resize(640, 480);
  QApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(640, 480));
  EXPECT_GT(w.list(ListKind::Comments)->height(), 0);
  // The starting size is the larger of the designed size and the size hint in each direction, so
  // the growth below is measured from a window with room for its contents.
  w.resize(dialogUnitsToPixels(492, 430).expandedTo(w.sizeHint()));
  QApplication::processEvents();
  const QSize minimum = w.size();
  const QSize list = w.list(ListKind::Comments)->size();
  const QSize wave = w.waveformWidget()->size();
  w.resize(minimum.width() + 300, minimum.height() + 300);
  QApplication::processEvents();
  EXPECT_GT(w.list(ListKind::Comments)->width(), list.width());
  EXPECT_GT(w.list(ListKind::Comments)->height(), list.height());
  EXPECT_GT(w.waveformWidget()->width(), wave.width());
  EXPECT_GT(w.waveformWidget()->height(), wave.height());
  // A request below the minimum is raised to it in both directions.
  w.resize(100, 100);
  EXPECT_EQ(w.size(), QSize(640, 480));
}

TEST_F(WiringTest, TheChooserOpensInTheNearestFolderThatExists) {
  EXPECT_EQ(existingFolderFor(dir.prefix() + "music/"), QString::fromStdString(dir.path() + "/music"));
  // Climbs past both absent levels to the nearest existing parent, and the result has no trailing
  // slash.
  EXPECT_EQ(existingFolderFor(dir.prefix() + "music/absent/deeper/"), QString::fromStdString(dir.path() + "/music"));
  // A relative folder is resolved against the current directory, here the fixture's temporary one.
  EXPECT_EQ(existingFolderFor("comments/"), QString::fromStdString(dir.path() + "/comments"));
  EXPECT_EQ(existingFolderFor(""), QStringLiteral("/"));
  // Every format read is shown in it, not only WAV files.
  const QString filter = chooserNameFilter(IDS_FILTER_MUSIC);
  EXPECT_TRUE(filter.startsWith(QStringLiteral("Dossier des musiques (*.WAV *.wav ")));
  // Both cases are listed because file name patterns can be case-sensitive.
  for (const char* p : {"*.mp3", "*.MP3", "*.flac", "*.m4a", "*.opus", "*.ogg", "*.aiff"})
    EXPECT_TRUE(filter.contains(QString::fromLatin1(p))) << p;
}

TEST_F(WiringTest, ThePreviewShowsItsClipAndItsButtonCloses) {
  bool shown = false;
  onNextModal([&](QWidget* m) {
    auto* preview = dynamic_cast<PreviewDialog*>(m);
    ASSERT_NE(preview, nullptr);
    shown = true;
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Jouer le son a"));
    EXPECT_TRUE(preview->stopButton()->isDefault());
    preview->stopButton()->click();
  });
  PreviewController controller(dir.prefix() + "comments/", "a");
  PreviewDialog::run(controller, nullptr);
  EXPECT_TRUE(shown);
  // A clip that cannot be loaded shows nothing.
  PreviewController absent(dir.prefix() + "comments/", "absent");
  // No watch is armed here, so the call has to return by itself without opening a window.
  PreviewDialog::run(absent, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(WaveformWidgetTest, PaintsTheColumnsOfItsWidthAndOnlyTheLineMoves) {
  std::vector<uint8_t> samples(22050);
  // A sawtooth from 20 to 219, one second of mono sound at 22050 Hz.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 200 + 20);
  const auto bytes = testsupport::wavBytes(1, 8, 22050, samples);
  WavImage image = WavImage::allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.data());
  // The widget fetches its image through this callback, so `image` is declared first and outlives
  // it.
  WaveformWidget w([&] { return &image; });
  w.resize(202, 52);
  w.show();
  w.showWaveform(image);
  const WaveColumns expected = computeWaveColumns(image, 202);
  ASSERT_EQ(w.columns().columns.size(), expected.columns.size());
  QImage before = w.grab().toImage();
  w.moveLine(50);
  QImage after = w.grab().toImage();
  int changed = 0;
  // Counts each differing pixel outside column 50. Zero means that moving the line left the rest
  // of the picture untouched.
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) changed += (before.pixel(x, y) != after.pixel(x, y)) && x != 50;
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(after.pixel(50, 0) & 0xFFFFFF, 0xFF0000u);  // red over the white ground
  w.resize(402, 52);
  // 402 pixels give 400 columns, two fewer than the width. The resize alone brings them, with no
  // new call to showWaveform.
  EXPECT_EQ(w.columns().columns.size(), 400u);  // new columns for the new width
}

}  // namespace
}  // namespace kestrova
