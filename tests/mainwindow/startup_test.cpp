// The main window's start-up, its closing and the about box.
#include <filesystem>

#include "mainwindow/main_window_fixture.h"
#include "mainwindow/about_box.h"
#include "mainwindow/track_app.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using namespace track;
using testing::MainWindowTest;

using StartupTest = MainWindowTest;

// Drives the main dialog through the headless platform as a user would. Each test prepares files
// in a temporary directory, opens the dialog, types, clicks or sends commands, then compares the
// controls with the members in state(). Files have to be in place before the dialog opens, since
// the params and the saved sequence names are read at that moment. Text typed into a control
// reaches the members only when SORTIE runs the data exchange; Escape and the close box skip it.
// The last test starts from the application object, with a script standing in for the user.
TEST_F(StartupTest, FirstStartInAnEmptyDirectory) {
  // remove() deletes an empty directory but throws on one with contents, so both calls must come
  // before anything is written there.
  std::filesystem::remove(dir.file("comments"));
  std::filesystem::remove(dir.file("music"));
  open();
  EXPECT_EQ(dlg.GetWindowText(), "Kestrova");
  EXPECT_EQ(dlg.GetDlgItemText(kCommentsFolderEdit), "/");
  EXPECT_EQ(dlg.GetDlgItemText(kMusicFolderEdit), "/");
  // The thumb position and the level member are checked separately because they are two values
  // that can differ, as they do for a level of 150 in the next test.
  EXPECT_EQ(dlg.GetScrollBar(kCommentLevelBar)->GetScrollPos(), 80);
  EXPECT_EQ(dlg.GetScrollBar(kMusicLevelBar)->GetScrollPos(), 40);
  EXPECT_EQ(dlg.state().commentLevel, 80);
  EXPECT_EQ(dlg.state().musicLevel, 40);
  EXPECT_EQ(dlg.GetDlgItemText(kSlopeEdit), "5");
  EXPECT_EQ(dlg.GetDlgItemText(kOutputNameEdit), "");
  EXPECT_EQ(dlg.GetDlgItemText(kSequenceCombo), "");
  EXPECT_EQ(dlg.GetComboBox(kSequenceCombo)->GetCount(), 0);
  EXPECT_EQ(comments().GetCount(), 0);
  EXPECT_EQ(music().GetCount(), 0);
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "0s");
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "0s");
  EXPECT_FALSE(dlg.GetProgressBar(kProgress)->IsWindowVisible());
  // Opening creates the sequence folder when it is absent but writes no params file.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("SEQUENCES")));
  EXPECT_FALSE(paramsExist());

  // Both bars span 0 to 100 with both arrows enabled; timer 1 ticks every
  // 100 ms; the window has the application icon.
  for (int id : {kCommentLevelBar, kMusicLevelBar}) {
    ScrollBar* bar = dlg.GetScrollBar(id);
    EXPECT_EQ(bar->minPos(), 0);
    EXPECT_EQ(bar->maxPos(), 100);
    EXPECT_TRUE(bar->leftArrowEnabled());
    EXPECT_TRUE(bar->rightArrowEnabled());
  }
  EXPECT_TRUE(hp.timerRunning(dlg, 1));
  EXPECT_EQ(dlg.timers().at(1), 100u);
  EXPECT_EQ(dlg.GetIcon(true), kApplicationIconId);
  EXPECT_EQ(dlg.GetIcon(false), kApplicationIconId);
  // The exit button has the focus at first, so Enter pressed straight after opening would press
  // it.
  EXPECT_EQ(dlg.GetFocusId(), kExit);
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(StartupTest, ReadsParamsAndListsTheSavedSequencesInNameOrder) {
  // The arguments are the comment level, the music level and the slope. 0 is the lower end of the
  // bar and 150 lies past its upper end of 100.
  writeParams(0, 150, 12);
  std::filesystem::create_directory(dir.file("SEQUENCES"));
  // The names mix upper and lower case, one-digit and two-digit numbers and a foreign extension,
  // so that each listing rule is exercised.
  for (const char* name : {"piste10.seq", "Piste2.SEQ", "piste1.seq", "intro.seq", "notes.txt"}) {
    dir.write(std::string("SEQUENCES/") + name, "/\n");
  }
  open();
  EXPECT_EQ(dlg.GetDlgItemText(kCommentsFolderEdit), commentsFolder());
  EXPECT_EQ(dlg.GetDlgItemText(kMusicFolderEdit), musicFolder());
  EXPECT_EQ(dlg.GetDlgItemText(kSlopeEdit), "12");
  // A bar that starts at 0 keeps its left arrow disabled; a level outside
  // the range is held by the member while the thumb shows the nearest end.
  EXPECT_FALSE(dlg.GetScrollBar(kCommentLevelBar)->leftArrowEnabled());
  EXPECT_TRUE(dlg.GetScrollBar(kCommentLevelBar)->rightArrowEnabled());
  EXPECT_EQ(dlg.state().musicLevel, 150);
  EXPECT_EQ(dlg.GetScrollBar(kMusicLevelBar)->GetScrollPos(), 100);
  EXPECT_TRUE(dlg.GetScrollBar(kMusicLevelBar)->leftArrowEnabled());
  // Runs of digits compare as numbers and case is ignored, so Piste2 comes before piste10; a plain
  // character comparison would put piste10 first. The extension is matched in either case and
  // dropped, and notes.txt is left out.
  EXPECT_EQ(dlg.GetComboBox(kSequenceCombo)->items(),
            (std::vector<std::string>{"intro", "piste1", "Piste2", "piste10"}));
  // Filling the list selects nothing, so the name field stays empty until the user chooses.
  EXPECT_EQ(dlg.GetComboBox(kSequenceCombo)->GetCurSel(), kNone);
  EXPECT_EQ(dlg.GetDlgItemText(kSequenceCombo), "");
}

