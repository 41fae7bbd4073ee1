// The two "Changer" buttons: the chooser starts in the folder as typed, the
// folder is stored with its separator and written to PARAMS only on
// confirmation, and the current directory is the same afterwards.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/main_window_fixture.h"
#include "pickers/clip_fixtures.h"

namespace kestrova {
namespace {

using namespace track;
using testing::MainWindowTest;

using FolderChoiceTest = MainWindowTest;

TEST_F(FolderChoiceTest, ConfirmedFolderIsShownAndWrittenForEitherButton) {
  struct Case {
    int button;
    int edit;
    int filter;
  };
  for (const Case c : {Case{kChangeCommentsFolder, kCommentsFolderEdit, 104},
                       Case{kChangeMusicFolder, kMusicFolderEdit, 105}}) {
    SCOPED_TRACE(c.button);
    writeParams(70, 30, 5);
    testing::RecordingTrackDlg d(hp);
    ASSERT_TRUE(hp.open(d));
    // Typed by hand before the click: the chooser starts there, and the
    // slope typed goes to the file with the new folder.
    ASSERT_TRUE(hp.typeText(c.edit, "/sons/"));
    ASSERT_TRUE(hp.typeText(kSlopeEdit, "8"));
    hp.answerFolder(std::string("/voix/"));
    ASSERT_TRUE(hp.click(c.button));
    ASSERT_FALSE(hp.folderRequests().empty());
    EXPECT_EQ(hp.folderRequests().back().request.startFolder, "/sons/");
    EXPECT_EQ(hp.folderRequests().back().request.filterStringId, c.filter);
    EXPECT_EQ(d.GetDlgItemText(c.edit), "/voix/");
    const bool comments = c.button == kChangeCommentsFolder;
    EXPECT_EQ(params(), std::string(comments ? "/voix/\n" + musicFolder() + "\n"
                                             : commentsFolder() + "\n/voix/\n") +
                            "70 30 8");
    ASSERT_TRUE(hp.pressEscape());
  }
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(FolderChoiceTest, CancellingChangesNothingAndWritesNothing) {
  writeParams();
  const std::string before = params();
  open();
  ASSERT_TRUE(hp.typeText(kCommentsFolderEdit, "/tape/"));
  hp.answerFolder(std::nullopt);
  ASSERT_TRUE(hp.click(kChangeCommentsFolder));
  EXPECT_EQ(dlg.GetDlgItemText(kCommentsFolderEdit), "/tape/");
  EXPECT_EQ(dlg.state().commentsFolder, "/tape/");  // read before the chooser
  EXPECT_EQ(params(), before);
}

TEST_F(FolderChoiceTest, AFolderWithoutItsSeparatorGetsOne) {
  open();
  hp.answerFolder(std::string("/musiques"));
  ASSERT_TRUE(hp.click(kChangeMusicFolder));
  EXPECT_EQ(dlg.GetDlgItemText(kMusicFolderEdit), "/musiques/");
  EXPECT_EQ(dlg.state().musicFolder, "/musiques/");
}

TEST_F(FolderChoiceTest, AFolderChangeLeavesTheListsAndTheirTotalsAsShown) {
  writeParams();
  testing::writeClipOfDuration(musicFolder(), "theme", 95000);
  open();
  hp.onDialog(IDD_MUSIC_PICK, [this](CDialog&) { hp.click(IDOK); });
  ASSERT_TRUE(hp.click(kAddMusic));
  ASSERT_EQ(dlg.GetDlgItemText(kMusicTotal), "9s");
  // The new folder has no such clip; the total of the former one stays
  // until the next edit or recall.
  hp.answerFolder(dir.prefix() + "comments/");
  ASSERT_TRUE(hp.click(kChangeMusicFolder));
  EXPECT_EQ(dlg.state().musicFolder, commentsFolder());
  EXPECT_EQ(music().items(), std::vector<std::string>{"theme(100)"});
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "9s");
  EXPECT_TRUE(hp.errors().empty());
}

// A chooser that moves the current directory, as a file dialog may.
class WanderingChooser final : public FolderChooser {
 public:
  explicit WanderingChooser(std::string to) : to_(std::move(to)) {}
  std::optional<std::string> chooseFolder(const FolderRequest&, CDialog*) override {
    std::filesystem::current_path(to_);
    return to_ + "/";
  }

 private:
  std::string to_;
};

TEST_F(FolderChoiceTest, TheCurrentDirectoryIsRestoredSoSequencesStayInPlace) {
  open();
  const std::filesystem::path before = std::filesystem::current_path();
  WanderingChooser chooser(dir.file("music"));
  Services s = services();
  s.folderChooser = &chooser;
  ScopedServices scoped(s);
  ASSERT_TRUE(hp.click(kChangeCommentsFolder));
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(dlg.state().commentsFolder, dir.file("music") + "/");
  EXPECT_TRUE(std::filesystem::exists(dir.file("PARAMS")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("music/PARAMS")));

  ASSERT_TRUE(hp.typeText(kSequenceCombo, "apres"));
  ASSERT_TRUE(hp.click(kSaveSequence));
  EXPECT_TRUE(std::filesystem::exists(dir.file("SEQUENCES/apres.seq")));
}

}  // namespace
}  // namespace kestrova
