// The main window's controller: start-up, closing, folders, levels, list
// editing, sequences and the quit question.
#include <algorithm>

#include "resources/strings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

// With no PARAMS file to read, the fields and bars show the built-in start: both clip folders at
// the root, slope 5, levels 80 and 40. Opening creates the SEQUENCES directory but leaves PARAMS
// unwritten, so a window opened and closed at once does not fix these values on disk.
TEST_F(MainWindowTest, FirstStartInAnEmptyDirectory) {
  ctl.open();
  EXPECT_EQ(view.fieldText(Field::CommentsFolder), "/");
  EXPECT_EQ(view.fieldText(Field::MusicFolder), "/");
  EXPECT_EQ(view.fieldText(Field::SoundtrackFolder), "");
  EXPECT_EQ(view.fieldText(Field::Slope), "5");
  EXPECT_EQ(view.fieldText(Field::OutputName), "");
  EXPECT_EQ(view.fieldText(Field::SequenceName), "");
  EXPECT_EQ(view.levels[Level::Comment], 80);
  EXPECT_EQ(view.levels[Level::Music], 40);
  EXPECT_TRUE(ctl.leftArrowEnabled(Level::Comment));
  EXPECT_TRUE(view.sequenceNames.empty());
  EXPECT_EQ(view.totals[ListKind::Comments], "0s");
  EXPECT_EQ(view.totals[ListKind::Music], "0s");
  EXPECT_FALSE(view.progressVisible);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("SEQUENCES")));
  EXPECT_FALSE(paramsExist());
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MainWindowTest, ReadsParamsSettingsAndTheSavedSequencesInNameOrder) {
  // The arguments are the comment level, the music level and the slope, the three numbers on the
  // last line of PARAMS. Both levels are edge values: 0 is where the left arrow goes dead, and 150
  // lies past the bar's end at 100 yet must be kept as read.
  writeParams(0, 150, 12);
  dir.write("SETTINGS", "other=1\nsoundtrack_folder=/bandes/\n");
  std::filesystem::create_directory(dir.file("SEQUENCES"));
  // Each name tests one rule of the list. The extension matches in any case, so Piste2.SEQ is in
  // and notes.txt is out. Digits compare as numbers and letters without case: plain text order
  // would put piste10 ahead of Piste2.
  for (const char* name : {"piste10.seq", "Piste2.SEQ", "piste1.seq", "intro.seq", "notes.txt"}) {
    dir.write(std::string("SEQUENCES/") + name, "/\n");
  }
  ctl.open();
  EXPECT_EQ(view.fieldText(Field::CommentsFolder), commentsFolder());
  EXPECT_EQ(view.fieldText(Field::SoundtrackFolder), "/bandes/");
  EXPECT_EQ(view.fieldText(Field::Slope), "12");
  EXPECT_FALSE(ctl.leftArrowEnabled(Level::Comment));  // starts at 0
  EXPECT_TRUE(ctl.leftArrowEnabled(Level::Music));
  EXPECT_EQ(view.levels[Level::Music], 150);  // the bar shows the nearest end
  EXPECT_EQ(view.sequenceNames, (std::vector<std::string>{"intro", "piste1", "Piste2", "piste10"}));
}

