// The main window opened on the headless backend in a fresh current
// directory, with helpers to put entries into its lists and to read PARAMS.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mainwindow/track_dlg.h"
#include "platform/headless/headless_platform.h"
#include "project/temp_dir.h"

namespace kestrova::testing {

// The main window, recording what the window shows at every move of the
// progress bar during a build.
class RecordingTrackDlg : public CTrackDlg {
 public:
  struct Step {
    int position = 0;
    int upper = 0;
    bool buildEnabled = false;
    bool progressVisible = false;
    int commentSelection = -1;
    bool waitCursor = false;
  };
  explicit RecordingTrackDlg(const headless::HeadlessPlatform& hp) : hp_(hp) {}

  void SetProgress(int id, int position) override {
    CTrackDlg::SetProgress(id, position);
    Step s;
    s.position = GetProgressBar(track::kProgress)->GetPos();
    s.upper = GetProgressBar(track::kProgress)->upper();
    s.buildEnabled = GetButton(track::kBuild)->IsWindowEnabled();
    s.progressVisible = GetProgressBar(track::kProgress)->IsWindowVisible();
    s.commentSelection = GetListBox(track::kCommentList)->GetCurSel();
    s.waitCursor = hp_.waitCursorShown();
    steps.push_back(s);
  }

  std::vector<Step> steps;

 private:
  const headless::HeadlessPlatform& hp_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : cwd(dir.path()) {
    std::filesystem::create_directory(dir.file("comments"));
    std::filesystem::create_directory(dir.file("music"));
  }

  // The two clip folders of the test, as the program keeps folders.
  std::string commentsFolder() const { return dir.prefix() + "comments/"; }
  std::string musicFolder() const { return dir.prefix() + "music/"; }
  // A PARAMS file naming the test's folders.
  void writeParams(int commentLevel = 80, int musicLevel = 40, int slope = 5) const {
    dir.write("PARAMS", commentsFolder() + "\n" + musicFolder() + "\n" +
                            std::to_string(commentLevel) + " " + std::to_string(musicLevel) +
                            " " + std::to_string(slope));
  }
  std::string params() const { return dir.read("PARAMS"); }
  bool paramsExist() const { return std::filesystem::exists(dir.file("PARAMS")); }

  void open() { ASSERT_TRUE(hp.open(dlg)); }

  ListBox& comments() { return *dlg.GetListBox(track::kCommentList); }
  ListBox& music() { return *dlg.GetListBox(track::kMusicList); }
  // Fills a list as an earlier edit would have, selecting `selected`.
  static void fill(ListBox& list, const std::vector<std::string>& entries, int selected = -1) {
    list.ResetContent();
    for (const std::string& e : entries) list.AddString(e);
    list.SetCurSel(selected);
  }

  TempDir dir;
  CurrentDirectory cwd;
  headless::HeadlessPlatform hp;
  RecordingTrackDlg dlg{hp};
};

}  // namespace kestrova::testing
