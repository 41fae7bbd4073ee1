// The eight editing buttons under the two lists, through the real selection
// dialogs answered by scripts.
#include <filesystem>
#include <string>
#include <vector>

#include "mainwindow/main_window_fixture.h"
#include "pickers/clip_fixtures.h"
#include "pickers/comment_pick_dlg.h"
#include "pickers/music_pick_dlg.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using namespace track;
using testing::MainWindowTest;

// The tests register a script for the picker, click an editing button and compare the list, its
// selection and the total shown. SetUp() writes two clips for each list, and the pickers number
// them in name order: adieu 0 and bonjour 1, air 0 and theme 1. The comment total adds the tenths
// of a second written in the entries, while the music total adds the lengths of the clips
// themselves, since the number in a music entry is an amplification. Both totals are shown in
// whole seconds, rounded down.
class ListEditingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    testing::writeClipOfDuration(commentsFolder(), "adieu", 5000);
    testing::writeClipOfDuration(commentsFolder(), "bonjour", 23456);
    testing::writeClipOfDuration(musicFolder(), "air", 20000);
    testing::writeClipOfDuration(musicFolder(), "theme", 95000);
    open();
  }
  // The comment picker's answer: the clip at `index` with `total`.
  void answerComment(int index, const std::string& total) {
    // The script has to be registered before the button is clicked, because the click returns only
    // after the picker has closed. It runs after this helper has returned, hence the captures by
    // value. The total is typed after the clip is selected so that the typed value is the last to
    // reach the field.
    hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [this, index, total](CCommentPickDlg&) {
      hp.selectListItem(1024, index);
      hp.typeText(1025, total);
      hp.click(IDOK);
    });
  }
  void answerMusic(int index, const std::string& amplification) {
    hp.onDialog<CMusicPickDlg>(IDD_MUSIC_PICK, [this, index, amplification](CMusicPickDlg&) {
      hp.selectListItem(1024, index);
      hp.typeText(1034, amplification);
      hp.click(IDOK);
    });
  }
  // Arranged again before each click that opens a picker, as the loops in AbandoningChangesNothing
  // do.
  void abandon(int templateId) {
    hp.onDialog(templateId, [this](CDialog&) { hp.click(IDCANCEL); });
  }
  // The scripts drop the results of their own clicks and typing, so the errors noted by the
  // backend are checked after every test.
  void TearDown() override { EXPECT_TRUE(hp.errors().empty()); }
};

TEST_F(ListEditingTest, AddAppendsSelectsAndRefreshesTheTotal) {
  CCommentPickDlg* seen = nullptr;
  hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [&](CCommentPickDlg& pick) {
    seen = &pick;
    // A new entry: the comments folder, no name, total 0 (then the first
    // clip's duration).
    EXPECT_EQ(pick.m_strFolder, commentsFolder());
    EXPECT_EQ(pick.owner(), &dlg);
    hp.typeText(1025, "60");
    hp.click(IDOK);
  });
  ASSERT_TRUE(hp.click(kAddComment));
  // Proves that the picker opened. The pointer is compared with null and not followed, as the
  // picker is finished by now.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(comments().items(), std::vector<std::string>{"adieu(60)"});
  EXPECT_EQ(comments().GetCurSel(), 0);
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "6s");

  answerComment(1, "30");
  ASSERT_TRUE(hp.click(kAddComment));
  EXPECT_EQ(comments().items(), (std::vector<std::string>{"adieu(60)", "bonjour(30)"}));
  EXPECT_EQ(comments().GetCurSel(), 1);
  // 60 + 30 = 90 tenths.
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "9s");

  hp.onDialog<CMusicPickDlg>(IDD_MUSIC_PICK, [&](CMusicPickDlg& pick) {
    EXPECT_EQ(pick.m_strFolder, musicFolder());
    EXPECT_EQ(pick.m_strName, "");
    hp.selectListItem(1024, 1);
    hp.click(IDOK);
  });
  ASSERT_TRUE(hp.click(kAddMusic));
  EXPECT_EQ(music().items(), std::vector<std::string>{"theme(100)"});
  EXPECT_EQ(music().GetCurSel(), 0);
  // The clip theme lasts 95 tenths, shown as 9s; the 100 in the entry plays no part.
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "9s");
}

