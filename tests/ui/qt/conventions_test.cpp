// The window's conventions, offscreen: the keys of the lists, undo and
// redo by their shortcuts, drags within a list and files dropped onto it,
// the picker's focus, search and double click, and what a running build
// disables.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "project/temp_dir.h"
#include "support/clip_fixtures.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/entry_list_model.h"
#include "ui/qt/main_window.h"

namespace kestrova {
namespace {

using testing::writeClipOfDuration;

// Runs `act` on the next modal window within a second.
void onNextModal(std::function<void(QWidget*)> act) {
  // A dialog opened by a click or a key runs its own event loop and blocks the caller, so the
  // answer must be armed beforehand and come from a timer. Owned by qApp, the timer outlives this
  // call.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
    QWidget* modal = QApplication::activeModalWidget();
    // Only ticks without a modal window are counted: at 10 ms apiece, the 101st gives up, and
    // `act` is then never called.
    if (!modal && ++*ticks <= 100) return;
    // Stopped before `act` runs, since `act` may process events itself and a further tick would
    // call it a second time.
    timer->stop();
    timer->deleteLater();
    if (modal) act(modal);
  });
  timer->start();
}

// Works in a temporary folder with three comment clips and a saved sequence that lists them; the
// music folder stays empty.
class ConventionsTest : public ::testing::Test {
 protected:
  // `cwd` is initialised from `dir`, so `dir` has to stay declared before it.
  ConventionsTest() : cwd(dir.path()) {
    std::filesystem::create_directory(dir.file("comments"));
    std::filesystem::create_directory(dir.file("music"));
    dir.write("PARAMS", dir.prefix() + "comments/\n" + dir.prefix() + "music/\n80 40 5");
    // 20000 makes a clip of 2 s, the 20 tenths written in entries such as a(20).
    for (const char* name : {"a", "b", "c"}) writeClipOfDuration(dir.prefix() + "comments/", name, 20000);
    std::filesystem::create_directory(dir.file("SEQUENCES"));
    // The slash ends the comments; nothing follows it, so the recalled music list is empty.
    dir.write("SEQUENCES/s.seq", "a(20)\nb(20)\nc(20)\n/\n");
  }
  std::vector<std::string> comments(MainWindow& w) const { return w.controller().entries(ListKind::Comments).entries; }
  // Key events and shortcuts depend on the active window, so this waits for activation. A failed
  // assertion here leaves this helper, not the test that called it.
  static void showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  void recall(MainWindow& w) {
    w.field(Field::SequenceName)->setText(QStringLiteral("s"));
    w.button(QStringLiteral("Rappeler la séquence"))->click();
    ASSERT_EQ(comments(w).size(), 3u);
  }
  testing::TempDir dir;
  testing::CurrentDirectory cwd;
};

TEST_F(ConventionsTest, ListKeysAndUndoShortcuts) {
  MainWindow w;
  showActive(w);
  recall(w);
  QListView* list = w.list(ListKind::Comments);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0));
  QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(comments(w), (std::vector<std::string>{"b(20)", "a(20)", "c(20)"}));
  EXPECT_EQ(list->currentIndex().row(), 1) << "the moved entry stays selected";
  // Deletes the current entry: the move left the selection on a at row 1, so b and c remain.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(comments(w), (std::vector<std::string>{"b(20)", "c(20)"}));
  EXPECT_TRUE(w.undoAction()->isEnabled());
  EXPECT_EQ(w.undoAction()->text(), QStringLiteral("Défaire Détruire"));

  // The shortcuts are sent to the window, not to the list. The first undo brings a back at row 1,
  // the second reverses the move.
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(comments(w), (std::vector<std::string>{"b(20)", "a(20)", "c(20)"}));
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(comments(w), (std::vector<std::string>{"a(20)", "b(20)", "c(20)"}));
  // Both redo shortcuts are covered: Ctrl+Y repeats the move, then Ctrl+Shift+Z repeats the
  // deletion, which gives b, c again.
  QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(comments(w), (std::vector<std::string>{"b(20)", "c(20)"}));

  // Enter and a double click open the picker on the entry (Modifier);
  // Insert opens it to insert.
  int pickers = 0;
  for (int round = 0; round < 3; ++round) {
    onNextModal([&](QWidget* m) {
      auto* picker = dynamic_cast<ClipPickerDialog*>(m);
      ASSERT_NE(picker, nullptr);
      ++pickers;
      picker->abandonButton()->click();
    });
    // The picker of the previous round took the activation and the focus, so both are set again
    // before the next key.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QApplication::processEvents();
    if (round == 0) QTest::keyClick(list, Qt::Key_Return);
    if (round == 1) QTest::keyClick(list, Qt::Key_Insert);
    if (round == 2) emit list->doubleClicked(list->model()->index(0, 0));
  }
  // onNextModal gives up silently, so this count is what proves that a picker came up in all three
  // rounds.
  EXPECT_EQ(pickers, 3);
}

