// The waveform area while no sound plays: the plan of the lists as they
// stand, drawn again when the lists, the levels, the folders or the slope
// change; the build's refusal in its place; a built soundtrack's windows
// marked when it plays.
#include "resources/strings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

class PlanViewTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams(80, 40, 5);
    writeClipOfDuration(commentsFolder(), "a", 20000);  // 2 s
    writeClipOfDuration(musicFolder(), "m", 100000);    // 10 s
    ctl.open();
  }
};

TEST_F(PlanViewTest, ThePlanFollowsTheListsLevelsAndSlope) {
  // The empty lists: the build's refusal (no music), where the plan goes.
  EXPECT_GE(view.wave.plans, 1);
  EXPECT_FALSE(view.wave.plan.has_value());
  EXPECT_EQ(view.wave.refusal, loadString(IDS_MUSIC_TOO_SHORT));

  fill(ListKind::Comments, {"a(30)", "MUET(10)"});
  fill(ListKind::Music, {"m(80)"});
  ASSERT_TRUE(view.wave.plan.has_value()) << view.wave.refusal;
  const timeline::Timeline& t = *view.wave.plan;
  ASSERT_EQ(t.windows.size(), 2u);
  EXPECT_EQ(t.windows[0].speechEnd, 44100u);
  EXPECT_EQ(t.windows[1].start, 66150u);
  EXPECT_EQ(t.totalSamples, 88200u);
  EXPECT_EQ(t.rampSamples, 11025u);
  EXPECT_EQ(t.musicLevel, 40);
  ASSERT_EQ(t.pieces.size(), 1u);
  EXPECT_EQ(t.pieces[0].amplification, 80);

  // A level bar moved: the plan again, at the new level.
  const int before = view.wave.plans;
  ctl.scrollLevel(Level::Music, ScrollStep::LineRight);
  EXPECT_EQ(view.wave.plans, before + 1);
  EXPECT_EQ(view.wave.plan->musicLevel, 41);

  // The slope as typed is taken at the next command.
  view.type(Field::Slope, "0");
  view.type(Field::OutputName, "bande");
  buildAndWait();
  ASSERT_TRUE(view.wave.plan.has_value());
  EXPECT_EQ(view.wave.plan->rampSamples, 0u);

  // A list the build would refuse: its message, never a broken picture.
  fill(ListKind::Comments, {"a(10)"});
  EXPECT_FALSE(view.wave.plan.has_value());
  EXPECT_EQ(view.wave.refusal, formatString(IDS_COMMENT_TOO_SHORT, "a"));
}

TEST_F(PlanViewTest, TheBuiltSoundtrackPlaysWithItsWindowsMarked) {
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "a(40)"});
  fill(ListKind::Music, {"m"});
  view.type(Field::OutputName, "bande");
  buildAndWait();
  ASSERT_TRUE(view.messages.empty());
  ctl.playSoundtrack();
  ASSERT_FALSE(services.sound.played.empty());
  EXPECT_EQ(view.wave.marks, (std::vector<double>{0.0, 30.0 / 80, 40.0 / 80}));
  // A clip of the lists plays without marks.
  ctl.selectEntry(ListKind::Comments, 0);
  ctl.playSelection(ListKind::Comments);
  EXPECT_TRUE(view.wave.marks.empty());
}

}  // namespace
}  // namespace kestrova::uitest
