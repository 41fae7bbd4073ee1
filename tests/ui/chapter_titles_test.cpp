// The comments' own chapter titles in the window: the field of the selected
// comment, titles following their entries through every edit and through
// undo and redo, saved beside the sequence and recalled with it, and the
// chapters of a build titled by them.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "project/output_settings.h"
#include "project/project_settings.h"
#include "resources/strings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

class ChapterTitleTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    for (const char* clip : {"a", "b", "c"}) writeClipOfDuration(commentsFolder(), clip, 20000);
    writeClipOfDuration(musicFolder(), "m", 200000, 22050);
  }
  // Types `title` into the field of comment `index` and leaves the field.
  void title(int index, const std::string& text) {
    ctl.selectEntry(ListKind::Comments, index);
    view.type(Field::ChapterTitle, text);
    ctl.commitChapterTitle();
  }
  const std::vector<std::string>& titles() const { return ctl.chapterTitles(); }
  using Titles = std::vector<std::string>;
};

TEST_F(ChapterTitleTest, TitlesFollowTheirEntriesThroughEditsUndoAndRedo) {
  ctl.open();
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "b(20)", "c(20)"});
  EXPECT_EQ(titles(), Titles(4));

  // A pause has no chapter to title.
  title(1, "Silence");
  EXPECT_FALSE(view.titleEditable);
  EXPECT_EQ(titles(), Titles(4));
  EXPECT_EQ(view.fieldText(Field::ChapterTitle), "");

  // A tab or a line end becomes a space, blanks at either end go: the
  // titles file keeps one title a line.
  title(0, "  Intro\tpremi\xC3\xA8re\npartie ");
  EXPECT_EQ(titles(), (Titles{"Intro premi\xC3\xA8re partie", "", "", ""}));
  EXPECT_EQ(view.fieldText(Field::ChapterTitle), "Intro premi\xC3\xA8re partie");
  EXPECT_EQ(view.undoText, formatString(IDS_UNDO, loadString(IDS_CHAPTER_TITLE)));
  title(2, "Deux");
  // Leaving the field unchanged records nothing.
  const std::size_t commands = ctl.undoStack().size();
  title(2, "Deux");
  EXPECT_EQ(ctl.undoStack().size(), commands);

  const Titles typed = {"Intro premi\xC3\xA8re partie", "", "Deux", ""};
  EXPECT_EQ(titles(), typed);
  ctl.moveEntry(ListKind::Comments, 0, 3);
  EXPECT_EQ(comments(), (std::vector<std::string>{"MUET(10)", "b(20)", "c(20)", "a(30)"}));
  EXPECT_EQ(titles(), (Titles{"", "Deux", "", "Intro premi\xC3\xA8re partie"}));
  EXPECT_EQ(view.fieldText(Field::ChapterTitle), "Intro premi\xC3\xA8re partie");  // the moved entry, selected
  ctl.selectEntry(ListKind::Comments, 1);
  ctl.deleteEntry(ListKind::Comments);
  EXPECT_EQ(titles(), (Titles{"", "", "Intro premi\xC3\xA8re partie"}));

  // An inserted, added or dropped entry has no title of its own.
  answerComment("c", "20");
  ctl.selectEntry(ListKind::Comments, 2);
  ctl.insertEntry(ListKind::Comments);
  EXPECT_EQ(titles(), (Titles{"", "", "", "Intro premi\xC3\xA8re partie"}));
  EXPECT_EQ(view.fieldText(Field::ChapterTitle), "");
  view.dropAnswers.push_back("20");
  ctl.dropFiles(ListKind::Comments, {commentsFolder() + "b.wav"}, 0);
  EXPECT_EQ(titles(), (Titles{"", "", "", "", "Intro premi\xC3\xA8re partie"}));

  // Undo walks back through the drop, the insert, the delete and the move
  // to the titles as typed; redo does them again.
  for (int i = 0; i < 4; ++i) ctl.undo();
  EXPECT_EQ(titles(), typed);
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(30)", "MUET(10)", "b(20)", "c(20)"}));
  ctl.undo();  // the title "Deux"
  EXPECT_EQ(titles(), (Titles{"Intro premi\xC3\xA8re partie", "", "", ""}));
  ctl.redo();
  ctl.redo();
  EXPECT_EQ(titles(), (Titles{"", "Deux", "", "Intro premi\xC3\xA8re partie"}));
  // The field follows the selection the command put back.
  EXPECT_EQ(view.fieldText(Field::ChapterTitle), "Intro premi\xC3\xA8re partie");
}

TEST_F(ChapterTitleTest, AnEmptyFieldShowsWhatTheChapterIsTitledInstead) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string make = "ffmpeg -v error -y -i '" + commentsFolder() +
                           "a.wav' -metadata 'title=M\xC3\xA9t\xC3\xA9o' '" + commentsFolder() + "t.flac'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ctl.open();
  EXPECT_FALSE(view.titleEditable);  // nothing selected
  fill(ListKind::Comments, {"t(30)", "a(30)", "MUET(10)"});
  const std::vector<std::tuple<int, std::string, bool>> cases = {
      {0, "M\xC3\xA9t\xC3\xA9o", true},  // the clip's title tag
      {1, "a", true},                    // no tag: the clip's name
      {2, "", false},                    // a pause: no chapter
      {-1, "", false},                   // no comment selected
  };
  for (const auto& [index, placeholder, editable] : cases) {
    ctl.selectEntry(ListKind::Comments, index);
    EXPECT_EQ(view.titlePlaceholder, placeholder) << index;
    EXPECT_EQ(view.titleEditable, editable) << index;
  }
}