TEST_F(MainWindowTest, SortieReadsTheFieldsAndAnInvalidSlopeKeepsTheWindowOpen) {
  writeParams(80, 40, 7);
  ctl.open();
  // The slope is read before the output name, so a refusal here stops the reading halfway. The
  // state must then still hold the 7 loaded from PARAMS, not a zero or a partly read number.
  view.type(Field::Slope, "abc");
  view.type(Field::OutputName, "bande");
  EXPECT_FALSE(ctl.exitRequested());
  // Shown once, the focus on the slope with its text selected, the output
  // name after it not read.
  ASSERT_EQ(view.messageIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(view.messages[0].text, "Tapez un nombre entier.");
  EXPECT_EQ(view.focus, Field::Slope);
  EXPECT_TRUE(view.selectedAll);
  EXPECT_EQ(ctl.state().slope, 7);
  EXPECT_EQ(ctl.state().outputName, "");

  // Spaces around the number are accepted. The output name typed earlier is still in its field, so
  // this second attempt reads it without its being typed again.
  view.type(Field::Slope, " 9 ");
  EXPECT_TRUE(ctl.exitRequested());
  EXPECT_EQ(ctl.state().slope, 9);
  EXPECT_EQ(ctl.state().outputName, "bande");
  // Closing writes nothing.
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 7");
}

TEST_F(MainWindowTest, ClosingAsksFirstOnlyWhenTheListsChangedSinceTheLastSave) {
  writeParams();
  writeClipOfDuration(commentsFolder(), "a", 20000);
  ctl.open();
  // Unchanged: Escape, the close box and SORTIE close without a question;
  // Escape reads nothing.
  view.type(Field::Slope, "abc");
  EXPECT_TRUE(ctl.closeRequested());
  EXPECT_TRUE(view.questions.empty());
  EXPECT_TRUE(view.messages.empty());
  // A valid slope is put back because SORTIE reads the fields: with "abc" left in, the later exits
  // would be refused for the slope before the question about the lists could be tested.
  view.type(Field::Slope, "5");

  // The callback runs while addEntry has the picker open. Clip a is the only one in the folder, so
  // it is preselected with its own duration as total: 20000 ten-thousandths of a second are 20
  // tenths, hence a(20).
  view.onCommentPicker = [](CommentPickerController& p, FakePickerView&) { p.validate(); };
  ctl.addEntry(ListKind::Comments);
  ASSERT_EQ(comments(), std::vector<std::string>{"a(20)"});
  // The values are positions in the row of buttons checked below, and they are also what the fake
  // view hands back as the user's choice. Reordering the buttons means reordering this enum.
  enum { Save, Discard, Stay };
  // Both ways out must ask the same question. Discard lets the window close but does not mark the
  // lists as saved, so the second round, on the same controller, is asked again.
  for (bool sortie : {true, false}) {
    SCOPED_TRACE(sortie ? "SORTIE" : "Escape");
    view.questions.clear();
    view.choices = {Stay};
    EXPECT_FALSE(sortie ? ctl.exitRequested() : ctl.closeRequested());
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0].text,
              "Les listes ont changé depuis la dernière sauvegarde. Les sauver avant de quitter ?");
    EXPECT_EQ(view.choiceButtons, (std::vector<std::string>{"Sauver la séquence", "Quitter sans sauver", "Annuler"}));
    // Enter saves, Escape stays: neither loses the lists.
    EXPECT_EQ(view.choiceDefault, Save);
    EXPECT_EQ(view.choiceEscape, Stay);
    view.choices = {Discard};
    EXPECT_TRUE(sortie ? ctl.exitRequested() : ctl.closeRequested());
  }
  // "Sauver la séquence" without a name says so and keeps the window open.
  view.choices = {Save};
  // A save that fails must cancel the closing as well, otherwise choosing to save would lose the
  // lists. Until here no message had been shown, so the list of messages holds just this one.
  EXPECT_FALSE(ctl.closeRequested());
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_NAME_SEQUENCE});
  // With a name it saves, then closes.
  view.type(Field::SequenceName, "s");
  view.choices = {Save};
  EXPECT_TRUE(ctl.closeRequested());
  EXPECT_TRUE(std::filesystem::exists(dir.file("SEQUENCES/s.seq")));
  EXPECT_EQ(view.status, "Séquence s sauvée");
  // Saved: no question any more.
  view.questions.clear();
  EXPECT_TRUE(ctl.closeRequested());
  EXPECT_TRUE(view.questions.empty());
}

// ------------------------------------------------------------ levels

struct ScrollCase {
  // The level put in PARAMS before the window opens. It may lie outside 0 to 100, since a
  // parameters file can hold such a level.
  int32_t start;
  ScrollStep step;
  // The thumb's position, which matters for the two thumb steps; the other rows leave it at 0.
  int pos;
  int32_t expected;
  // Whether the End that follows writes PARAMS. This is not the same as the level having changed:
  // a page left from 0 stays at 0 and still writes, while a step right from 100 stays at 100 and
  // writes nothing.
  bool writes;
};