TEST_F(ListEditingTest, InsertGoesBeforeTheSelectionOrAtTheEndWithoutOne) {
  // These names have no clips in the folder, and the comment total does not need them: 10 + 10 +
  // 50 + 10 + 10 = 90 tenths, or 9s.
  fill(comments(), {"a(10)", "b(10)", "c(10)", "d(10)"}, 2);
  answerComment(0, "50");
  ASSERT_TRUE(hp.click(kInsertComment));
  EXPECT_EQ(comments().items(),
            (std::vector<std::string>{"a(10)", "b(10)", "adieu(50)", "c(10)", "d(10)"}));
  EXPECT_EQ(comments().GetCurSel(), 2);
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "9s");

  // Nothing is selected, so the new entry goes to the end. The total is 20 + 95 = 115 tenths,
  // shown as 11s.
  fill(music(), {"air(80)"});
  answerMusic(1, "150");
  ASSERT_TRUE(hp.click(kInsertMusic));
  EXPECT_EQ(music().items(), (std::vector<std::string>{"air(80)", "theme(150)"}));
  EXPECT_EQ(music().GetCurSel(), 1);
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "11s");

  comments().SetCurSel(-1);
  answerComment(1, "40");
  ASSERT_TRUE(hp.click(kInsertComment));
  // The list held five entries, so the one added at the end has index 5.
  EXPECT_EQ(comments().GetText(5), "bonjour(40)");
  EXPECT_EQ(comments().GetCurSel(), 5);
}

TEST_F(ListEditingTest, ModifyReplacesTheSelectedEntryInPlace) {
  fill(comments(), {"adieu(60)", "bonjour(30)"}, 1);
  hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [&](CCommentPickDlg& pick) {
    // The entry's clip is preselected and shows its recorded duration.
    EXPECT_EQ(pick.m_strName, "bonjour");
    EXPECT_EQ(pick.GetListBox(1024)->GetCurSel(), 1);
    // The length 23456 is rounded up to 24 tenths, and it replaces the 30 that the entry carried.
    EXPECT_EQ(pick.GetDlgItemText(1025), "24");
    hp.typeText(1025, "45");
    hp.click(IDOK);
  });
  ASSERT_TRUE(hp.click(kModifyComment));
  EXPECT_EQ(comments().items(), (std::vector<std::string>{"adieu(60)", "bonjour(45)"}));
  EXPECT_EQ(comments().GetCurSel(), 1);
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "10s");

  fill(music(), {"theme(70)", "air(90)"}, 0);
  hp.onDialog<CMusicPickDlg>(IDD_MUSIC_PICK, [&](CMusicPickDlg& pick) {
    EXPECT_EQ(pick.m_strName, "theme");
    // The preselected clip also resets the amplification to 100, so the entry's 70 has to be typed
    // again to be kept.
    EXPECT_EQ(pick.GetDlgItemText(1034), "100");
    hp.typeText(1034, "70");
    hp.click(IDOK);
  });
  ASSERT_TRUE(hp.click(kModifyMusic));
  EXPECT_EQ(music().items(), (std::vector<std::string>{"theme(70)", "air(90)"}));
  EXPECT_EQ(music().GetCurSel(), 0);
}

TEST_F(ListEditingTest, ModifyOfAnEntryWithoutNumberPassesTheWholeTextAndTheDefault) {
  // An empty folder keeps the number the list passes.
  std::filesystem::remove_all(commentsFolder());
  // With no clip to preselect, nothing overwrites the number passed in, and the defaults can be
  // seen: 0 for a comment and 100 for a music.
  std::filesystem::remove_all(musicFolder());
  fill(comments(), {"pause"}, 0);
  fill(music(), {"fond"}, 0);
  hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [&](CCommentPickDlg& pick) {
    EXPECT_EQ(pick.m_strName, "pause");
    EXPECT_EQ(pick.m_nTotal, 0);
    hp.typeText(1025, "20");
    hp.click(1027);  // a silent comment
  });
  ASSERT_TRUE(hp.click(kModifyComment));
  // The silent button replaces the name pause with MUET and keeps the total typed.
  EXPECT_EQ(comments().items(), std::vector<std::string>{"MUET(20)"});
  hp.onDialog<CMusicPickDlg>(IDD_MUSIC_PICK, [&](CMusicPickDlg& pick) {
    EXPECT_EQ(pick.m_strName, "fond");
    EXPECT_EQ(pick.GetDlgItemText(1034), "100");
    hp.click(IDCANCEL);
  });
  ASSERT_TRUE(hp.click(kModifyMusic));
}

