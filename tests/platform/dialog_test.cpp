// Dialogs on the headless backend: message routing, data exchange, modal
// nesting with scripts, message boxes, timers, keys and geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/headless_platform.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;

// A dialog on the main window's template that logs every handler it gets.
class LogDlg : public CDialog {
 public:
  LogDlg() : CDialog(IDD_MAIN) {}

  std::vector<std::string> log;
  std::string m_strFolder = "/sons/";
  std::string m_strMusic = "/musique/";
  std::string m_strSequence;
  // LogDlg starts with a valid slope, so the exchange at opening writes "5" into 1015 and a test
  // that never types there can still close with OK.
  int32_t m_nSlope = 5;
  std::string m_strOutput = "bande";
  // Runs inside the click handler, right after "build" is logged. A test can open nested dialogs
  // from here while the outer handler is still on the stack; an empty function is skipped.
  std::function<void(LogDlg&)> onBuild;

 protected:
  // The order of these lines is part of what the tests check. When 1015 does not hold an integer
  // the exchange stops there, so 1000, 1002 and 1022 have already been read into their members and
  // 1019 has not.
  void DoDataExchange(DataExchange& dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1000, m_strFolder);
    DDX_Text(dx, 1002, m_strMusic);
    DDX_CBString(dx, 1022, m_strSequence);
    DDX_Text(dx, 1015, m_nSlope);
    DDX_Text(dx, 1019, m_strOutput);
  }
  // The base runs first because it copies the members into the controls. Timer 1 then makes every
  // open LogDlg count for one tick in tickTimers(), a number several tests rely on.
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    log.push_back("init");
    SetTimer(1, 100);
    return true;
  }
  void OnBuildSoundtrack() {
    log.push_back("build");
    if (onBuild) onBuild(*this);
  }
  // Reads the selection back from the control instead of taking it from the message, so the log
  // also shows that the list had its new selection before the notification was sent.
  void OnSelChangeList() { log.push_back("selchange " + std::to_string(GetListBox(1004)->GetCurSel())); }
  void OnCloseUp() { log.push_back("closeup"); }
  // The third number logged is the control id of the bar: dragging 1013 to 37 gives "hscroll 5 37
  // 1013", where 5 is SB_THUMBTRACK.
  void OnHScroll(unsigned code, unsigned pos, int bar) {
    log.push_back("hscroll " + std::to_string(code) + " " + std::to_string(pos) + " " +
                  std::to_string(bar));
  }
  void OnTimer(unsigned id) { log.push_back("timer " + std::to_string(id)); }
  void OnLButtonDown(unsigned flags, Point p) {
    log.push_back("lbutton " + std::to_string(flags) + " " + std::to_string(p.x) + "," +
                  std::to_string(p.y));
  }
  void OnRButtonDown(unsigned flags, Point p) {
    log.push_back("rbutton " + std::to_string(flags) + " " + std::to_string(p.x) + "," +
                  std::to_string(p.y));
  }
  void OnPaint() {
    log.push_back("paint");
    CDialog::OnPaint();
  }
  void OnDestroy() {
    CDialog::OnDestroy();
    log.push_back("destroy");
  }
  // The call to the base must stay: SC_CLOSE closes the dialog only through that default handling,
  // which the frame test exercises.
  void OnSysCommand(unsigned id, long lParam) {
    log.push_back("syscommand " + std::to_string(id));
    CDialog::OnSysCommand(id, lParam);
  }
  DECLARE_MESSAGE_MAP()
};

