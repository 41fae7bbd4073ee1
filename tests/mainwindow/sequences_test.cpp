// Saving and recalling sequences from the main window: the refusals 106 to
// 109, the question 107, the combo refilled in name order, the lists and
// totals after a recall.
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

// The tests type a name into the combo, press save or recall, and compare the file under SEQUENCES
// with the lists and totals shown. A sequence file holds the comment entries one per line, a line
// with a single slash, then the music entries. Saving asks before it replaces a file, and a
// refused recall leaves the lists as they were. The selection is not stored: a recall selects the
// last entry of each list.
class SequencesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    testing::writeClipOfDuration(musicFolder(), "theme", 95000);
    open();
  }
  std::string sequence(const std::string& name) { return dir.read("SEQUENCES/" + name + ".seq"); }
  // True means only that the typing and the click went through. A refused name or a declined
  // overwrite returns true too, and recall() works the same way.
  bool save(const std::string& name) {
    return hp.typeText(kSequenceCombo, name) && hp.click(kSaveSequence);
  }
  bool recall(const std::string& name) {
    return hp.typeText(kSequenceCombo, name) && hp.click(kRecallSequence);
  }
};

TEST_F(SequencesTest, SaveThenRecallGivesTheSameListsWithTheLastEntriesSelected) {
  fill(comments(), {"intro(45)", "MUET(30)"}, 0);
  fill(music(), {"theme(100)"}, 0);
  ASSERT_TRUE(save("visite"));
  EXPECT_EQ(sequence("visite"), "intro(45)\nMUET(30)\n/\ntheme(100)\n");
  EXPECT_EQ(dlg.GetComboBox(kSequenceCombo)->items(), std::vector<std::string>{"visite"});
  EXPECT_EQ(dlg.GetDlgItemText(kSequenceCombo), "visite");

  // The lists are changed first, so that the recall has something to replace.
  fill(comments(), {"autre(10)"});
  fill(music(), {});
  // The name is used as typed: there is no VISITE.seq.
  ASSERT_TRUE(recall("VISITE"));
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_NO_SEQUENCE});
  EXPECT_EQ(comments().items(), std::vector<std::string>{"autre(10)"});

  ASSERT_TRUE(recall("visite"));
  EXPECT_EQ(comments().items(), (std::vector<std::string>{"intro(45)", "MUET(30)"}));
  EXPECT_EQ(music().items(), std::vector<std::string>{"theme(100)"});
  // The first comment was selected when the sequence was saved; the recall selects the last.
  EXPECT_EQ(comments().GetCurSel(), 1);
  EXPECT_EQ(music().GetCurSel(), 0);
  // 45 + 30 = 75 tenths of a second, shown as 7s. The music total comes from the clip theme, which
  // lasts 95 tenths.
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "7s");
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "9s");
  // The one box is from the refused VISITE; the recall that worked added none.
  EXPECT_EQ(hp.messageBoxIds().size(), 1u);
}

TEST_F(SequencesTest, EmptyListsSaveAsTheSeparatorAloneAndRecallEmptiesBothLists) {
  ASSERT_TRUE(save("vide"));
  EXPECT_EQ(sequence("vide"), "/\n");
  // Filled so that the recall has entries to remove.
  fill(comments(), {"a(1)"}, 0);
  fill(music(), {"b(1)"}, 0);
  ASSERT_TRUE(recall("vide"));
  EXPECT_EQ(comments().GetCount(), 0);
  EXPECT_EQ(music().GetCount(), 0);
  EXPECT_EQ(comments().GetCurSel(), kNone);
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "0s");
  EXPECT_EQ(dlg.GetDlgItemText(kMusicTotal), "0s");
}