TEST_F(MainWindowTest, EveryScrollStepOnBothBars) {
  using S = ScrollStep;
  // A line step moves by 1 and a page by 10. Pages stop at the ends: 5 - 10 gives 0 and 95 + 10
  // gives 100. A level already past an end is not pulled back by a line step: 150 goes to 149 and
  // -3 to -4. Near INT32_MIN the subtraction itself would overflow, so a line step stays put there
  // and a page goes to 0.
  const ScrollCase cases[] = {
      // A bar that starts at 0 keeps its left arrow disabled: no step.
      {0, S::LineLeft, 0, 0, false},
      {0, S::PageLeft, 0, 0, true},
      {5, S::PageLeft, 0, 0, true},
      {50, S::LineLeft, 0, 49, true},
      {50, S::LineRight, 0, 51, true},
      {50, S::PageRight, 0, 60, true},
      {95, S::PageRight, 0, 100, true},
      {99, S::LineRight, 0, 100, true},
      {100, S::LineRight, 0, 100, false},
      {100, S::PageRight, 0, 100, false},
      {150, S::LineRight, 0, 150, false},
      {150, S::PageRight, 0, 150, false},
      {150, S::LineLeft, 0, 149, true},
      {-3, S::LineLeft, 0, -4, true},
      {-3, S::PageLeft, 0, 0, true},
      {40, S::ThumbTrack, 37, 37, true},
      {40, S::ThumbPosition, 0, 0, true},
      {40, S::End, 0, 40, false},
      // The lowest level a parameters file can hold: no step below it.
      {INT32_MIN, S::LineLeft, 0, INT32_MIN, true},
      {INT32_MIN, S::PageLeft, 0, 0, true},
      {INT32_MIN + 5, S::PageLeft, 0, 0, true},
  };
  for (Level bar : {Level::Comment, Level::Music}) {
    for (const ScrollCase& c : cases) {
      const bool comment = bar == Level::Comment;
      SCOPED_TRACE(std::string(comment ? "comment" : "music") + " from " + std::to_string(c.start) + " step " +
                   std::to_string(static_cast<int>(c.step)));
      // The bar not under test gets its usual level, 80 or 40. The check of the whole file below
      // then also shows that moving one bar leaves the other's level alone.
      writeParams(comment ? c.start : 80, comment ? 40 : c.start, 5);
      // A new view and controller for each row, so that a move still waiting to be written in one
      // row cannot cause the write seen in the next.
      FakeMainView v;
      MainWindowController m(v);
      m.open();
      // With the file gone after opening, its mere existence later tells whether the controller
      // wrote it, even where the level written equals the starting one.
      std::filesystem::remove(dir.file("PARAMS"));
      m.scrollLevel(bar, c.step, c.pos);
      EXPECT_EQ(comment ? m.state().commentLevel : m.state().musicLevel, c.expected);
      EXPECT_EQ(v.levels[bar], c.expected);
      // PARAMS is written once the bar stops moving, not at each step.
      EXPECT_FALSE(paramsExist());
      // The End closes the movement begun above. In the row whose own step is End this is a second
      // one, and with no movement before it neither of them writes.
      m.scrollLevel(bar, S::End);
      ASSERT_EQ(paramsExist(), c.writes);
      if (c.writes) {
        const std::string third =
            comment ? std::to_string(c.expected) + " 40 5" : "80 " + std::to_string(c.expected) + " 5";
        EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n" + third);
      }
    }
  }
}

TEST_F(MainWindowTest, ADragWritesTheFoldersAndSlopeLastReadNotThoseTypedSince) {
  writeParams(80, 40, 5);
  ctl.open();
  view.type(Field::CommentsFolder, "/ailleurs/");
  view.type(Field::Slope, "9");
  std::filesystem::remove(dir.file("PARAMS"));
  // Each position replaces the level in the state at once, so the write at the end holds the last
  // one, 37, and not 60 or 45.
  for (int pos : {60, 45, 37}) ctl.scrollLevel(Level::Comment, ScrollStep::ThumbTrack, pos);
  ctl.scrollLevel(Level::Comment, ScrollStep::ThumbPosition, 37);
  EXPECT_FALSE(paramsExist()) << "nothing written while the thumb moves";

  ctl.scrollLevel(Level::Comment, ScrollStep::End);
  EXPECT_EQ(ctl.state().commentLevel, 37);
  // The write takes the state as it was last read, here from PARAMS at opening. The folder and the
  // slope of 9 typed since are in the fields but not yet in the state, and scrolling must not read
  // them in.
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n37 40 5");
  EXPECT_EQ(view.fieldText(Field::CommentsFolder), "/ailleurs/");
}