// There are no entries for IDOK and IDCANCEL, so those commands fall through to the map of
// CDialog, which closes the dialog.
BEGIN_MESSAGE_MAP(LogDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_HSCROLL()
  ON_WM_SYSCOMMAND()
  ON_BN_CLICKED(1016, OnBuildSoundtrack)
  ON_LBN_SELCHANGE(1004, OnSelChangeList)
  ON_CBN_CLOSEUP(1022, OnCloseUp)
END_MESSAGE_MAP()

// A class of its own with nothing in its map: the base's map routes.
class LogDlgChild : public LogDlg {
  DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched next. A click on 1016 finds nothing
// here and is handled by LogDlg; a click on 1 goes one step further, to CDialog.
BEGIN_MESSAGE_MAP(LogDlgChild, LogDlg)
END_MESSAGE_MAP()

// A picker on template 130 with the two integer fields of the music picker.
class PickDlg : public CDialog {
 public:
  PickDlg() : CDialog(IDD_MUSIC_PICK) {}
  int32_t m_nSeconds = 0;
  int32_t m_nAmplification = 100;
  bool m_bAccepted = false;
  // When set, the dialog ends itself with IDOK while it is still initialising, so DoModal returns
  // without the window having been shown.
  bool endAtInit = false;
  int previewResult = 0;

  // The base call reads the fields back into the members and closes the dialog. That is how 150
  // typed over 70 is in m_nAmplification once DoModal has returned.
  void OnOK() override {
    m_bAccepted = true;
    CDialog::OnOK();
  }
  void OnCancel() override {
    m_bAccepted = false;
    CDialog::OnCancel();
  }

 protected:
  // Both fields must hold integers for OK to close the dialog. 1028 refuses typing, so it keeps
  // the text written from m_nSeconds, "0" by default, which reads back as an integer.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1028, m_nSeconds);
    DDX_Text(dx, 1034, m_nAmplification);
  }
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    if (endAtInit) EndDialog(IDOK);
    return true;
  }
  // Only declared here, because its body needs PreviewDlg, which is defined further down.
  void OnPlayClip();
  DECLARE_MESSAGE_MAP()
};

// The preview dialog's template, with nothing of its own.
class PreviewDlg : public CDialog {
 public:
  PreviewDlg() : CDialog(IDD_PREVIEW) {}
};

// Runs the preview modally from within a handler of the picker. The call returns only when the
// preview has closed, and its result is kept for the test to check afterwards.
void PickDlg::OnPlayClip() {
  PreviewDlg preview;
  previewResult = preview.DoModal();
}

BEGIN_MESSAGE_MAP(PickDlg, CDialog)
  ON_BN_CLICKED(1031, OnPlayClip)
END_MESSAGE_MAP()

class DialogTest : public testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so the recorded dialogs, message boxes, errors
  // and queued answers start empty every time. The free functions such as appMessageBox reach this
  // platform without being handed it.
  HeadlessPlatform hp;
};