TEST_F(StartupTest, SystemMenuOffersTheAboutBox) {
  open();
  Menu* menu = dlg.GetSystemMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_TRUE(menu->items()[0].separator);
  // Windows uses the low four bits of a system command itself, so an added entry needs an id with
  // those bits clear; 16 is the smallest one above zero.
  EXPECT_EQ(menu->items()[1].id, 16u);
  EXPECT_EQ(menu->items()[1].text, "&A propos de Kestrova...");

  bool shown = false;
  // The script is registered first because the about box is modal: sysCommand returns only after
  // the script has closed the box.
  hp.onDialog<CAboutBox>(IDD_ABOUTBOX, [&](CAboutBox& about) {
    shown = true;
    EXPECT_EQ(about.GetWindowText(), "A propos de Kestrova");
    EXPECT_EQ(about.owner(), &dlg);
    hp.click(IDOK);
  });
  ASSERT_TRUE(hp.sysCommand(16));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(dlg.isOpen());
  // The low four bits of a system command do not count.
  hp.onDialog<CAboutBox>(IDD_ABOUTBOX, [&](CAboutBox&) { hp.pressEnter(); });
  // 16 | 3 is 19, and clearing the low four bits gives 16 again.
  ASSERT_TRUE(hp.sysCommand(16 | 3));
  // The second script sets no flag, so an empty queue is the proof that it ran.
  EXPECT_EQ(hp.pendingScripts(IDD_ABOUTBOX), 0);
  EXPECT_TRUE(hp.errors().empty());

  // Other system commands behave as usual: closing closes.
  ASSERT_TRUE(hp.sysCommand(SC_CLOSE));
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_EQ(dlg.modalResult(), IDCANCEL);
}

TEST_F(StartupTest, SortieWithAnInvalidSlopeKeepsTheWindowOpenAndTheFormerSlope) {
  // A slope of 7, not the default 5, shows that the value kept after the refusal is the one read
  // from params.
  writeParams(80, 40, 7);
  open();
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "abc"));
  ASSERT_TRUE(hp.typeText(kOutputNameEdit, "bande"));
  ASSERT_TRUE(hp.click(kExit));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(hp.messageBoxes()[0].text, "Tapez un nombre entier.");
  EXPECT_EQ(hp.messageBoxes()[0].caption, "Kestrova");
  EXPECT_TRUE(dlg.isOpen());
  EXPECT_EQ(dlg.state().slope, 7);
  EXPECT_EQ(dlg.state().outputName, "");  // read after the slope: skipped
  EXPECT_EQ(dlg.GetFocusId(), kSlopeEdit);

  // Enter presses the focused button or, from an edit, SORTIE.
  ASSERT_TRUE(hp.typeText(kSlopeEdit, " 9 "));
  ASSERT_TRUE(hp.pressEnter());
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_EQ(dlg.modalResult(), IDOK);
  EXPECT_EQ(dlg.state().slope, 9);
  EXPECT_EQ(dlg.state().outputName, "bande");
  // Closing writes nothing.
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 7");
}

TEST_F(StartupTest, EscapeAndTheCloseBoxCancelWithoutReadingTheControls) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    testing::RecordingTrackDlg d(hp);
    ASSERT_TRUE(hp.open(d));
    // Reading this text would raise a message box, so the empty message list after the loop shows
    // that neither way of closing ran the exchange.
    ASSERT_TRUE(hp.typeText(kSlopeEdit, "abc"));
    ASSERT_TRUE(escape ? hp.pressEscape() : hp.closeBox());
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.modalResult(), IDCANCEL);
    EXPECT_EQ(d.state().slope, 5);
  }
  EXPECT_TRUE(hp.messageBoxes().empty());
  EXPECT_FALSE(paramsExist());
}

TEST_F(StartupTest, TheAppRunsTheMainWindowModallyAndEndsWithIt) {
  hp.onDialog(IDD_MAIN, [&](CDialog& main) {
    EXPECT_EQ(main.GetDlgItemText(kSlopeEdit), "5");
    hp.click(kExit);
  });
  CTrackApp app;
  // InitInstance returns false for a dialog-based application so that the framework ends the
  // program instead of starting a message loop.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  ASSERT_EQ(hp.dialogs().size(), 1u);
  EXPECT_EQ(hp.dialogs()[0].templateId, IDD_MAIN);
  EXPECT_TRUE(hp.dialogs()[0].closed);
  EXPECT_EQ(hp.dialogs()[0].result, IDOK);
  EXPECT_TRUE(hp.errors().empty());
}

}  // namespace
}  // namespace kestrova
