// "Fabriquer la bande sonore" from the main window: PARAMS rewritten on
// every press, the refusals and their messages, and the busy state while
// the comments are mixed (button 1016 disabled, progress bar shown and
// moving, wait cursor, the comment being mixed selected).
#include <filesystem>
#include <string>
#include <vector>

#include "mainwindow/main_window_fixture.h"
#include "pickers/clip_fixtures.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using namespace track;
using testing::MainWindowTest;

// The tests drive the build button and judge the result by the message boxes, the files on disk
// and the steps that the recording window collects at each progress move. SetUp() writes PARAMS
// and the clips before open(), because the window takes its folders and levels from that file.
// Numbers in comment entries are tenths of a second, and a clip length of 1000 makes one tenth, so
// clip a lasts 20. A build that ends, well or badly, has to pass expectIdle().
class BuildTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    testing::writeClipOfDuration(commentsFolder(), "a", 20000);
    testing::writeClipOfDuration(commentsFolder(), "b", 15000);
    testing::writeClipOfDuration(musicFolder(), "m1", 40000);
    testing::writeClipOfDuration(musicFolder(), "m2", 40000, 22050);
    open();
  }
  // True means only that the name was typed and the button pressed. A refused build returns true
  // as well, so callers look at the message boxes and the file for the outcome.
  bool build(const std::string& output) {
    return hp.typeText(kOutputNameEdit, output) && hp.click(kBuild);
  }
  // The window is idle: button enabled, bar hidden at 0, normal cursor.
  void expectIdle() {
    EXPECT_TRUE(dlg.GetButton(kBuild)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetProgressBar(kProgress)->IsWindowVisible());
    EXPECT_EQ(dlg.GetProgressBar(kProgress)->GetPos(), 0);
    EXPECT_FALSE(hp.waitCursorShown());
  }
  std::string soundtrack(const std::string& name) { return commentsFolder() + name + ".wav"; }
};

TEST_F(BuildTest, AcceptedBuildShowsTheBusyStateWhileMixingAndRestoresItAfter) {
  fill(comments(), {"a(30)", "MUET(10)", "b(20)"}, 0);
  // Two clips of 40 tenths give 80 of music for 30 + 10 + 20 = 60 of comments, which is enough.
  // The number in a music entry is not a duration.
  fill(music(), {"m1(100)", "m2(50)"});
  ASSERT_TRUE(build("bande"));
  EXPECT_TRUE(hp.messageBoxes().empty());
  EXPECT_TRUE(std::filesystem::exists(soundtrack("bande")));

  const auto& steps = dlg.steps;
  ASSERT_FALSE(steps.empty());
  int lastPosition = 0;
  int lastComment = 0;
  for (const auto& s : steps) {
    EXPECT_FALSE(s.buildEnabled);
    EXPECT_TRUE(s.progressVisible);
    EXPECT_TRUE(s.waitCursor);
    EXPECT_EQ(s.upper, 100);
    // The position must rise strictly from 1 to 99. The return to 0 after the mix therefore cannot
    // pass through SetProgress(), or it would be recorded here as a step backwards.
    EXPECT_GT(s.position, lastPosition);
    EXPECT_GE(s.commentSelection, lastComment);
    lastPosition = s.position;
    lastComment = s.commentSelection;
  }
  EXPECT_EQ(steps.front().position, 1);
  EXPECT_EQ(steps.back().position, 99);
  EXPECT_EQ(steps.front().commentSelection, 0);
  EXPECT_EQ(steps.back().commentSelection, 2);
  // The list keeps the last comment mixed.
  EXPECT_EQ(comments().GetCurSel(), 2);
  expectIdle();
  EXPECT_EQ(hp.waitCursorShows(), 1);
  // The totals are not refreshed by a build.
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "0s");
}