// Sends one input of each kind and compares the whole log at once, so a missing handler, a
// duplicate call or a wrong order all make it fail.
TEST_F(DialogTest, EveryNotificationReachesItsHandler) {
  LogDlg dlg;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_EQ(dlg.log, std::vector<std::string>{"init"});
  EXPECT_EQ(hp.top(), &dlg);
  dlg.log.clear();

  ListBox* list = dlg.GetListBox(1004);
  // The items must exist before one can be chosen: index 1 below is "b(36)". Adding them notifies
  // nobody, as the log compared further down shows.
  list->AddString("a(25)");
  list->AddString("b(36)");
  EXPECT_TRUE(hp.click(1016));
  EXPECT_TRUE(hp.selectListItem(1004, 1));
  dlg.GetComboBox(1022)->AddString("seq");
  EXPECT_TRUE(hp.selectComboItem(1022, 0));
  EXPECT_TRUE(hp.scroll(1013, SB_THUMBTRACK, 37));
  EXPECT_EQ(hp.tickTimers(), 1);
  // Presses are given in the dialog's client coordinates and logged in the same ones. Offsets from
  // the view's rectangle keep the expected text independent of the font's base units. The flags 1
  // and 2 in the log are the left and right button masks.
  Rect view = dlg.GetDlgItem(1018)->rectInDialog();
  EXPECT_TRUE(hp.mouseDown({view.left + 3, view.top + 4}));
  EXPECT_TRUE(hp.mouseDown({view.left + 5, view.top + 6}, true));
  EXPECT_TRUE(hp.repaint());
  EXPECT_TRUE(hp.sysCommand(16));
  EXPECT_EQ(dlg.log, (std::vector<std::string>{
                         "build", "selchange 1", "closeup", "hscroll 5 37 1013", "timer 1",
                         "lbutton 1 " + std::to_string(view.left + 3) + "," +
                             std::to_string(view.top + 4),
                         "rbutton 2 " + std::to_string(view.left + 5) + "," +
                             std::to_string(view.top + 6),
                         "paint", "syscommand 16"}));
  // The combo's item was chosen: its text is in the edit field.
  EXPECT_EQ(dlg.GetComboBox(1022)->GetWindowText(), "seq");

  // Not routed: disabled and hidden controls, and clicks on enabled controls.
  dlg.log.clear();
  // The refusals that follow have different causes: a disabled button, an id that no control has,
  // an index past the two items of the list, and a press that lands on a button instead of the
  // background.
  dlg.GetButton(1016)->EnableWindow(false);
  EXPECT_FALSE(hp.click(1016));
  EXPECT_FALSE(hp.click(4242));
  EXPECT_FALSE(hp.selectListItem(1004, 7));
  Rect button = dlg.GetDlgItem(1017)->rectInDialog();
  EXPECT_FALSE(hp.mouseDown({button.left + 1, button.top + 1}));
  EXPECT_TRUE(dlg.log.empty());

  // "SORTIE" (IDOK through the base map) closes; WM_DESTROY comes last.
  EXPECT_TRUE(hp.click(1));
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_EQ(dlg.log, std::vector<std::string>{"destroy"});
  // The platform keeps its record of a dialog after it has closed, so the result can still be read
  // when no window is left on top.
  ASSERT_EQ(hp.dialogs().size(), 1u);
  EXPECT_EQ(hp.dialogs()[0].result, IDOK);
  EXPECT_TRUE(hp.dialogs()[0].closed);
  EXPECT_EQ(hp.top(), nullptr);
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(DialogTest, AnEmptyMapLeavesTheRoutingToTheBaseMaps) {
  LogDlgChild dlg;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_TRUE(hp.click(1016));
  EXPECT_EQ(hp.tickTimers(), 1);
  EXPECT_TRUE(hp.click(1));
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "build", "timer 1", "destroy"}));
  EXPECT_EQ(hp.dialogs().back().result, IDOK);
}