// ------------------------------------------------------------ folders

TEST_F(MainWindowTest, AChosenFolderIsShownAndKeptCancellingChangesNothing) {
  writeParams();
  ctl.open();
  // The answer comes without its final separator on purpose: clip paths are made by joining folder
  // and name, so the controller has to complete it before showing and storing it.
  view.folderAnswer = "/nouveau";
  ctl.changeMusicFolder();
  EXPECT_EQ(view.chooserStarts.back(), musicFolder());
  EXPECT_EQ(view.chooserFilters.back(), IDS_FILTER_MUSIC);
  EXPECT_EQ(view.fieldText(Field::MusicFolder), "/nouveau/");  // the separator added
  EXPECT_EQ(params(), commentsFolder() + "\n/nouveau/\n80 40 5");

  // An answer left unset stands for a cancelled chooser. The expected file still holds the music
  // folder chosen just before, so cancelling neither changes the comments folder nor undoes the
  // earlier choice.
  view.folderAnswer.reset();
  ctl.changeCommentsFolder();
  EXPECT_EQ(view.fieldText(Field::CommentsFolder), commentsFolder());
  EXPECT_EQ(params(), commentsFolder() + "\n/nouveau/\n80 40 5");
}

TEST_F(MainWindowTest, TheChooserOpensInTheOtherFolderWhenThisOneIsTheRoot) {
  // The comments folder is the root and the music folder a real one. The starting folder is looked
  // for in steps: the folder being changed, then the other one if that is the root, and the
  // project's folder if both fail.
  dir.write("PARAMS", "/\n" + musicFolder() + "\n80 40 5");
  ctl.open();
  ctl.changeCommentsFolder();
  EXPECT_EQ(view.chooserStarts.back(), musicFolder());
  // The soundtrack folder, unset, opens in the comments folder... which is
  // the root here: in the project's folder.
  ctl.changeSoundtrackFolder();
  EXPECT_EQ(view.chooserStarts.back(), dir.prefix());
  // A new project (both folders the root) opens in the project's folder.
  std::filesystem::remove(dir.file("PARAMS"));
  // The first controller keeps the folders it read at opening, so a second one has to be opened
  // after PARAMS is removed to begin with both folders at the root.
  FakeMainView fresh;
  MainWindowController other(fresh);
  other.open();
  other.changeMusicFolder();
  EXPECT_EQ(fresh.chooserStarts.back(), dir.prefix());
}

TEST_F(MainWindowTest, TheSoundtrackFolderIsKeptInTheSettingsNotInParams) {
  writeParams();
  // A line the soundtrack folder has nothing to do with. It must survive the rewriting of
  // SETTINGS, with the new key added after it.
  dir.write("SETTINGS", "delivery=x\n");
  ctl.open();
  view.folderAnswer = dir.prefix() + "bandes";
  ctl.changeSoundtrackFolder();
  EXPECT_EQ(view.chooserFilters.back(), IDS_FILTER_SOUNDTRACKS);
  EXPECT_EQ(view.fieldText(Field::SoundtrackFolder), dir.prefix() + "bandes/");
  EXPECT_EQ(dir.read("SETTINGS"), "delivery=x\nsoundtrack_folder=" + dir.prefix() + "bandes/\n");
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");
}

TEST_F(MainWindowTest, TheCurrentDirectoryIsRestoredAfterTheChooser) {
  ctl.open();
  const auto here = std::filesystem::current_path();
  view.folderAnswer = "/tmp/";
  // The fake chooser changes the process's current directory while it is open. The controller must
  // put it back before writing, because PARAMS is looked up below by a relative name and would
  // otherwise end up in another directory.
  view.chooserMovesTo = "/";  // as a toolkit's chooser may
  ctl.changeCommentsFolder();
  EXPECT_EQ(std::filesystem::current_path(), here);
  EXPECT_TRUE(std::filesystem::exists("PARAMS"));
}

// ------------------------------------------------------------ list editing

class ListEditingTest : public MainWindowTest {
 protected:
  // Durations are in ten-thousandths of a second: a lasts 2 s, b 1.5 s, m1 4 s and air(2) 3 s. The
  // totals expected in the tests below come from these. The folders are written to PARAMS before
  // open, which reads them.
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(commentsFolder(), "b", 15000);
    writeClipOfDuration(musicFolder(), "m1", 40000);
    writeClipOfDuration(musicFolder(), "air(2)", 30000);
    ctl.open();
  }
};

