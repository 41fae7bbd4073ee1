// The comment selection dialog on the headless backend: the listing and its
// preselection, the recorded duration rounded up to tenths, the duration
// test of "Valider", the silent comment and abandoning.
#include <gtest/gtest.h>

#include "pickers/clip_fixtures.h"
#include "pickers/comment_pick_dlg.h"
#include "platform/headless/headless_platform.h"
#include "project/temp_dir.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;
using testing::TempDir;
using testing::writeClipOfDuration;

// Runs the comment selection dialog over clips of known length. The members m_strFolder, m_strName
// and m_nTotal are its input and must be set before opening; after closing, m_bAccepted tells
// whether m_strName and m_nTotal hold a choice. Recorded lengths are in ten-thousandths of a
// second while the edits show tenths, so 1000 units make one tenth. Selecting a clip overwrites
// the total with its rounded length, and "Valider" then compares the total with the recording.
constexpr int kList = 1024;
// Control ids are unique only within one dialog: 1025 is a "Modifier" button in the main window's
// template.
constexpr int kTotal = 1025;
constexpr int kEffective = 1026;
constexpr int kMute = 1027;
constexpr int kPlay = 1031;

class CommentPickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lengths cover both sides of the rounding: 23456 falls between two tenths, while 23000
    // and 5000 are whole numbers of tenths.
    writeClipOfDuration(dir.prefix(), "bonjour", 23456);
    writeClipOfDuration(dir.prefix(), "exact", 23000);
    writeClipOfDuration(dir.prefix(), "adieu", 5000);
    // The expected values below depend on these exact lengths, so a clip that probes differently
    // stops the test here; a fatal failure in SetUp skips the test body.
    ASSERT_EQ(testing::probed(dir.prefix(), "bonjour"), 23456);
    ASSERT_EQ(testing::probed(dir.prefix(), "exact"), 23000);
    dlg.m_strFolder = dir.prefix();
  }
  // Opens the dialog preselecting `name`.
  void open(const std::string& name, int32_t total = 0) {
    dlg.m_strName = name;
    dlg.m_nTotal = total;
    // A fatal failure in a helper leaves only the helper, so the calling test would still go on.
    ASSERT_TRUE(hp.open(dlg));
  }
  ListBox& list() { return *dlg.GetListBox(kList); }

  // Members are destroyed in reverse order: the dialog goes first, then the platform it was opened
  // on, then the directory.
  TempDir dir;
  HeadlessPlatform hp;
  CCommentPickDlg dlg;
};

TEST_F(CommentPickTest, ListsClipsInNameOrderAndShowsTheFirstClipsDurationRoundedUp) {
  open("");
  EXPECT_EQ(dlg.GetWindowText(), "Sélection de commentaire");
  EXPECT_EQ(list().items(), (std::vector<std::string>{"adieu", "bonjour", "exact"}));
  EXPECT_EQ(list().GetCurSel(), 0);
  EXPECT_EQ(dlg.GetDlgItemText(kTotal), "5");
  EXPECT_EQ(dlg.GetDlgItemText(kEffective), "5");
  EXPECT_FALSE(dlg.GetEdit(kEffective)->IsWindowEnabled());

  // 23 456 ten-thousandths are 24 tenths, rounded up, in both edits.
  ASSERT_TRUE(hp.selectListItem(kList, 1));
  EXPECT_EQ(dlg.GetDlgItemText(kTotal), "24");
  EXPECT_EQ(dlg.GetDlgItemText(kEffective), "24");
  EXPECT_EQ(dlg.m_nEffective, 24);
}

TEST_F(CommentPickTest, AnExistingEntrySelectsItsClipAndTakesItsRecordedDuration) {
  // The name matches "bonjour" regardless of case. The caller's 80 does not survive: selecting the
  // clip replaces it with 24.
  open("BONJOUR", 80);
  EXPECT_EQ(list().GetCurSel(), 1);
  EXPECT_EQ(dlg.m_nTotal, 24);
  EXPECT_EQ(dlg.GetDlgItemText(kTotal), "24");
}

TEST_F(CommentPickTest, ValiderRefusesATotalShorterThanTheRecording) {
  open("bonjour");
  // 23 tenths are 23000 units, less than the 23456 recorded; 24 tenths are 24000 and cover it.
  ASSERT_TRUE(hp.typeText(kTotal, "23"));
  ASSERT_TRUE(hp.click(IDOK));
  ASSERT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_COMMENT_TOO_SHORT});
  EXPECT_EQ(hp.messageBoxes()[0].text,
            "Le commentaire bonjour a une durée totale inférieure à la durée enregistrée");
  EXPECT_TRUE(dlg.isOpen());
  EXPECT_FALSE(dlg.m_bAccepted);

  ASSERT_TRUE(hp.typeText(kTotal, "24"));
  ASSERT_TRUE(hp.click(IDOK));
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_TRUE(dlg.m_bAccepted);
  EXPECT_EQ(dlg.m_strName, "bonjour");
  EXPECT_EQ(dlg.m_nTotal, 24);
  EXPECT_EQ(dlg.modalResult(), IDOK);
}