// Each block opens its own dialog, since most of them end by closing it. The records pile up in
// the shared platform, which is why the results are read with back().
TEST_F(DialogTest, KeysAndTheFrame) {
  {
    LogDlg dlg;
    ASSERT_TRUE(hp.open(dlg));
    EXPECT_EQ(dlg.GetFocusId(), 1);  // the first tab stop
    EXPECT_TRUE(hp.pressEnter());    // the default button "SORTIE"
    EXPECT_FALSE(dlg.isOpen());
    EXPECT_EQ(hp.dialogs().back().result, IDOK);
  }
  {
    LogDlg dlg;
    ASSERT_TRUE(hp.open(dlg));
    dlg.GetButton(1016)->SetFocus();  // a focused push button takes Enter
    hp.pressEnter();
    // The last log entry and the still open dialog together show that Enter went to the focused
    // 1016 and not to the default button, which would have closed it.
    EXPECT_EQ(dlg.log.back(), "build");
    EXPECT_TRUE(dlg.isOpen());
    EXPECT_TRUE(hp.pressEscape());
    EXPECT_FALSE(dlg.isOpen());
    EXPECT_EQ(hp.dialogs().back().result, IDCANCEL);
  }
  {
    LogDlg dlg;
    ASSERT_TRUE(hp.open(dlg));
    dlg.GetButton(1)->EnableWindow(false);
    // The focus starts on button 1, so it is moved to an edit first. Enter is then a matter for
    // the default button alone.
    dlg.GetEdit(1000)->SetFocus();
    hp.pressEnter();  // a disabled default button takes nothing
    EXPECT_TRUE(dlg.isOpen());
    EXPECT_TRUE(hp.closeBox());
    EXPECT_FALSE(dlg.isOpen());
    EXPECT_EQ(hp.dialogs().back().result, IDCANCEL);
  }
  {
    LogDlg dlg;
    ASSERT_TRUE(hp.open(dlg));
    hp.sysCommand(SC_CLOSE);  // the system menu's close, through the default handling
    EXPECT_FALSE(dlg.isOpen());
  }
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(DialogTest, DataExchangeBothWaysAndTheIntegerFailure) {
  LogDlg dlg;
  dlg.m_nSlope = 7;
  ASSERT_TRUE(hp.open(dlg));
  // Members -> controls at initialisation.
  EXPECT_EQ(dlg.GetDlgItemText(1000), "/sons/");
  EXPECT_EQ(dlg.GetDlgItemText(1015), "7");
  EXPECT_EQ(dlg.GetDlgItemText(1019), "bande");

  hp.typeText(1000, "/voix/");
  hp.typeText(1002, "/airs/");
  hp.typeText(1022, "ma suite");
  // Blanks around the number are accepted, so this text is read as -12.
  hp.typeText(1015, " -12 ");
  hp.typeText(1019, "sortie");
  EXPECT_TRUE(dlg.UpdateData(true));
  EXPECT_EQ(dlg.m_strFolder, "/voix/");
  EXPECT_EQ(dlg.m_strSequence, "ma suite");
  EXPECT_EQ(dlg.m_nSlope, -12);
  EXPECT_EQ(dlg.m_strOutput, "sortie");
  EXPECT_TRUE(hp.messageBoxes().empty());

  // A slope that is not an integer: message 61712, focus on 1015, the
  // fields before it read, the one after it not.
  hp.typeText(1000, "/autre/");
  hp.typeText(1015, "abc");
  hp.typeText(1019, "jamais");
  // Puts the focus elsewhere first, so that finding it on 1015 afterwards proves that the failed
  // exchange moved it there.
  dlg.GetButton(1)->SetFocus();
  EXPECT_FALSE(dlg.UpdateData(true));
  EXPECT_EQ(dlg.m_strFolder, "/autre/");
  // A failed read leaves the member as it was: -12 from the previous exchange, neither 0 nor part
  // of the text.
  EXPECT_EQ(dlg.m_nSlope, -12);
  EXPECT_EQ(dlg.m_strOutput, "sortie");
  EXPECT_EQ(dlg.GetFocusId(), 1015);
  ASSERT_EQ(hp.messageBoxes().size(), 1u);
  EXPECT_EQ(hp.messageBoxes()[0].stringId, IDS_ENTER_INTEGER);
  EXPECT_EQ(hp.messageBoxes()[0].text, "Tapez un nombre entier.");
  EXPECT_EQ(hp.messageBoxes()[0].caption, "Kestrova");
  EXPECT_EQ(hp.messageBoxes()[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(hp.messageBoxes()[0].ownerTemplateId, IDD_MAIN);

  // So "SORTIE" refuses to close, and shows the message again.
  hp.click(1);
  EXPECT_TRUE(dlg.isOpen());
  EXPECT_EQ(hp.messageBoxes().size(), 2u);
  // With a valid slope the exchange gets past 1015, so "jamais", still waiting in 1019 since the
  // failed attempt, finally reaches its member.
  hp.typeText(1015, "+3");
  hp.pressEnter();
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_EQ(dlg.m_nSlope, 3);
  EXPECT_EQ(dlg.m_strOutput, "jamais");
}

// The accepted form is blanks, at most one sign, digits, blanks, and a value that fits 32 signed
// bits. The limits are tried on both sides: 2147483647 passes and 2147483648 does not.
TEST(DataExchange, IntegerFieldRule) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"45", true, 45},
      {"-15", true, -15},       {"+7", true, 7},
      {"  12\t", true, 12},     {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"", false, 0},           {"   ", false, 0},
      {"abc", false, 0},        {"12abc", false, 0},
      {"1 2", false, 0},        {"-", false, 0},
      {"+-1", false, 0},        {"1.5", false, 0},
      {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // 99 is the value of none of the cases, so it shows whether a refused text left the output
    // untouched.
    int32_t v = 99;
    EXPECT_EQ(parseIntegerField(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : 99) << '"' << c.text << '"';
  }
}

TEST_F(DialogTest, ComboTextMembersToControlsSelectsByPrefix) {
  LogDlg dlg;
  ASSERT_TRUE(hp.open(dlg));
  ComboBox* combo = dlg.GetComboBox(1022);
  combo->AddString("Noel");
  combo->AddString("concert");
  combo->AddString("Conte");

  // The match ignores case and the list is sorted: "concert" was added second but stands at index
  // 0, before "Conte" and "Noel". Both of the first two begin with "CON", and the earlier one is
  // taken.
  dlg.m_strSequence = "CON";
  dlg.UpdateData(false);
  EXPECT_EQ(combo->GetCurSel(), 0);  // "concert", the first match in list order
  EXPECT_EQ(combo->GetWindowText(), "concert");

  dlg.m_strSequence = "inconnue";  // no match: text set, selection kept
  dlg.UpdateData(false);
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(combo->GetWindowText(), "inconnue");

  // The empty name begins no item, as with the classic combo box: the
  // field is emptied rather than filled with the first saved name.
  combo->SetCurSel(2);
  // Item 2, "Noel", was chosen just before, so the field has a text to lose. The exchange empties
  // it and leaves the selection on 2.
  dlg.m_strSequence = "";
  dlg.UpdateData(false);
  EXPECT_EQ(combo->GetWindowText(), "");
  EXPECT_EQ(combo->GetCurSel(), 2);
}

// Three dialogs end up open at once: the main one, the picker opened by its build handler, and the
// preview opened by a button of the picker. The scripts are registered first, because everything
// then runs inside the single click on 1016.
TEST_F(DialogTest, ScriptedModalDialogsNest) {
  LogDlg main;
  ASSERT_TRUE(hp.open(main));
  PickDlg* seen = nullptr;
  int depthInPreview = 0;
  // Runs within the click handler. DoModal returns after the picker's script has pressed OK, and
  // the members can still be read because the object outlives its window.
  main.onBuild = [&](LogDlg&) {
    PickDlg pick;
    pick.m_nAmplification = 70;
    pick.DoModal();
    EXPECT_TRUE(pick.m_bAccepted);
    EXPECT_EQ(pick.m_nAmplification, 150);
    EXPECT_EQ(pick.previewResult, IDCANCEL);
    EXPECT_EQ(pick.modalResult(), IDOK);
  };
  hp.onDialog<PickDlg>(IDD_MUSIC_PICK, [&](PickDlg& pick) {
    // Kept for the preview's script, which runs while this one is still in progress and compares
    // its owner with it.
    seen = &pick;
    EXPECT_EQ(hp.top(), &pick);
    EXPECT_EQ(pick.owner(), &main);
    EXPECT_EQ(pick.GetDlgItemText(1034), "70");
    EXPECT_FALSE(hp.typeText(1028, "3"));  // display only: disabled
    hp.typeText(1034, "150");
    hp.click(1031);  // the preview, scripted below, opens on top and closes
    EXPECT_EQ(hp.top(), &pick);
    hp.click(1);
  });
  hp.onDialog(IDD_PREVIEW, [&](CDialog& preview) {
    // The stack counts the main dialog too, although it was opened with open() and not with
    // DoModal, hence 3.
    depthInPreview = static_cast<int>(CDialog::modalStack().size());
    EXPECT_EQ(preview.owner(), seen);
    // The main window's timer still ticks while the others are open.
    EXPECT_EQ(hp.tickTimers(), 1);
    hp.pressEscape();
  });
  hp.click(1016);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(depthInPreview, 3);
  EXPECT_EQ(hp.top(), &main);
  EXPECT_EQ(main.log.back(), "timer 1");
  // The records stand in the order of opening: 0 is the main dialog, 1 the picker, 2 the preview.
  ASSERT_EQ(hp.dialogs().size(), 3u);
  EXPECT_EQ(hp.dialogs()[1].templateId, IDD_MUSIC_PICK);
  EXPECT_EQ(hp.dialogs()[2].templateId, IDD_PREVIEW);
  EXPECT_EQ(hp.dialogs()[2].result, IDCANCEL);
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(DialogTest, UnscriptedAndUnseenDialogs) {
  // No script: recorded as an error and closed with Escape (OnCancel runs).
  PickDlg pick;
  // Starts as true so that finding false afterwards proves that OnCancel really ran.
  pick.m_bAccepted = true;
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_FALSE(pick.m_bAccepted);
  ASSERT_EQ(hp.errors().size(), 1u);
  // Each part of this test counts its errors from zero, so they are cleared in between.
  hp.clearErrors();

  // A script that leaves its dialog open.
  hp.onDialog(IDD_MUSIC_PICK, [](CDialog&) {});
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_EQ(hp.errors().size(), 1u);
  hp.clearErrors();

  // Ended during its initialisation: never shown, the script stays queued.
  hp.onDialog(IDD_MUSIC_PICK, [](CDialog& d) { d.EndDialog(IDCANCEL); });
  PickDlg unseen;
  // The queued script would end the dialog with IDCANCEL. Getting IDOK, with one script still
  // pending, shows that it was not run.
  unseen.endAtInit = true;
  EXPECT_EQ(unseen.DoModal(), IDOK);
  EXPECT_FALSE(hp.dialogs().back().shown);
  EXPECT_TRUE(hp.dialogs().back().closed);
  EXPECT_EQ(hp.pendingScripts(IDD_MUSIC_PICK), 1);
  EXPECT_TRUE(hp.errors().empty());

  // Without any backend installed nothing opens.
  Services none;
  // Replaces the fixture's services until the end of the scope, so this part has to stay last in
  // the test. DoModal reports that it could not open with -1, which is neither IDOK nor IDCANCEL.
  ScopedServices scope(none);
  EXPECT_EQ(pick.DoModal(), -1);
}

TEST_F(DialogTest, MessageBoxScript) {
  // Only one answer is queued. The first box has just an OK button and leaves it in the queue, the
  // second takes it, and the fourth finds nothing, which gives IDNO and one error.
  hp.answerMessageBox(IDYES);
  EXPECT_EQ(appMessageBox(IDS_NO_SEQUENCE), IDOK);  // OK boxes take no answer
  EXPECT_EQ(appMessageBox(IDS_SEQUENCE_EXISTS, MessageButtons::YesNo), IDYES);
  // The text is already formatted here, so the id is passed separately; that is how the record of
  // this box can still show 103.
  EXPECT_EQ(appMessageBox(formatString(IDS_COMMENT_TOO_SHORT, "intro"), MessageButtons::Ok,
                          IDS_COMMENT_TOO_SHORT),
            IDOK);
  EXPECT_TRUE(hp.errors().empty());
  EXPECT_EQ(appMessageBox(IDS_SEQUENCE_EXISTS, MessageButtons::YesNo), IDNO);  // none queued
  EXPECT_EQ(hp.errors().size(), 1u);

  ASSERT_EQ(hp.messageBoxes().size(), 4u);
  EXPECT_EQ(hp.messageBoxIds(), (std::vector<int>{109, 107, 103, 107}));
  EXPECT_EQ(hp.messageBoxes()[1].text, "La séquence existe déjà..L'écraser?");
  EXPECT_EQ(hp.messageBoxes()[1].buttons, MessageButtons::YesNo);
  EXPECT_EQ(hp.messageBoxes()[2].text,
            "Le commentaire intro a une durée totale inférieure à la durée enregistrée");
  EXPECT_EQ(hp.messageBoxes()[0].ownerTemplateId, 0);
}

TEST_F(DialogTest, FolderChoiceWaitCursorAndSound) {
  // Answers are handed out in the order they were queued. An empty optional stands for a choice
  // that was cancelled.
  hp.answerFolder(std::string("/voix/"));
  hp.answerFolder(std::nullopt);
  FolderRequest request{"/sons/", IDS_FILTER_COMMENTS};
  EXPECT_EQ(chooseFolder(request), std::optional<std::string>("/voix/"));
  EXPECT_EQ(chooseFolder(request), std::nullopt);
  ASSERT_EQ(hp.folderRequests().size(), 2u);
  EXPECT_EQ(hp.folderRequests()[0].request.startFolder, "/sons/");
  EXPECT_EQ(hp.folderRequests()[0].request.filterStringId, IDS_FILTER_COMMENTS);
  EXPECT_TRUE(hp.errors().empty());

  // The calls are counted: 1 here, 2 with the nested object, 1 after its scope, then 0. The cursor
  // was shown once in all, because the nested call found it already up.
  beginWaitCursor();
  {
    WaitCursor nested;
    EXPECT_EQ(waitCursorDepth(), 2);
  }
  EXPECT_TRUE(hp.waitCursorShown());
  endWaitCursor();
  endWaitCursor();  // one too many: ignored
  EXPECT_FALSE(hp.waitCursorShown());
  EXPECT_EQ(waitCursorDepth(), 0);
  EXPECT_EQ(hp.waitCursorShows(), 1);

  const uint8_t image[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4};
  EXPECT_TRUE(playSound(image, sizeof image));
  ASSERT_NE(hp.playing(), nullptr);
  // The record holds the caller's pointer as well as a copy of the bytes, and both are compared.
  EXPECT_EQ(hp.playing()->data, image);
  EXPECT_EQ(hp.playing()->bytes, std::vector<uint8_t>(image, image + sizeof image));
  stopSound();
  EXPECT_EQ(hp.playing(), nullptr);
  EXPECT_EQ(hp.stopCount(), 1);
  hp.setSoundAccepts(false);
  EXPECT_FALSE(playSound(image, sizeof image));
  EXPECT_EQ(hp.playing(), nullptr);
  // The refused sound is recorded too, so there are two entries although only one ever played.
  EXPECT_EQ(hp.sounds().size(), 2u);
  EXPECT_FALSE(playSound(nullptr, 0));
}

TEST_F(DialogTest, TimersAndTheWrappingClock) {
  LogDlg dlg;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_TRUE(hp.timerRunning(dlg, 1));
  EXPECT_EQ(dlg.timers().at(1), 100u);
  dlg.SetTimer(7, 250);
  dlg.log.clear();
  // A tick fires each running timer once whatever its period, so 100 and 250 both count, and the
  // result is the number fired.
  EXPECT_EQ(hp.tickTimers(), 2);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"timer 1", "timer 7"}));
  EXPECT_TRUE(dlg.KillTimer(7));
  EXPECT_FALSE(dlg.KillTimer(7));
  EXPECT_EQ(hp.tickTimers(), 1);

  // The clock is 32 bits wide: 0xFFFFFFF0 plus 0x30 wraps to 0x20. The unsigned difference 0x20 -
  // 0xFFFFFFF0 is still 0x30, so elapsed times must be computed by subtraction and not by
  // comparing the two readings.
  hp.setClock(0xFFFFFFF0u);
  uint32_t start = timeGetTime();
  hp.advanceClock(0x30);
  EXPECT_EQ(timeGetTime(), 0x20u);
  EXPECT_EQ(timeGetTime() - start, 0x30u);

  hp.pressEscape();
  EXPECT_FALSE(hp.timerRunning(dlg, 1));  // killed with the window
  EXPECT_EQ(hp.tickTimers(), 0);
}