TEST_F(ListEditingTest, AddAppendsSelectsAndRefreshesTheTotal) {
  answerComment("a", "30");
  ctl.addEntry(ListKind::Comments);
  answerComment("b", "25");
  ctl.addEntry(ListKind::Comments);
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(30)", "b(25)"}));
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 1);
  // Comment totals are in tenths and are cut to whole seconds: 30 + 25 = 55 tenths, shown as 5s.
  EXPECT_EQ(view.totals[ListKind::Comments], "5s");
  answerMusic("m1", "80");
  ctl.addEntry(ListKind::Music);
  // A clip whose own name ends with a number in parentheses is listed,
  // counted and found again.
  answerMusic("air(2)", "100");
  // The last pair of parentheses holds the number, so air(2)(100) is the clip air(2) at 100.
  // Splitting at the first pair would look for a clip named air. Music counts by the length of the
  // clips, whatever the amplification: 4 s + 3 s = 7s.
  ctl.addEntry(ListKind::Music);
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(80)", "air(2)(100)"}));
  EXPECT_EQ(view.totals[ListKind::Music], "7s");
}

TEST_F(ListEditingTest, InsertGoesBeforeTheSelectionOrAtTheEndWithoutOne) {
  // With b(20) selected at index 1, the new entry takes index 1 and the selection, and b(20) moves
  // to 2. Once the selection is cleared with -1, the next entry goes to index 3, the end.
  fill(ListKind::Comments, {"a(30)", "b(20)"}, 1);
  answerComment("a", "40");
  ctl.insertEntry(ListKind::Comments);
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(30)", "a(40)", "b(20)"}));
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 1);
  ctl.selectEntry(ListKind::Comments, -1);
  answerComment("b", "50");
  ctl.insertEntry(ListKind::Comments);
  EXPECT_EQ(comments().back(), "b(50)");
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 3);
}

TEST_F(ListEditingTest, ModifyOpensOnTheEntryItselfAndReplacesItInPlace) {
  fill(ListKind::Comments, {"a(30)", "MUET(12)", "b(20)"}, 0);
  fill(ListKind::Music, {"m1(70)", "air(2)(55)"}, 1);
  ctl.selectEntry(ListKind::Comments, 0);
  view.onCommentPicker = [](CommentPickerController& p, FakePickerView& v) {
    EXPECT_EQ(v.clips[static_cast<std::size_t>(v.selected)], "a");
    EXPECT_EQ(v.fieldText(Field::CommentTotal), "30");  // its own total
    // The effective duration comes from the recording, 20 tenths, while the total of 30 comes from
    // the entry. Showing the recording's 20 as the total would silently shorten an entry that is
    // merely opened and validated.
    EXPECT_EQ(v.fieldText(Field::CommentEffective), "20");
    v.type(Field::CommentTotal, "35");
    p.validate();
  };
  ctl.modifyEntry(ListKind::Comments);
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(35)", "MUET(12)", "b(20)"}));
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 0);

  ctl.selectEntry(ListKind::Comments, 1);
  // A silent entry names no clip, so the picker opens with the focus on the silent comment instead
  // of a line of the list, and it is confirmed through muteComment.
  view.onCommentPicker = [](CommentPickerController& p, FakePickerView& v) {
    EXPECT_TRUE(v.muteFocused);
    EXPECT_EQ(v.fieldText(Field::CommentTotal), "12");
    v.type(Field::CommentTotal, "14");
    p.muteComment();
  };
  ctl.modifyEntry(ListKind::Comments);
  EXPECT_EQ(comments()[1], "MUET(14)");

  view.onMusicPicker = [](MusicPickerController& p, FakePickerView& v) {
    EXPECT_EQ(v.clips[static_cast<std::size_t>(v.selected)], "air(2)");
    EXPECT_EQ(v.fieldText(Field::Amplification), "55");
    EXPECT_EQ(v.fieldText(Field::MusicSeconds), "3");
    p.validate();
  };
  ctl.modifyEntry(ListKind::Music);
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(70)", "air(2)(55)"}));
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 1);
}