TEST_F(ConventionsTest, DragsMoveEntriesAndDroppedFilesAreAddedOrRefused) {
  MainWindow w;
  w.show();
  recall(w);
  auto* model = static_cast<EntryListModel*>(w.list(ListKind::Comments)->model());
  // An entry dragged from row 0 and dropped before row 3 (the end).
  std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0)}));
  // The row is an insertion point counted before the move: a leaves row 0, the others shift up,
  // and a ends at row 2.
  ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::CopyAction, 3, 0, {}));
  ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::CopyAction, 3, 0, {}));
  QApplication::processEvents();
  EXPECT_EQ(comments(w), (std::vector<std::string>{"b(20)", "c(20)", "a(20)"}));
  EXPECT_EQ(w.undoAction()->text(), QStringLiteral("Défaire Déplacer"));

  // A clip of the comments folder dropped from a file manager: one question.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.prefix() + "comments/a.wav"))});
  QString label;
  onNextModal([&](QWidget* m) {
    auto* input = qobject_cast<QInputDialog*>(m);
    ASSERT_NE(input, nullptr);
    label = input->labelText();
    // 25 differs from the clip's own 20 tenths, so the a(25) found below must come from this
    // answer. It stands first because the drop is at row 0.
    input->setTextValue(QStringLiteral("25"));
    input->accept();
  });
  ASSERT_TRUE(model->dropMimeData(&files, Qt::CopyAction, 0, 0, {}));
  QApplication::processEvents();
  // Leaves time for several 10 ms polls of onNextModal, in case the question is still to be
  // answered.
  QTest::qWait(50);
  EXPECT_EQ(label, QStringLiteral("Durée totale du son (dixièmes de seconde):"));
  EXPECT_EQ(comments(w).front(), "a(25)");

  // From elsewhere: refused with its name.
  QMimeData outside;
  outside.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.prefix() + "PARAMS"))});
  onNextModal([](QWidget* m) { m->close(); });
  // Row -1 is Qt's way of saying that the drop fell on no particular row. The drop itself is
  // accepted; the refusal shows in the status line.
  ASSERT_TRUE(model->dropMimeData(&outside, Qt::CopyAction, -1, 0, {}));
  QApplication::processEvents();
  QTest::qWait(50);
  EXPECT_EQ(w.statusLine()->text(),
            QString::fromStdString("Le fichier " + dir.prefix() + "PARAMS n'est pas dans le dossier " + dir.prefix() +
                                   "comments/"));
  // The three recalled entries and a(25); the refused file added nothing.
  EXPECT_EQ(comments(w).size(), 4u);
}

TEST_F(ConventionsTest, ThePickerStartsInItsListSearchesAndValidatesOnDoubleClick) {
  MainWindow w;
  showActive(w);
  bool checked = false;
  onNextModal([&](QWidget* m) {
    auto* picker = dynamic_cast<ClipPickerDialog*>(m);
    if (!picker) {
      // FAIL only leaves this lambda, so the dialog is closed first; otherwise the click that
      // opened it would not return.
      m->close();
      FAIL() << "no picker";
    }
    // The dialog's own focus (whether the offscreen platform has activated
    // it yet or not).
    EXPECT_EQ(picker->focusWidget(), picker->clipList());
    // The capital letter checks that the search ignores case, as the clip is named b.
    picker->searchField()->setText(QStringLiteral("B"));
    if (picker->clipList()->model()->rowCount() != 1) {
      picker->abandonButton()->click();
      FAIL() << "the search let " << picker->clipList()->model()->rowCount() << " clips through";
    }
    EXPECT_EQ(picker->clipList()->model()->index(0, 0).data().toString(), QStringLiteral("b"));
    EXPECT_EQ(picker->clipList()->model()->columnCount(), 3);
    checked = true;
    emit picker->clipList()->doubleClicked(picker->clipList()->model()->index(0, 0));
    // Validating hides the dialog. If it is still visible it is abandoned, so that the test fails
    // instead of hanging.
    if (picker->isVisible()) {
      picker->abandonButton()->click();
      ADD_FAILURE() << "a double click did not validate";
    }
  });
  w.button(QStringLiteral("Ajouter (commentaires)"))->click();
  EXPECT_TRUE(checked);
  // No sequence was recalled, so the list held nothing before; the entry takes the clip's full 2
  // s.
  EXPECT_EQ(comments(w), std::vector<std::string>{"b(20)"});
}

TEST_F(ConventionsTest, ARunningBuildDisablesTheEditsAndShowsAnnuler) {
  MainWindow w;
  w.show();
  recall(w);
  EXPECT_FALSE(w.cancelButton()->isVisible());
  // Sets the state directly without starting a build, so the checks do not depend on timing.
  w.setBuildRunning(true);
  for (QWidget* disabled :
       {static_cast<QWidget*>(w.list(ListKind::Comments)), static_cast<QWidget*>(w.list(ListKind::Music)),
        static_cast<QWidget*>(w.button(QStringLiteral("Détruire (commentaires)"))),
        static_cast<QWidget*>(w.button(QStringLiteral("Fabriquer la bande sonore"))),
        static_cast<QWidget*>(w.field(Field::Slope)), static_cast<QWidget*>(w.field(Field::OutputName)),
        static_cast<QWidget*>(w.field(Field::CommentsFolder))})
    EXPECT_FALSE(disabled->isEnabled()) << disabled->accessibleName().toStdString();
  // The recall left something to undo, as the check after the build shows, so it is the running
  // build that disables the action here.
  EXPECT_FALSE(w.undoAction()->isEnabled());
  EXPECT_TRUE(w.cancelButton()->isVisible());
  EXPECT_TRUE(w.button(QStringLiteral("Arrêter l'exécution"))->isEnabled()) << "playback stays";
  w.setBuildRunning(false);
  EXPECT_TRUE(w.list(ListKind::Comments)->isEnabled());
  EXPECT_TRUE(w.undoAction()->isEnabled());
  EXPECT_FALSE(w.cancelButton()->isVisible());
}

}  // namespace
}  // namespace kestrova
