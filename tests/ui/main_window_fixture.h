// The main window's controller on a fake view, in a fresh current
// directory holding a comments and a music folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "project/temp_dir.h"
#include "support/clip_fixtures.h"
#include "ui/fake_views.h"
#include "ui/main_window_controller.h"

namespace kestrova::uitest {

// Runs a MainWindowController against fake services and a fake view, inside a temporary directory
// made current. The constructor only creates the two clip folders: a test writes the parameters
// and clips, calls ctl.open(), then fills the lists and acts. Member order matters: the directory
// comes first and the controller last, so the controller is built when all it relies on exists and
// is destroyed before any of it.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : cwd(dir.path()) {
    std::filesystem::create_directory(dir.file("comments"));
    std::filesystem::create_directory(dir.file("music"));
  }

  std::string commentsFolder() const { return dir.prefix() + "comments/"; }
  std::string musicFolder() const { return dir.prefix() + "music/"; }
  void writeParams(int commentLevel = 80, int musicLevel = 40, int slope = 5) const {
    // Two lines for the folders, then one line with the three numbers: the defaults give "80 40
    // 5".
    dir.write("PARAMS", commentsFolder() + "\n" + musicFolder() + "\n" + std::to_string(commentLevel) + " " +
                            std::to_string(musicLevel) + " " + std::to_string(slope));
  }
  std::string params() const { return dir.read("PARAMS"); }
  bool paramsExist() const { return std::filesystem::exists(dir.file("PARAMS")); }

  // Entries put into a list as a recalled sequence would.
  void fill(ListKind kind, const std::vector<std::string>& entries, int selected = -1) {
    std::string content;
    // A recalled sequence sets both lists, so the one not being filled is written back from its
    // present entries. Filling the music with Theme(100) after the comments gives the comment
    // lines, "/", then Theme(100).
    const std::vector<std::string>& other =
        ctl.entries(kind == ListKind::Comments ? ListKind::Music : ListKind::Comments).entries;
    const auto& c = kind == ListKind::Comments ? entries : other;
    const auto& m = kind == ListKind::Comments ? other : entries;
    for (const auto& e : c) content += e + "\n";
    content += "/\n";
    for (const auto& e : m) content += e + "\n";
    dir.write("SEQUENCES/_fill.seq", content);
    view.type(Field::SequenceName, "_fill");
    ctl.recallSequence();
    // The helper file, the typed name and the status are all cleared away, so later checks see
    // only what the test itself caused.
    std::filesystem::remove(dir.file("SEQUENCES/_fill.seq"));
    ctl.selectEntry(kind, selected);
    view.type(Field::SequenceName, "");
    view.status.clear();
  }
  // Runs what the build's thread posts to the window until it has ended.
  bool waitForBuild() {
    return view.thread.runUntil([&] { return !ctl.building(); });
  }
  // "Fabriquer la bande sonore", and its end.
  void buildAndWait() {
    ctl.buildSoundtrack();
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(waitForBuild());
  }
  // The pickers answer by choosing `clip` and typing `number`.
  void answerComment(const std::string& clip, const std::string& number) {
    // The name and number are captured by value because the callback runs later, when the picker
    // opens, and the arguments may be gone by then.
    view.onCommentPicker = [clip, number](CommentPickerController& p, FakePickerView& v) {
      const auto it = std::find(p.clips().begin(), p.clips().end(), clip);
      // Checked before the iterator becomes a row. On a missing clip the callback ends there, with
      // nothing validated.
      ASSERT_NE(it, p.clips().end());
      p.selectClip(static_cast<int>(it - p.clips().begin()));
      v.type(Field::CommentTotal, number);
      p.validate();
    };
  }
  void answerMusic(const std::string& clip, const std::string& number) {
    view.onMusicPicker = [clip, number](MusicPickerController& p, FakePickerView& v) {
      const auto it = std::find(p.clips().begin(), p.clips().end(), clip);
      ASSERT_NE(it, p.clips().end());
      p.selectClip(static_cast<int>(it - p.clips().begin()));
      v.type(Field::Amplification, number);
      p.validate();
    };
  }
  // The file names of the comments folder, sorted.
  std::vector<std::string> commentFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(commentsFolder()))
      names.push_back(e.path().filename().string());
    // The directory iterator promises no order, so sorting is what makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::vector<std::string>& comments() const { return ctl.entries(ListKind::Comments).entries; }
  const std::vector<std::string>& music() const { return ctl.entries(ListKind::Music).entries; }

  testing::TempDir dir;
  testing::CurrentDirectory cwd;
  FakeServices services;
  FakeMainView view;
  MainWindowController ctl{view};
};

}  // namespace kestrova::uitest