TEST_F(BuildTest, RefusalsShowTheirMessageAndLeaveTheWindowIdle) {
  struct Case {
    const char* label;
    std::vector<std::string> comments;
    std::vector<std::string> music;
    std::string output;
    int messageId;
    std::string text;
    bool busy;  // refused after the window became busy
  };
  // Two limits are missed by one tenth: a(19) against a clip of 20, and 30 + 11 = 41 of comments
  // against the 40 of m1. MUET needs no clip, whereas absent needs one and is refused only once
  // the mix is under way.
  const Case cases[] = {
      {"no output name", {"a(30)"}, {"m1"}, "", IDS_NAME_SOUNDTRACK,
       "Spécifiez le nom de la bande sonore", false},
      {"comment shorter than its clip", {"b(20)", "a(19)", "a(10)"}, {"m1"}, "bande",
       IDS_COMMENT_TOO_SHORT,
       "Le commentaire a a une durée totale inférieure à la durée enregistrée", false},
      {"too little music", {"a(30)", "MUET(11)"}, {"m1(100)"}, "bande", IDS_MUSIC_TOO_SHORT,
       "Durée musicale inférieure à celle des commentaires - Rajoutez des musiques", false},
      {"comment without a duration", {"pause"}, {"m1"}, "bande", IDS_COMMENT_NO_DURATION,
       "Le commentaire pause n'a pas de durée valable", false},
      {"comment clip missing", {"absent(10)"}, {"m1"}, "bande", IDS_CLIP_UNREADABLE,
       "Le son absent ne peut pas être lu (fichier introuvable)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hp.clearMessageBoxes();
    dlg.steps.clear();
    // The counter runs on from case to case, so only the difference belongs to this press.
    const int shows = hp.waitCursorShows();
    fill(comments(), c.comments);
    fill(music(), c.music);
    ASSERT_TRUE(build(c.output));
    // This check is fatal because the next lines index the first box.
    ASSERT_EQ(hp.messageBoxIds(), std::vector<int>{c.messageId});
    EXPECT_EQ(hp.messageBoxes()[0].text, c.text);
    EXPECT_EQ(hp.messageBoxes()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(hp.waitCursorShows() - shows, c.busy ? 1 : 0);
    expectIdle();
  }
  EXPECT_FALSE(std::filesystem::exists(soundtrack("bande")));
}

TEST_F(BuildTest, ASoundtrackThatCannotBeWrittenIsReported) {
  // A directory under the soundtrack's name makes writing the file fail. The recorded steps show
  // that mixing had begun by then.
  std::filesystem::create_directory(soundtrack("bande"));
  fill(comments(), {"a(30)"});
  fill(music(), {"m1"});
  ASSERT_TRUE(build("bande"));
  ASSERT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_SOUNDTRACK_NOT_WRITTEN});
  EXPECT_EQ(hp.messageBoxes()[0].text, "La bande sonore bande n'a pas pu être écrite");
  EXPECT_FALSE(dlg.steps.empty());
  expectIdle();
}

TEST_F(BuildTest, EveryPressRewritesParamsWithTheControlsJustRead) {
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "12"));
  ASSERT_TRUE(hp.scroll(kMusicLevelBar, SB_THUMBPOSITION, 25));
  // The scroll has already written PARAMS, so the file is removed to prove that the press itself
  // writes it, even when the empty name is refused.
  std::filesystem::remove(dir.file("PARAMS"));
  ASSERT_TRUE(build(""));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_NAME_SOUNDTRACK});
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 25 12");
}

TEST_F(BuildTest, AnInvalidSlopeIsReportedAndStopsTheBuild) {
  fill(comments(), {"a(30)"});
  fill(music(), {"m1"});
  ASSERT_TRUE(build("vide"));
  ASSERT_TRUE(hp.messageBoxes().empty());
  const auto before = std::filesystem::last_write_time(soundtrack("vide"));
  const auto size = std::filesystem::file_size(soundtrack("vide"));
  const std::size_t stepsBefore = dlg.steps.size();

  // The output name comes after the slope in the exchange, so it is not
  // read: building would replace "vide". The build stops after the message;
  // PARAMS is still rewritten with the values the exchange left.
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "abc"));
  ASSERT_TRUE(build("pente"));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");
  EXPECT_FALSE(std::filesystem::exists(soundtrack("pente")));
  EXPECT_EQ(std::filesystem::last_write_time(soundtrack("vide")), before);
  EXPECT_EQ(std::filesystem::file_size(soundtrack("vide")), size);
  // Rebuilding the same lists could give the same size, and a coarse clock the same time; the step
  // count would still differ.
  EXPECT_EQ(dlg.steps.size(), stepsBefore) << "the mix ran";
  expectIdle();

  hp.clearMessageBoxes();
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "0"));
  // The name pente is still in its edit field, so correcting the slope is enough for this press.
  ASSERT_TRUE(hp.click(kBuild));
  EXPECT_TRUE(hp.messageBoxes().empty());
  EXPECT_TRUE(std::filesystem::exists(soundtrack("pente")));
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 0");
}

}  // namespace
}  // namespace kestrova