TEST_F(DialogTest, GeometryFromDialogUnits) {
  LogDlg dlg;
  ASSERT_TRUE(hp.open(dlg));
  // With base units 6 and 13, a horizontal unit is 6/4 of a pixel and a vertical one 13/8. The
  // client area of 492 by 430 units is therefore 738 by 699 pixels, the height rounded up from
  // 698.75.
  BaseUnits u = dlg.baseUnits();
  EXPECT_EQ(u, (BaseUnits{6, 13}));
  EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, dluToPixelsX(492, u), dluToPixelsY(430, u)}));

  Control* view = dlg.GetDlgItem(1018);
  Rect r = view->rectInDialog();
  EXPECT_EQ(r.left, dluToPixelsX(10, u));
  EXPECT_EQ(r.top, dluToPixelsY(340, u));
  EXPECT_EQ(r.Width(), dluToPixelsX(470, u));
  EXPECT_EQ(r.Height(), dluToPixelsY(85, u));
  EXPECT_EQ(r.Width(), 705);   // 470 * 6 / 4
  EXPECT_EQ(r.Height(), 138);  // 85 * 13 / 8 = 138.125
  // Client rectangle: one border pixel on each side.
  EXPECT_EQ(view->GetClientRect(), (Rect{0, 0, 703, 136}));
  // Window rectangle in screen coordinates, and the dialog's point mapping.
  Rect w = view->GetWindowRect();
  // Screen coordinates are the dialog's own shifted by the fixed client origin of the headless
  // platform, so the two mappings below must be exact inverses.
  EXPECT_EQ(w, r.offset(headless::kClientOrigin.x, headless::kClientOrigin.y));
  EXPECT_EQ(dlg.ClientToScreen({r.left, r.top}), (Point{w.left, w.top}));
  EXPECT_EQ(dlg.ScreenToClient({w.left, w.top}), (Point{r.left, r.top}));

  EXPECT_EQ(mulDivRound(3, 6, 4), 5);    // 4.5 rounds up
  EXPECT_EQ(mulDivRound(-3, 6, 4), -5);  // halves away from zero
  EXPECT_EQ(dluToPixelsY(11, u), 18);    // 17.875

  // Other base units, other pixels.
  HeadlessPlatform wide(BaseUnits{8, 16});
  // 470 units at a base of 8 make 470 * 8 / 4 = 940 pixels, against 705 with the fixture's base of
  // 6.
  LogDlg other;
  ASSERT_TRUE(wide.open(other));
  EXPECT_EQ(other.GetDlgItem(1018)->rectInDialog().Width(), 940);
  wide.pressEscape();
}