TEST_F(ListEditingTest, WithoutAValidSelectionModifyAndDeleteDoNothing) {
  fill(comments(), {"a(10)"});
  ASSERT_TRUE(hp.click(kModifyComment));
  ASSERT_TRUE(hp.click(kDeleteComment));
  ASSERT_TRUE(hp.click(kModifyMusic));
  ASSERT_TRUE(hp.click(kDeleteMusic));
  EXPECT_EQ(comments().items(), std::vector<std::string>{"a(10)"});
  // The one dialog is the main window itself.
  EXPECT_EQ(hp.dialogs().size(), 1u);  // no picker opened
  // A refresh would have shown 1s for the 10 tenths of a(10).
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "0s");  // not refreshed
}

TEST_F(ListEditingTest, AbandoningChangesNothing) {
  fill(comments(), {"a(10)", "b(20)"}, 1);
  fill(music(), {"air(50)"}, 0);
  for (int button : {kAddComment, kInsertComment, kModifyComment}) {
    abandon(IDD_COMMENT_PICK);
    ASSERT_TRUE(hp.click(button));
  }
  for (int button : {kAddMusic, kInsertMusic, kModifyMusic}) {
    abandon(IDD_MUSIC_PICK);
    ASSERT_TRUE(hp.click(button));
  }
  EXPECT_EQ(comments().items(), (std::vector<std::string>{"a(10)", "b(20)"}));
  EXPECT_EQ(comments().GetCurSel(), 1);
  EXPECT_EQ(music().items(), std::vector<std::string>{"air(50)"});
  // The entries add up to 30 tenths, so a refresh would have shown 3s.
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "0s");
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "0s");
  // The main window and six pickers: each of the six buttons did open one.
  EXPECT_EQ(hp.dialogs().size(), 7u);
}

TEST_F(ListEditingTest, DeleteSelectsTheFollowingEntryOrTheNewLastOne) {
  struct Case {
    std::vector<std::string> entries;
    int selected;
    std::vector<std::string> after;
    int selectedAfter;
    const char* total;
  };
  // The selection keeps its index when an entry follows, moves back to the new last entry when the
  // last one goes, and becomes kNone when the list is empty. The totals are those left over: 10 +
  // 30 = 40 tenths give 4s.
  const Case cases[] = {
      {{"a(10)", "b(20)", "c(30)"}, 1, {"a(10)", "c(30)"}, 1, "4s"},
      {{"a(10)", "b(20)", "c(30)"}, 2, {"a(10)", "b(20)"}, 1, "3s"},
      {{"a(10)"}, 0, {}, kNone, "0s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    fill(comments(), c.entries, c.selected);
    ASSERT_TRUE(hp.click(kDeleteComment));
    EXPECT_EQ(comments().items(), c.after);
    EXPECT_EQ(comments().GetCurSel(), c.selectedAfter);
    EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), c.total);

    // The music folder has no clips named a, b or c, so only the entries and the selection are
    // compared here.
    fill(music(), c.entries, c.selected);
    ASSERT_TRUE(hp.click(kDeleteMusic));
    EXPECT_EQ(music().items(), c.after);
    EXPECT_EQ(music().GetCurSel(), c.selectedAfter);
  }
}

TEST_F(ListEditingTest, ModifyOfTheLastEntryKeepsItLastAndSelected) {
  fill(music(), {"air(50)", "theme(60)"}, 1);
  answerMusic(0, "80");
  ASSERT_TRUE(hp.click(kModifyMusic));
  // Deleting the last entry and then inserting before the selection would put the new one first,
  // since a deletion selects the entry above. The replacement has to stay at index 1.
  EXPECT_EQ(music().items(), (std::vector<std::string>{"air(50)", "air(80)"}));
  EXPECT_EQ(music().GetCurSel(), 1);
  // The clip air is counted once for each entry that names it: 20 + 20 = 40 tenths.
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "4s");
}

TEST_F(ListEditingTest, PickersUseTheFolderAsLastReadNotAsTyped) {
  ASSERT_TRUE(hp.typeText(kCommentsFolderEdit, "/ailleurs/"));
  hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [&](CCommentPickDlg& pick) {
    // Opening a picker does not read the edit fields, so the typed folder has not reached the
    // window's members yet.
    EXPECT_EQ(pick.m_strFolder, commentsFolder());
    hp.click(IDCANCEL);
  });
  ASSERT_TRUE(hp.click(kAddComment));
}

}  // namespace
}  // namespace kestrova