TEST_F(ChapterTitleTest, SavedBesideTheSequenceRecalledWithItAndTitlingTheBuild) {
  // Chapters on for the historic soundtrack: its labels file shows them.
  OutputSettings chapters;
  chapters.chapters = ChapterMode::PausesLeftOut;
  ASSERT_TRUE(storeDeliverySettings(chapters));
  ctl.open();
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "b(20)", "c(20)"});
  fill(ListKind::Music, {"m"});
  title(0, "Ouverture");
  title(3, "Fin");
  EXPECT_TRUE(ctl.listsChanged());  // a title counts as a change to save

  view.type(Field::SequenceName, "ep");
  ctl.saveSequence();
  ASSERT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_EQ(dir.read("SEQUENCES/ep.chapters"), "1\tOuverture\n4\tFin\n");
  EXPECT_EQ(dir.read("SEQUENCES/ep.seq"), "a(30)\nMUET(10)\nb(20)\nc(20)\n/\nm\n");  // the format it always had
  EXPECT_FALSE(ctl.listsChanged());

  // The build's chapters take the titles; the untitled one its clip's name.
  view.type(Field::OutputName, "bande");
  buildAndWait();
  ASSERT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_EQ(dir.read("comments/bande.wav.txt"),
            "0.000000\t3.000000\tOuverture\n4.000000\t6.000000\tb\n6.000000\t8.000000\tFin\n");

  // Recalled in another window: the titles come back with their entries; a
  // line for an entry the sequence does not have is left.
  dir.write("SEQUENCES/ep.chapters", "1\tOuverture\n4\tFin\n9\tNulle part\n");
  FakeMainView other;
  MainWindowController again(other);
  again.open();
  other.type(Field::SequenceName, "ep");
  again.recallSequence();
  EXPECT_EQ(again.chapterTitles(), (Titles{"Ouverture", "", "", "Fin"}));
  again.selectEntry(ListKind::Comments, 3);
  EXPECT_EQ(other.fieldText(Field::ChapterTitle), "Fin");
  EXPECT_FALSE(again.listsChanged());

  // Every title emptied: the titles file goes, the sequence stays.
  title(0, "");
  title(3, " ");
  view.answers.push_back(true);  // "La séquence existe déjà..L'écraser?"
  ctl.saveSequence();
  EXPECT_FALSE(std::filesystem::exists(dir.file("SEQUENCES/ep.chapters")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("SEQUENCES/ep.seq")));
}

TEST_F(ChapterTitleTest, TitlesThatCannotBeReadOrWrittenAreSaidAndNothingIsLost) {
  ctl.open();
  fill(ListKind::Comments, {"a(30)", "b(20)"});
  fill(ListKind::Music, {"m"});
  title(0, "Un");
  view.type(Field::SequenceName, "ep");
  ctl.saveSequence();
  ASSERT_EQ(dir.read("SEQUENCES/ep.chapters"), "1\tUn\n");

  // A sequence file that cannot be replaced (a folder in its place): the
  // titles file keeps the titles of the sequence it stands beside.
  const std::string seq = dir.read("SEQUENCES/ep.seq");
  title(1, "Deux");
  std::filesystem::rename(dir.file("SEQUENCES/ep.seq"), dir.file("ep.seq.kept"));
  std::filesystem::create_directory(dir.file("SEQUENCES/ep.seq"));
  view.answers.push_back(true);  // "La séquence existe déjà..L'écraser?"
  ctl.saveSequence();
  EXPECT_EQ(dir.read("SEQUENCES/ep.chapters"), "1\tUn\n");
  EXPECT_EQ(view.status, formatString(IDS_PARAMS_NOT_WRITTEN, "SEQUENCES/ep.seq"));
  EXPECT_TRUE(ctl.listsChanged());
  std::filesystem::remove(dir.file("SEQUENCES/ep.seq"));
  std::filesystem::rename(dir.file("ep.seq.kept"), dir.file("SEQUENCES/ep.seq"));

  // A titles file that cannot be read (a FIFO): the save writes nothing
  // and says which file; the recall takes the lists and says the chapters
  // take their clips' titles.
  std::filesystem::remove(dir.file("SEQUENCES/ep.chapters"));
  ASSERT_EQ(::mkfifo(dir.file("SEQUENCES/ep.chapters").c_str(), 0644), 0);
  view.answers.push_back(true);
  ctl.saveSequence();
  ASSERT_EQ(view.messageIds(), std::vector<int>{IDS_PARAMS_NOT_WRITTEN});
  EXPECT_EQ(view.messages[0].text, formatString(IDS_PARAMS_NOT_WRITTEN, "SEQUENCES/ep.chapters"));
  EXPECT_EQ(dir.read("SEQUENCES/ep.seq"), seq);

  view.messages.clear();
  view.answers.push_back(true);  // the lists changed since: recall all the same
  ctl.recallSequence();
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(30)", "b(20)"}));
  EXPECT_EQ(titles(), Titles(2));
  ASSERT_EQ(view.messageIds(), std::vector<int>{IDS_CHAPTER_TITLES_UNREADABLE});
  EXPECT_NE(view.messages[0].text.find("SEQUENCES/ep.chapters"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::uitest