TEST_F(DialogTest, CaptionSystemMenuIconsAndMinimising) {
  LogDlg dlg;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_EQ(dlg.GetWindowText(), "Kestrova");
  dlg.SetWindowText("Jouer le son Intro");
  EXPECT_EQ(hp.dialogs().back().caption, "Jouer le son Intro");

  Menu* menu = dlg.GetSystemMenu();
  ASSERT_NE(menu, nullptr);
  // The menu lists only what the program appends: after two calls there are exactly two items, the
  // separator being the first.
  menu->AppendMenu(MF_SEPARATOR);
  menu->AppendMenu(MF_STRING, 16, loadString(IDS_ABOUTBOX));
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_TRUE(menu->items()[0].separator);
  EXPECT_EQ(menu->items()[1].id, 16u);
  EXPECT_EQ(menu->items()[1].text, "&A propos de Kestrova...");

  // The flag selects the large icon. The small one was never set and stays 0.
  dlg.SetIcon(kApplicationIconId, true);
  EXPECT_EQ(dlg.GetIcon(true), 128);
  EXPECT_EQ(dlg.GetIcon(false), 0);

  // Minimising and restoring together must log one paint and nothing else, so the log is emptied
  // first.
  dlg.log.clear();
  hp.minimize(dlg);
  EXPECT_TRUE(dlg.IsIconic());
  hp.restore(dlg);
  EXPECT_FALSE(dlg.IsIconic());
  EXPECT_EQ(dlg.log, std::vector<std::string>{"paint"});
}

}  // namespace
}  // namespace kestrova