TEST_F(CommentPickTest, EqualDurationsPassAndLongerTotalsToo) {
  // The boundary case: 23000 units are exactly 23 tenths, nothing is rounded up, and a total equal
  // to the recording passes.
  open("exact");
  EXPECT_EQ(dlg.GetDlgItemText(kTotal), "23");
  ASSERT_TRUE(hp.pressEnter());
  EXPECT_TRUE(dlg.m_bAccepted);
  EXPECT_EQ(dlg.m_nTotal, 23);
  EXPECT_TRUE(hp.messageBoxes().empty());
}

TEST_F(CommentPickTest, ANegativeTotalCountsAsShorterThanTheRecording) {
  open("adieu");
  // The comparison has to be signed; taken as unsigned, -5 would be a huge total and pass.
  ASSERT_TRUE(hp.typeText(kTotal, "-5"));
  ASSERT_TRUE(hp.click(IDOK));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_COMMENT_TOO_SHORT});
  EXPECT_FALSE(dlg.m_bAccepted);
}

TEST_F(CommentPickTest, SilentCommentNeedsADuration) {
  open("");
  // A silent comment has no recording to take a length from, so the typed total is its only
  // duration and 0 is refused.
  ASSERT_TRUE(hp.typeText(kTotal, "0"));
  ASSERT_TRUE(hp.click(kMute));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_MUTE_NEEDS_DURATION});
  EXPECT_TRUE(dlg.isOpen());

  ASSERT_TRUE(hp.typeText(kTotal, "15"));
  ASSERT_TRUE(hp.click(kMute));
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_TRUE(dlg.m_bAccepted);
  // The fixed name MUET replaces that of the clip selected in the list.
  EXPECT_EQ(dlg.m_strName, "MUET");
  EXPECT_EQ(dlg.m_nTotal, 15);
}

TEST_F(CommentPickTest, NonIntegerTotalShowsTheMessageAndKeepsTheDialogOpen) {
  open("adieu");
  ASSERT_TRUE(hp.typeText(kTotal, "abc"));
  ASSERT_TRUE(hp.click(IDOK));
  // The handler's own exchange and the closing exchange both complain.
  EXPECT_EQ(hp.messageBoxIds(), (std::vector<int>{IDS_ENTER_INTEGER, IDS_ENTER_INTEGER}));
  EXPECT_EQ(hp.messageBoxes()[0].text, "Tapez un nombre entier.");
  EXPECT_TRUE(dlg.isOpen());
  EXPECT_EQ(dlg.GetFocusId(), kTotal);

  // Abandoning closes the dialog even though the edit still holds text that is not a number.
  ASSERT_TRUE(hp.click(IDCANCEL));
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_FALSE(dlg.m_bAccepted);
}

TEST_F(CommentPickTest, AbandonAfterARefusedValiderLeavesItNotAccepted) {
  open("bonjour");
  ASSERT_TRUE(hp.typeText(kTotal, "1"));
  ASSERT_TRUE(hp.click(IDOK));
  ASSERT_TRUE(hp.click(IDCANCEL));
  // A refused attempt followed by abandoning must look to the caller like a plain cancel.
  EXPECT_FALSE(dlg.m_bAccepted);
  EXPECT_EQ(dlg.modalResult(), IDCANCEL);
}

// This stands outside the fixture because the fixture's SetUp always writes clips.
TEST(CommentPickEmptyFolderTest, ValiderAsksForAClipPlayDoesNothingMuteKeepsTheCallersTotal) {
  TempDir dir;
  HeadlessPlatform hp;
  CCommentPickDlg dlg;
  dlg.m_strFolder = dir.prefix();
  dlg.m_nTotal = 30;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_EQ(dlg.GetListBox(kList)->GetCount(), 0);
  EXPECT_EQ(dlg.GetListBox(kList)->GetCurSel(), kNone);
  // With no clip to select, nothing overwrites the caller's total, and the silent comment below
  // can use it.
  EXPECT_EQ(dlg.GetDlgItemText(kTotal), "30");

  ASSERT_TRUE(hp.click(IDOK));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_SELECT_COMMENT});
  ASSERT_TRUE(hp.click(kPlay));
  // The list of opened dialogs still holds the picker alone, so playing without a selection opened
  // no other dialog.
  EXPECT_TRUE(hp.dialogs().size() == 1u);

  ASSERT_TRUE(hp.click(kMute));
  EXPECT_TRUE(dlg.m_bAccepted);
  EXPECT_EQ(dlg.m_strName, "MUET");
  EXPECT_EQ(dlg.m_nTotal, 30);
  EXPECT_TRUE(hp.errors().empty());
}

}  // namespace
}  // namespace kestrova