TEST_F(ListEditingTest, AnEntryWithoutNumberOpensOnTheDefault) {
  // The text has no number in parentheses and names no clip of the folder. The name is still
  // passed on whole, and the amplification falls back to 100.
  fill(ListKind::Music, {"absent"}, 0);
  view.onMusicPicker = [](MusicPickerController& p, FakePickerView& v) {
    EXPECT_EQ(p.name(), "absent");
    EXPECT_EQ(p.number(), 100);
    EXPECT_EQ(v.fieldText(Field::Amplification), "100");
    p.abandon();
  };
  ctl.modifyEntry(ListKind::Music);
  EXPECT_EQ(view.pickers, 1);
}

TEST_F(ListEditingTest, WithoutAValidSelectionModifyAndDeleteDoNothing) {
  fill(ListKind::Comments, {"a(30)"}, -1);
  ctl.modifyEntry(ListKind::Comments);
  ctl.deleteEntry(ListKind::Comments);
  // With one entry in the list, index 5 is past the end and must count as no selection, like -1.
  // The count of pickers shows that modifying stops before a window opens.
  ctl.selectEntry(ListKind::Comments, 5);
  ctl.modifyEntry(ListKind::Comments);
  ctl.deleteEntry(ListKind::Comments);
  EXPECT_EQ(view.pickers, 0);
  EXPECT_EQ(comments(), std::vector<std::string>{"a(30)"});
}

TEST_F(ListEditingTest, AbandoningChangesNothing) {
  fill(ListKind::Comments, {"a(30)"}, 0);
  view.onCommentPicker = nullptr;  // abandons
  ctl.addEntry(ListKind::Comments);
  ctl.insertEntry(ListKind::Comments);
  ctl.modifyEntry(ListKind::Comments);
  EXPECT_EQ(view.pickers, 3);
  EXPECT_EQ(comments(), std::vector<std::string>{"a(30)"});
  // The lists set by fill count as unchanged, and three abandoned pickers must leave it so;
  // otherwise closing the window would ask about a change that did not happen.
  EXPECT_FALSE(ctl.listsChanged());
}

TEST_F(ListEditingTest, DeleteSelectsTheFollowingEntryOrTheNewLastOne) {
  // From index 1 of three, the entry after it slides into index 1 and is selected. Deleting that
  // one leaves a single entry, so the selection drops to 0, and to -1 once the list is empty.
  fill(ListKind::Music, {"m1(1)", "m1(2)", "m1(3)"}, 1);
  ctl.deleteEntry(ListKind::Music);
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(1)", "m1(3)"}));
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 1);
  ctl.deleteEntry(ListKind::Music);
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 0);
  ctl.deleteEntry(ListKind::Music);
  EXPECT_TRUE(music().empty());
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, -1);
  EXPECT_EQ(view.totals[ListKind::Music], "0s");
}

TEST_F(ListEditingTest, PickersOpenOnTheFolderTypedNow) {
  const std::string other = dir.prefix() + "other/";
  std::filesystem::create_directory(other);
  writeClipOfDuration(other, "z", 10000);
  // The folder is typed but no command has read it into the state yet. The picker must take it
  // from the field when it opens, or it would list the clips of the old folder.
  view.type(Field::CommentsFolder, other);
  view.onCommentPicker = [&](CommentPickerController& p, FakePickerView& v) {
    EXPECT_EQ(p.folder(), other);
    EXPECT_EQ(v.clips, std::vector<std::string>{"z"});
    p.abandon();
  };
  ctl.addEntry(ListKind::Comments);
  EXPECT_EQ(view.pickers, 1);
}

// ------------------------------------------------------------ sequences

TEST_F(ListEditingTest, SaveThenRecallGivesTheSameListsWithTheLastEntriesSelected) {
  // Both lists start with their first entry selected, so the last indexes found after the recall,
  // 2 and 1, cannot be left over from before.
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "b(20)"}, 0);
  fill(ListKind::Music, {"m1(100)", "air(2)(50)"}, 0);
  view.type(Field::SequenceName, "essai");
  ctl.saveSequence();
  // A line holding just a slash separates the comments from the music. Entries are stored in the
  // very text shown in the lists.
  EXPECT_EQ(dir.read("SEQUENCES/essai.seq"), "a(30)\nMUET(10)\nb(20)\n/\nm1(100)\nair(2)(50)\n");
  EXPECT_EQ(view.sequenceNames, std::vector<std::string>{"essai"});
  fill(ListKind::Comments, {}, -1);
  fill(ListKind::Music, {}, -1);
  view.type(Field::SequenceName, "essai");
  ctl.recallSequence();
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(30)", "MUET(10)", "b(20)"}));
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 2);
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 1);
  EXPECT_EQ(view.totals[ListKind::Comments], "6s");
  EXPECT_EQ(view.totals[ListKind::Music], "7s");
  EXPECT_EQ(view.status, "Séquence essai rappelée");
}