TEST_F(SequencesTest, HandWrittenFilesAreTakenLineByLine) {
  // Blank lines are skipped and the carriage return after pause is dropped. Only the first slash
  // separates the lists; the second is taken as a music entry.
  dir.write("SEQUENCES/main.seq", "\npause\r\n\nintro(45)\n/\ntheme(100)\n/\n\n");
  ASSERT_TRUE(recall("main"));
  EXPECT_EQ(comments().items(), (std::vector<std::string>{"pause", "intro(45)"}));
  EXPECT_EQ(music().items(), (std::vector<std::string>{"theme(100)", "/"}));
  EXPECT_EQ(music().GetCurSel(), 1);
  // The entry pause has no number and adds nothing, which leaves 45 tenths.
  EXPECT_EQ(dlg.GetDlgItemText(kCommentTotal), "4s");
}

TEST_F(SequencesTest, SavingOverAnExistingSequenceAsksFirst) {
  fill(comments(), {"intro(45)"});
  ASSERT_TRUE(save("visite"));
  fill(comments(), {"fin(20)"});

  hp.answerMessageBox(IDNO);
  ASSERT_TRUE(save("visite"));
  // A single box in all: the first save of visite found no file and asked nothing.
  ASSERT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_SEQUENCE_EXISTS});
  EXPECT_EQ(hp.messageBoxes()[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(hp.messageBoxes()[0].text, "La séquence existe déjà..L'écraser?");
  EXPECT_EQ(sequence("visite"), "intro(45)\n/\n");

  hp.answerMessageBox(IDYES);
  ASSERT_TRUE(save("visite"));
  EXPECT_EQ(sequence("visite"), "fin(20)\n/\n");
  EXPECT_TRUE(hp.errors().empty());
}

TEST_F(SequencesTest, ANewSequenceTakesItsPlaceInNameOrder) {
  for (const char* name : {"piste10", "intro", "piste1"}) ASSERT_TRUE(save(name));
  ASSERT_TRUE(save("Piste2"));
  // Case is ignored and digits compare as numbers, so Piste2 falls between piste1 and piste10. A
  // plain character order would put Piste2 first, for its capital.
  EXPECT_EQ(dlg.GetComboBox(kSequenceCombo)->items(),
            (std::vector<std::string>{"intro", "piste1", "Piste2", "piste10"}));
  EXPECT_EQ(dlg.GetDlgItemText(kSequenceCombo), "Piste2");
  // Choosing a name in the list only puts it into the edit field.
  ASSERT_TRUE(hp.selectComboItem(kSequenceCombo, 0));
  EXPECT_EQ(dlg.GetDlgItemText(kSequenceCombo), "intro");
  EXPECT_TRUE(hp.messageBoxes().empty());
}

TEST_F(SequencesTest, NamesThatCannotNameAFileAreRefusedLikeAnEmptyName) {
  fill(comments(), {"a(1)"});
  // The last name is 252 characters long, so with .seq it reaches 256, one more than the 255 that
  // common file systems allow.
  for (const std::string& name :
       std::vector<std::string>{"", "../PARAMS", "a/b", "..", std::string(252, 'x')}) {
    SCOPED_TRACE(name);
    hp.clearMessageBoxes();
    ASSERT_TRUE(save(name));
    ASSERT_TRUE(recall(name));
    // One box from each button, in the order pressed: saving and recalling refuse the same names
    // with different messages.
    EXPECT_EQ(hp.messageBoxIds(), (std::vector<int>{IDS_NAME_SEQUENCE, IDS_SELECT_SEQUENCE}));
  }
  EXPECT_EQ(comments().items(), std::vector<std::string>{"a(1)"});
  // None of the refused names left a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("SEQUENCES")));
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");
}

TEST_F(SequencesTest, AnInvalidSlopeStillLetsTheSaveGoOn) {
  fill(comments(), {"a(1)"});
  ASSERT_TRUE(hp.typeText(kSlopeEdit, "x"));
  ASSERT_TRUE(save("suite"));
  // The bad slope is reported once but does not end the save, whereas the build button stops after
  // the same message.
  EXPECT_EQ(hp.messageBoxIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(sequence("suite"), "a(1)\n/\n");
}

}  // namespace
}  // namespace kestrova
