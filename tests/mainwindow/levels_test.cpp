// The two level bars: every scroll code, the rewriting of PARAMS with the
// members as last read, and the left arrow of a bar that starts at 0.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mainwindow/main_window_fixture.h"

namespace kestrova {
namespace {

using namespace track;
using testing::MainWindowTest;

using LevelsTest = MainWindowTest;

// Each row gives a starting level, one scroll message and the level expected afterwards, and the
// first test runs the rows on both bars with a new window each time. The starting level goes in
// through PARAMS, which can hold values outside 0 to 100. The later tests follow a whole drag and
// the state of the arrows on the fixture's own window.
struct ScrollCase {
  int start;
  unsigned code;
  // Matters only to the two thumb codes; the other rows pass 0.
  unsigned pos;
  int expected;
  // False only for a right step from 100 or above. A left step at 0 changes nothing either, yet it
  // writes.
  bool writes;
};

TEST_F(LevelsTest, EveryScrollCodeOnBothBars) {
  // A line moves by 1 and a page right by 10, stopping at 100 (95 gives 100). A level already past
  // the end is not pulled back by a right step: 150 stays 150. A line left stops at exactly 0 but
  // goes on below it, from -3 to -4, while a page left from -3 gives 0.
  const ScrollCase cases[] = {
      {0, SB_LINELEFT, 0, 0, true},        {0, SB_PAGELEFT, 0, 0, true},
      {5, SB_PAGELEFT, 0, 0, true},        {50, SB_LINELEFT, 0, 49, true},
      {50, SB_LINERIGHT, 0, 51, true},     {50, SB_PAGERIGHT, 0, 60, true},
      {95, SB_PAGERIGHT, 0, 100, true},    {99, SB_LINERIGHT, 0, 100, true},
      {100, SB_LINERIGHT, 0, 100, false},  {100, SB_PAGERIGHT, 0, 100, false},
      {150, SB_LINERIGHT, 0, 150, false},  {150, SB_PAGERIGHT, 0, 150, false},
      {150, SB_LINELEFT, 0, 149, true},    {-3, SB_LINELEFT, 0, -4, true},
      {-3, SB_PAGELEFT, 0, 0, true},       {40, SB_THUMBTRACK, 37, 37, true},
      {40, SB_THUMBPOSITION, 0, 0, true},  {40, SB_ENDSCROLL, 0, 40, true},
      {40, SB_TOP, 0, 40, true},           {40, SB_BOTTOM, 0, 40, true},
      // The lowest level a parameters file can hold: no step below it.
      {INT32_MIN, SB_LINELEFT, 0, INT32_MIN, true},
      {INT32_MIN, SB_PAGELEFT, 0, 0, true},
      {INT32_MIN + 5, SB_PAGELEFT, 0, 0, true},
  };
  for (int bar : {kCommentLevelBar, kMusicLevelBar}) {
    for (const ScrollCase& c : cases) {
      SCOPED_TRACE("bar " + std::to_string(bar) + " from " + std::to_string(c.start) +
                   " code " + std::to_string(c.code));
      const bool comment = bar == kCommentLevelBar;
      writeParams(comment ? c.start : 80, comment ? 40 : c.start, 5);
      testing::RecordingTrackDlg d(hp);
      ASSERT_TRUE(hp.open(d));
      // With the file from writeParams() gone, its presence after the message proves a write.
      std::filesystem::remove(dir.file("PARAMS"));
      // Sent as the bar sends it, whatever state its arrows are in.
      d.SendMessage(Message::hscroll(bar, c.code, c.pos));
      const int level = comment ? d.state().commentLevel : d.state().musicLevel;
      EXPECT_EQ(level, c.expected);
      // The member keeps a level such as 150 or -4; only the bar's position is held within 0 to
      // 100.
      EXPECT_EQ(d.GetScrollBar(bar)->GetScrollPos(), std::clamp(c.expected, 0, 100));
      ASSERT_EQ(paramsExist(), c.writes);
      if (c.writes) {
        const std::string third = comment ? std::to_string(c.expected) + " 40 5"
                                          : "80 " + std::to_string(c.expected) + " 5";
        EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n" + third);
      }
      ASSERT_TRUE(hp.pressEscape());
    }
  }
}

TEST_F(LevelsTest, ADragWritesTheFoldersAndSlopeLastReadNotThoseTypedSince) {
  writeParams(80, 40, 5);
  open();
  ASSERT_TRUE(hp.typeText(kCommentsFolderEdit, "/ailleurs/"));
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "9"));
  for (unsigned pos : {60u, 45u, 37u}) ASSERT_TRUE(hp.scroll(kCommentLevelBar, SB_THUMBTRACK, pos));
  ASSERT_TRUE(hp.scroll(kCommentLevelBar, SB_THUMBPOSITION, 37));
  ASSERT_TRUE(hp.scroll(kCommentLevelBar, SB_ENDSCROLL));
  EXPECT_EQ(dlg.state().commentLevel, 37);
  EXPECT_EQ(dlg.GetScrollBar(kCommentLevelBar)->GetScrollPos(), 37);
  // The level is the one dragged to, but the slope is still 5 and not the 9 typed, because
  // scrolling does not read the edit fields.
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n37 40 5");
  EXPECT_EQ(dlg.GetDlgItemText(kCommentsFolderEdit), "/ailleurs/");
}

TEST_F(LevelsTest, ABarThatStartsAtZeroKeepsItsLeftArrowDisabled) {
  writeParams(80, 0, 5);
  open();
  ScrollBar* bar = dlg.GetScrollBar(kMusicLevelBar);
  EXPECT_FALSE(bar->leftArrowEnabled());
  // The backend refuses a line left through a disabled arrow, which is why the table test sends
  // its messages directly.
  EXPECT_FALSE(hp.scroll(kMusicLevelBar, SB_LINELEFT));
  ASSERT_TRUE(hp.scroll(kMusicLevelBar, SB_PAGERIGHT));
  EXPECT_EQ(dlg.state().musicLevel, 10);
  EXPECT_FALSE(bar->leftArrowEnabled());
  EXPECT_TRUE(dlg.GetScrollBar(kCommentLevelBar)->leftArrowEnabled());
}

}  // namespace
}  // namespace kestrova