TEST_F(ListEditingTest, SavingOverAnExistingSequenceAsksFirst) {
  dir.write("SEQUENCES/s.seq", "old\n/\n");
  fill(ListKind::Comments, {"a(30)"}, 0);
  view.type(Field::SequenceName, "s");
  // The fake view answers no, and the old file must stay as it was. After a yes the file is
  // replaced whole, with nothing of the old entry left.
  view.answers = {false};
  ctl.saveSequence();
  EXPECT_EQ(view.questions.at(0).id, IDS_SEQUENCE_EXISTS);
  EXPECT_EQ(dir.read("SEQUENCES/s.seq"), "old\n/\n");
  view.answers = {true};
  ctl.saveSequence();
  EXPECT_EQ(dir.read("SEQUENCES/s.seq"), "a(30)\n/\n");
}

TEST_F(ListEditingTest, NamesThatCannotNameAFileAreRefused) {
  struct Case {
    const char* name;
    int saveMessage;
    int recallMessage;
    std::string text;
  };
  const Case cases[] = {
      {"", IDS_NAME_SEQUENCE, IDS_SELECT_SEQUENCE, ""},
      {"..", IDS_NAME_SEQUENCE, IDS_SELECT_SEQUENCE, ""},
      {"a/b", IDS_NAME_HAS_SEPARATOR, IDS_NAME_HAS_SEPARATOR, "Le nom a/b ne peut pas contenir / ni \\"},
      {"a\\b", IDS_NAME_HAS_SEPARATOR, IDS_NAME_HAS_SEPARATOR, "Le nom a\\b ne peut pas contenir / ni \\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.messages.clear();
    view.type(Field::SequenceName, c.name);
    // The same name goes through both commands, saving first, so the two messages must come in
    // that order. A name that is merely missing asks for different things in each, while a
    // separator gets the same refusal in both.
    ctl.saveSequence();
    ctl.recallSequence();
    ASSERT_EQ(view.messageIds(), (std::vector<int>{c.saveMessage, c.recallMessage}));
    if (!c.text.empty()) {
      EXPECT_EQ(view.messages[0].text, c.text);
    }
  }
  view.messages.clear();
  // This name is well formed but has no file behind it, which gives a message of its own, apart
  // from those for unusable names.
  view.type(Field::SequenceName, "absente");
  ctl.recallSequence();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_NO_SEQUENCE});
}

TEST_F(ListEditingTest, AnInvalidSlopeStillLetsTheSaveGoOnWithOneMessage) {
  view.type(Field::Slope, "x");
  view.type(Field::SequenceName, "s");
  // Saving reads the fields as SORTIE does, but here a bad slope is reported without stopping the
  // command, since a sequence file holds the two lists and no slope.
  ctl.saveSequence();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_TRUE(std::filesystem::exists(dir.file("SEQUENCES/s.seq")));
}

TEST_F(ListEditingTest, ASequenceNameTypedAsAPrefixIsShownInTheSavedSpelling) {
  dir.write("SEQUENCES/Piste1.seq", "/\n");
  view.type(Field::SequenceName, "s");
  // Piste1.seq was written after the window opened, so the names known to the view do not include
  // it until a save lists the directory again.
  ctl.saveSequence();  // refills the names
  view.type(Field::SequenceName, "pis");
  view.folderAnswer = "/x/";
  // Showing the fields again matches the typed text with the known names, without regard to case,
  // and completes it: "pis" becomes Piste1. The chosen folder matters here just as a way to
  // trigger that.
  ctl.changeMusicFolder();  // shows every field again
  EXPECT_EQ(view.fieldText(Field::SequenceName), "Piste1");
}

}  // namespace
}  // namespace kestrova::uitest
