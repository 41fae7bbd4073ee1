// The music selection dialog on the headless backend: the duration in whole
// seconds, the amplification reset to 100 by every selection, acceptance
// without a duration test.
#include <gtest/gtest.h>

#include "pickers/clip_fixtures.h"
#include "pickers/music_pick_dlg.h"
#include "platform/headless/headless_platform.h"
#include "project/temp_dir.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;
using testing::TempDir;
using testing::writeClipOfDuration;

// Runs the music selection dialog over two clips of known length. As in the comment dialog, the
// members are set before opening and read back after closing. Selecting a clip, including the
// automatic selection on opening, shows its length in whole seconds and puts the amplification
// back to 100. "Valider" then needs a selected clip and an integer amplification, but compares no
// durations.
constexpr int kList = 1024;
constexpr int kSeconds = 1028;
constexpr int kAmplification = 1034;

class MusicPickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both lengths are one unit short of a full second, so truncation and rounding give different
    // results: 1239999 is 123.9999 s and must show 123, and 9999 must show 0.
    writeClipOfDuration(dir.prefix(), "theme", 1239999);
    writeClipOfDuration(dir.prefix(), "air", 9999);
    ASSERT_EQ(testing::probed(dir.prefix(), "theme"), 1239999);
    dlg.m_strFolder = dir.prefix();
  }
  void open(const std::string& name, int32_t amplification) {
    dlg.m_strName = name;
    dlg.m_nAmplification = amplification;
    ASSERT_TRUE(hp.open(dlg));
  }

  TempDir dir;
  HeadlessPlatform hp;
  CMusicPickDlg dlg;
};

TEST_F(MusicPickTest, ShowsWholeSecondsAndResetsTheAmplificationOfAnExistingEntry) {
  // The stored 70 is lost on opening, because preselecting the clip counts as a selection.
  open("theme", 70);
  EXPECT_EQ(dlg.GetWindowText(), "Sélection de musique");
  EXPECT_EQ(dlg.GetListBox(kList)->items(), (std::vector<std::string>{"air", "theme"}));
  EXPECT_EQ(dlg.GetListBox(kList)->GetCurSel(), 1);
  EXPECT_EQ(dlg.GetDlgItemText(kSeconds), "123");
  EXPECT_EQ(dlg.GetDlgItemText(kAmplification), "100");
  EXPECT_FALSE(dlg.GetEdit(kSeconds)->IsWindowEnabled());
}

TEST_F(MusicPickTest, ANewSelectionResetsATypedAmplification) {
  // An empty name matches no clip, so the first in name order, air, is selected.
  open("", 100);
  EXPECT_EQ(dlg.GetDlgItemText(kSeconds), "0");  // air: 0.9999 s
  ASSERT_TRUE(hp.typeText(kAmplification, "55"));
  ASSERT_TRUE(hp.selectListItem(kList, 1));
  EXPECT_EQ(dlg.GetDlgItemText(kAmplification), "100");
  EXPECT_EQ(dlg.GetDlgItemText(kSeconds), "123");
}

TEST_F(MusicPickTest, AnyIntegerAmplificationIsAccepted) {
  for (const char* typed : {"150", "0", "-20"}) {
    SCOPED_TRACE(typed);
    // Each value gets a fresh dialog, so a flag or amplification left by the previous pass cannot
    // make this one succeed.
    CMusicPickDlg d;
    d.m_strFolder = dir.prefix();
    d.m_strName = "theme";
    ASSERT_TRUE(hp.open(d));
    ASSERT_TRUE(hp.typeText(kAmplification, typed));
    ASSERT_TRUE(hp.click(IDOK));
    EXPECT_FALSE(d.isOpen());
    EXPECT_TRUE(d.m_bAccepted);
    EXPECT_EQ(d.m_strName, "theme");
    EXPECT_EQ(d.m_nAmplification, std::stoi(typed));
  }
  EXPECT_TRUE(hp.messageBoxes().empty());
}

TEST_F(MusicPickTest, NonIntegerAmplificationKeepsItOpenUntilAbandoned) {
  open("theme", 100);
  ASSERT_TRUE(hp.typeText(kAmplification, "fort"));
  ASSERT_TRUE(hp.click(IDOK));
  EXPECT_TRUE(dlg.isOpen());
  // The flag is already set while the dialog is still open, so it means something only after
  // closing; the Escape below clears it.
  EXPECT_TRUE(dlg.m_bAccepted);
  EXPECT_EQ(hp.messageBoxIds().back(), IDS_ENTER_INTEGER);
  ASSERT_TRUE(hp.pressEscape());
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_FALSE(dlg.m_bAccepted);
}

TEST(MusicPickEmptyFolderTest, ValiderAsksForAClipAndTheCallersAmplificationStays) {
  TempDir dir;
  HeadlessPlatform hp;
  CMusicPickDlg dlg;
  // A folder that does not exist gives an empty list, just as an empty folder does.
  dlg.m_strFolder = dir.prefix() + "absent/";
  dlg.m_nAmplification = 70;
  ASSERT_TRUE(hp.open(dlg));
  EXPECT_EQ(dlg.GetListBox(kList)->GetCount(), 0);
  // No selection takes place here, so nothing resets the 70 to 100.
  EXPECT_EQ(dlg.GetDlgItemText(kAmplification), "70");
  ASSERT_TRUE(hp.click(IDOK));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_SELECT_COMMENT});
  EXPECT_EQ(hp.messageBoxes()[0].text, "Sélectionnez un commentaire");
  // Playing with nothing selected leaves the dialog open.
  ASSERT_TRUE(hp.click(1031));
  EXPECT_TRUE(dlg.isOpen());
  ASSERT_TRUE(hp.closeBox());
  EXPECT_FALSE(dlg.m_bAccepted);
}

}  // namespace
}  // namespace kestrova
