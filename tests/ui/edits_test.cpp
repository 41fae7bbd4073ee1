// The main window's undoable edits: undo and redo of every list edit, of
// the levels and of the slope, with PARAMS following; moves; drops of clip
// files; the folder and slope fields taken as they are left; the plan that
// tells a missing folder or clip; the questions before dropping lists.
#include <unistd.h>

#include <algorithm>
#include <map>

#include "project/project_settings.h"
#include "resources/strings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

// A window opened on two comment clips and one music clip. The durations are in tenths of a
// millisecond, so 20000 is a clip of 2 s, while the totals typed in the lists are in tenths of a
// second: a(30) gives that clip 3 s.
class EditsTest : public MainWindowTest {
 protected:
  // The files are written before the window opens, so that it starts from these PARAMS and finds
  // the clips in their folders.
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(commentsFolder(), "b", 15000);
    writeClipOfDuration(musicFolder(), "m1", 100000);
    ctl.open();
  }
  // The last line of PARAMS: comment level, music level and slope, as in "80 40 5". It is whatever
  // follows the last line end, so it would come back empty if the file ended with one.
  std::string third() const {
    const std::string p = params();
    return p.substr(p.rfind('\n') + 1);
  }
};

// Six edits are made, then walked back one by one to the empty list and forward again, comparing
// the whole list at each step.
TEST_F(EditsTest, EveryListEditIsUndoneAndRedoneInOrder) {
  EXPECT_EQ(view.undoText, "");
  answerComment("a", "30");
  ctl.addEntry(ListKind::Comments);
  answerComment("b", "20");
  ctl.addEntry(ListKind::Comments);
  // The insertion goes before the selected entry and leaves the new one selected, so b(25) lands
  // first and is the one that becomes a(40). The selection then follows the move to index 2, which
  // is why the deletion takes a(40) and not a(30).
  ctl.selectEntry(ListKind::Comments, 0);
  answerComment("b", "25");
  ctl.insertEntry(ListKind::Comments);
  answerComment("a", "40");
  ctl.modifyEntry(ListKind::Comments);
  ctl.moveEntry(ListKind::Comments, 0, 2);
  ctl.deleteEntry(ListKind::Comments);
  // states[i] is the list after i edits, so names[i] below is the edit that leads from states[i]
  // to states[i + 1].
  const std::vector<std::vector<std::string>> states = {
      {},
      {"a(30)"},
      {"a(30)", "b(20)"},
      {"b(25)", "a(30)", "b(20)"},
      {"a(40)", "a(30)", "b(20)"},
      {"a(30)", "b(20)", "a(40)"},
      {"a(30)", "b(20)"},
  };
  ASSERT_EQ(comments(), states.back());
  EXPECT_EQ(view.undoText, "Défaire Détruire");
  const char* names[] = {"Ajouter", "Ajouter", "Insérer", "Modifier", "Déplacer", "Détruire"};
  // The index is signed because the loop ends by going below 0, where an unsigned one would wrap
  // round. It starts at 5, the deletion, and the label is read before each undo since it names the
  // edit about to be undone.
  for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
    EXPECT_EQ(view.undoText, std::string("Défaire ") + names[i]);
    ctl.undo();
    EXPECT_EQ(comments(), states[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(view.undoText, "");
  EXPECT_EQ(view.totals[ListKind::Comments], "0s");
  EXPECT_FALSE(ctl.listsChanged()) << "back to the lists as opened";
  // If this undo disturbed the history, the redo loop below would no longer meet the states in
  // order.
  ctl.undo();  // nothing more
  for (std::size_t i = 1; i < states.size(); ++i) {
    ctl.redo();
    EXPECT_EQ(comments(), states[i]) << i;
  }
  EXPECT_EQ(view.redoText, "");
  // 30 and 20 tenths of a second make 5 s.
  EXPECT_EQ(view.totals[ListKind::Comments], "5s");
  // A new edit drops what could be redone.
  ctl.undo();
  ctl.deleteEntry(ListKind::Comments);
  EXPECT_EQ(view.redoText, "");
}

TEST_F(EditsTest, LevelsAndSlopeAreUndoneWithParamsFollowing) {
  // One drag is one command, written once it stops.
  for (int pos : {70, 60, 55}) ctl.scrollLevel(Level::Comment, ScrollStep::ThumbTrack, pos);
  // The three positions make one command: the undo further down goes from 55 straight back to 80,
  // without stopping at 60 or 70.
  ctl.scrollLevel(Level::Comment, ScrollStep::End);
  EXPECT_EQ(third(), "55 40 5");
  // Each step to the right adds 1, from 40 to 42, and the two steps up to End are again one
  // command: its undo gives 40, not 41.
  ctl.scrollLevel(Level::Music, ScrollStep::LineRight);
  ctl.scrollLevel(Level::Music, ScrollStep::LineRight);
  ctl.scrollLevel(Level::Music, ScrollStep::End);
  EXPECT_EQ(third(), "55 42 5");
  view.type(Field::Slope, "12");
  ctl.commitSlope();
  EXPECT_EQ(third(), "55 42 12");
  EXPECT_EQ(view.undoText, "Défaire Pente");

  // The commands come back in reverse order, slope, music, then comment. Each undo has to restore
  // both what the window shows and the line in PARAMS, so both are checked.
  ctl.undo();
  EXPECT_EQ(view.fieldText(Field::Slope), "5");
  EXPECT_EQ(third(), "55 42 5");
  EXPECT_EQ(view.undoText, "Défaire Niveau musique");
  ctl.undo();
  EXPECT_EQ(view.levels[Level::Music], 40);
  EXPECT_EQ(third(), "55 40 5");
  ctl.undo();
  EXPECT_EQ(ctl.state().commentLevel, 80);
  EXPECT_EQ(view.levels[Level::Comment], 80);
  EXPECT_EQ(third(), "80 40 5");
  ctl.redo();
  EXPECT_EQ(third(), "55 40 5");
  // A drag that comes back where it started leaves nothing to undo.
  ctl.scrollLevel(Level::Music, ScrollStep::ThumbTrack, 60);
  // The music level goes from 40 to 60 and back to 40. Start and end are equal, so no command is
  // recorded and the redone comment level is still the next to undo.
  ctl.scrollLevel(Level::Music, ScrollStep::ThumbTrack, 40);
  ctl.scrollLevel(Level::Music, ScrollStep::End);
  EXPECT_EQ(view.undoText, "Défaire Niveau commentaire");
}

// Zero is a slope the field accepts, and gives a ramp of no samples. Text that is no number is
// refused, and PARAMS keeps the last slope taken.
TEST_F(EditsTest, TheSlopeIsTakenWhenItsFieldIsLeftAndARefusalIsSaidOnce) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  // The plan has to be there before the slope changes, and the same check comes again before
  // rampSamples is read, since the plan is optional.
  ASSERT_TRUE(view.wave.plan.has_value());
  view.type(Field::Slope, "0");
  ctl.commitSlope();
  ASSERT_TRUE(view.wave.plan.has_value());
  EXPECT_EQ(view.wave.plan->rampSamples, 0u) << "the plan drawn with the slope at once";
  EXPECT_EQ(third(), "80 40 0");
  view.type(Field::Slope, "x");
  ctl.commitSlope();
  ctl.commitSlope();  // left again without typing
  // Two commits of the same "x" give a single message. The focus goes back to the field so that it
  // can be corrected.
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(view.status, "Tapez un nombre entier.");
  EXPECT_EQ(view.focus, Field::Slope);
  EXPECT_EQ(third(), "80 40 0");
}

TEST_F(EditsTest, MovesKeepTheEntrySelectedAndStopAtTheEnds) {
  // The numbers 1 to 3 tell the three entries of one clip apart. The final 0 selects the first,
  // and filling the lists counts as a recall, which is the undo label expected next.
  fill(ListKind::Music, {"m1(1)", "m1(2)", "m1(3)"}, 0);
  ctl.moveSelection(ListKind::Music, -1);
  EXPECT_EQ(view.undoText, "Défaire Rappeler la séquence") << "the first entry does not go up";
  ctl.moveSelection(ListKind::Music, +1);
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(2)", "m1(1)", "m1(3)"}));
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 1);
  ctl.moveEntry(ListKind::Music, 0, 99);  // past the end: to the end
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(1)", "m1(3)", "m1(2)"}));
  EXPECT_EQ(ctl.entries(ListKind::Music).selected, 2);
  // The selected entry is already last, and there is no entry 5 to move: neither call changes the
  // list.
  ctl.moveSelection(ListKind::Music, +1);
  ctl.moveEntry(ListKind::Music, 5, 0);
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(1)", "m1(3)", "m1(2)"}));
  // Two undos are enough to reach the first order, which shows that only the two real moves were
  // recorded and not the calls that did nothing.
  ctl.undo();
  ctl.undo();
  EXPECT_EQ(music(), (std::vector<std::string>{"m1(1)", "m1(2)", "m1(3)"}));
}

TEST_F(EditsTest, DroppedClipsOfTheFolderAreAddedAfterOneQuestion) {
  fill(ListKind::Comments, {"b(20)"});
  view.dropAnswers = {std::string("35")};
  // The last argument is the place of the drop: 0 puts both clips before b(20), in the order they
  // were dropped. The one answer, 35, serves for both.
  ctl.dropFiles(ListKind::Comments, {commentsFolder() + "a.wav", commentsFolder() + "b.wav"}, 0);
  ASSERT_EQ(view.dropQuestions.size(), 1u) << "one question for the whole drop";
  // Clip a lasts 2 s and b 1.5 s, so 20 tenths are proposed, enough for either.
  EXPECT_EQ(view.dropQuestions[0].second, "20") << "the longest recording, rounded up";
  EXPECT_EQ(comments(), (std::vector<std::string>{"a(35)", "b(35)", "b(20)"}));
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 1);
  EXPECT_EQ(view.undoText, "Défaire Déposer");
  // The whole drop is one command, so a single undo removes both clips.
  ctl.undo();
  EXPECT_EQ(comments(), std::vector<std::string>{"b(20)"});

  // A total shorter than a recording is refused and asked again; an
  // amplification has no such test.
  view.dropAnswers = {std::string("15"), std::string("x"), std::string("20")};
  // The list of questions keeps growing, so the one from the first drop is cleared before
  // counting.
  view.dropQuestions.clear();
  // No place is given, so the clip goes to the end. 15 is under the 20 tenths of the recording and
  // "x" is no number, each giving a message and a new question; 20, exactly the length, is taken.
  ctl.dropFiles(ListKind::Comments, {commentsFolder() + "a.wav"});
  EXPECT_EQ(view.dropQuestions.size(), 3u);
  EXPECT_EQ(view.messageIds(), (std::vector<int>{IDS_COMMENT_TOO_SHORT, IDS_ENTER_INTEGER}));
  EXPECT_EQ(comments().back(), "a(20)");
  view.dropAnswers = {std::string("150")};
  ctl.dropFiles(ListKind::Music, {musicFolder() + "m1.wav"});
  EXPECT_EQ(music(), std::vector<std::string>{"m1(150)"});
  // Abandoned: nothing added.
  view.dropAnswers = {std::nullopt};
  // An empty answer stands for a cancelled question, and the list keeps its one entry.
  ctl.dropFiles(ListKind::Music, {musicFolder() + "m1.wav"});
  EXPECT_EQ(music().size(), 1u);
}

// Nothing in this drop can be added: each file gets its own message, in the order dropped, and no
// total is asked for.
TEST_F(EditsTest, DroppedFilesOutsideTheFolderOrNotClipsAreRefusedByName) {
  dir.write("comments/notes.txt", "x");
  writeClipOfDuration(dir.prefix(), "ailleurs", 10000);
  std::filesystem::create_directory(commentsFolder() + "sub");
  // A real clip, but one folder down: only files directly in the comments folder count as being in
  // it.
  writeClipOfDuration(commentsFolder() + "sub/", "c", 10000);
  const std::string outside = dir.prefix() + "ailleurs.wav";
  const std::string deeper = commentsFolder() + "sub/c.wav";
  const std::string notClip = commentsFolder() + "notes.txt";
  // The music folder's clip, dropped on the comments.
  const std::string music = musicFolder() + "m1.wav";
  ctl.dropFiles(ListKind::Comments, {outside, deeper, notClip, music});
  ASSERT_EQ(view.messages.size(), 4u);
  EXPECT_EQ(view.messages[0].text, "Le fichier " + outside + " n'est pas dans le dossier " + commentsFolder());
  EXPECT_EQ(view.messages[1].id, IDS_DROP_OUTSIDE_FOLDER);
  EXPECT_EQ(view.messages[2].text, "Le fichier " + notClip + " n'est pas un son que Kestrova sait lire");
  EXPECT_EQ(view.messages[3].id, IDS_DROP_OUTSIDE_FOLDER);
  EXPECT_TRUE(view.dropQuestions.empty());
  EXPECT_TRUE(comments().empty());
}

// Losing changed lists needs a yes, but a recall can also be undone, so the lists given up are not
// lost.
TEST_F(EditsTest, RecallAsksBeforeDroppingChangedListsAndIsUndone) {
  // Comments come first in a sequence file, then a line with "/", then the music.
  dir.write("SEQUENCES/s.seq", "b(20)\n/\nm1\n");
  answerComment("a", "30");
  ctl.addEntry(ListKind::Comments);
  view.type(Field::SequenceName, "s");
  view.answers = {false};
  ctl.recallSequence();
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].text,
            "Les listes ont changé depuis la dernière sauvegarde. Les remplacer par la séquence s ?");
  EXPECT_EQ(comments(), std::vector<std::string>{"a(30)"});
  view.answers = {true};
  ctl.recallSequence();
  EXPECT_EQ(comments(), std::vector<std::string>{"b(20)"});
  // The recalled lists become the ones that later changes are measured against.
  EXPECT_FALSE(ctl.listsChanged());
  // Unchanged since the recall: no question.
  ctl.recallSequence();
  EXPECT_EQ(view.questions.size(), 2u);
  ctl.undo();  // the second recall changed nothing: undoes the first
  EXPECT_EQ(comments(), std::vector<std::string>{"a(30)"});
  // The undo brings back a(30), which differs from the recalled sequence, so the lists count as
  // changed again.
  EXPECT_TRUE(ctl.listsChanged());
}

// A folder typed without its final separator is completed in the field. One that does not exist is
// named in the status and in place of the plan, and PARAMS keeps the last good folder.
TEST_F(EditsTest, AFolderGetsItsSeparatorIsCheckedAndKeptWhenItExists) {
  const std::string typed = dir.prefix() + "music";  // no final "/"
  view.type(Field::MusicFolder, typed);
  ctl.commitFolder(Field::MusicFolder);
  EXPECT_EQ(view.fieldText(Field::MusicFolder), musicFolder());
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");

  const std::string absent = dir.prefix() + "musique/";
  view.type(Field::MusicFolder, absent);
  ctl.commitFolder(Field::MusicFolder);
  const std::string said = "Le dossier " + absent + " n'existe pas";
  EXPECT_EQ(view.status, said);
  EXPECT_FALSE(view.wave.plan.has_value());
  EXPECT_EQ(view.wave.refusal, said);
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5") << "a typo is not kept";
  // Nor by the build, which names it.
  view.type(Field::OutputName, "bande");
  // The field still holds the missing folder when the build starts. The build has to stop with the
  // same message, and must not write the folder to PARAMS either.
  buildAndWait();
  EXPECT_EQ(view.messages.back().text, said);
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");

  const std::string bandes = dir.prefix() + "bandes";
  std::filesystem::create_directory(bandes);
  view.type(Field::SoundtrackFolder, bandes);
  ctl.commitFolder(Field::SoundtrackFolder);
  // The soundtrack folder is kept in the settings file and not in PARAMS, also with its separator
  // added.
  EXPECT_EQ(readProjectSettings().get(kSoundtrackFolderKey), bandes + "/");
}

TEST_F(EditsTest, AnUnreadableFolderIsNamedAsSuch) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const std::string locked = dir.prefix() + "locked/";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  view.type(Field::CommentsFolder, locked);
  ctl.commitFolder(Field::CommentsFolder);
  EXPECT_EQ(view.status, "Le dossier " + locked + " ne peut pas être lu");
  // The permissions are given back because a folder nobody can open may stop the temporary folder
  // from being cleared. The check above is an EXPECT, so this line is reached even when it fails.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(EditsTest, ThePlanNamesAClipTheBuildCouldNotReadAndComesBackAfterASound) {
  fill(ListKind::Comments, {"a(30)", "gone(20)"});
  fill(ListKind::Music, {"m1"});
  EXPECT_FALSE(view.wave.plan.has_value());
  // The first clip that cannot be read takes the place of the whole plan, with the reason in
  // brackets.
  EXPECT_EQ(view.wave.refusal, "Le son gone ne peut pas être lu (fichier introuvable)");
  dir.write("music/bad.wav", "not a sound at all, just text");
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1", "bad"});
  // Here the file exists but holds no sound. Only the start of the message is compared, which
  // leaves the reason in brackets free.
  EXPECT_EQ(view.wave.refusal.rfind("Le son bad ne peut pas être lu (", 0), 0u) << view.wave.refusal;
  fill(ListKind::Music, {"m1"});
  ASSERT_TRUE(view.wave.plan.has_value());

  // A sound on screen keeps its waveform while it plays; the plan comes
  // back once it has ended, or is stopped.
  ctl.selectEntry(ListKind::Comments, 0);
  ctl.playSelection(ListKind::Comments);
  ctl.tick();
  // The count is taken while the clip plays, so that each later redraw of the plan can be told
  // from the ones before.
  const int plans = view.wave.plans;
  ctl.scrollLevel(Level::Music, ScrollStep::LineRight);
  EXPECT_EQ(view.wave.plans, plans) << "still playing";
  services.clock.now += 2500;  // the clip lasts 2 s
  // The end is noticed on a tick: 2.5 s have passed for a clip of 2 s, and the plan is drawn once,
  // not once more for the level moved meanwhile.
  ctl.tick();
  EXPECT_EQ(view.wave.plans, plans + 1);
  EXPECT_FALSE(ctl.transport().tracking());
  ctl.playSelection(ListKind::Comments);
  ctl.tick();
  ctl.stopPlayback();
  // Stopping brings the plan back at once, without waiting for a tick.
  EXPECT_EQ(view.wave.plans, plans + 2);
}

// The dialog accepts the new format but the file cannot be written. The window then keeps the
// settings it had, so what it shows never differs from what is stored.
TEST_F(EditsTest, SettingsThatCannotBeWrittenAreSaidAndNotShown) {
  // A folder in place of the file: it cannot be replaced.
  std::filesystem::create_directory(dir.file("SETTINGS"));
  view.onDeliverySettings = [](DeliverySettingsController& dialog) {
    // A view that remembers only the choices and texts, which the controller fills in on opening
    // and reads back on accepting. One that was never set reads as 0 or as empty text.
    struct NullView final : DeliverySettingsView {
      void setChoices(DeliveryChoice, const std::vector<std::string>&) override {}
      void setChoice(DeliveryChoice w, int i) override { chosen[w] = i; }
      int choice(DeliveryChoice w) const override { return chosen.count(w) ? chosen.at(w) : 0; }
      void setText(DeliveryText w, const std::string& t) override { texts[w] = t; }
      std::string text(DeliveryText w) const override { return texts.count(w) ? texts.at(w) : ""; }
      void setLevelClips(bool) override {}
      bool levelClips() const override { return false; }
      void setSplitChapters(bool) override {}
      bool splitChapters() const override { return false; }
      void setEnabled(DeliveryControl, bool) override {}
      void showMessage(int, const std::string&) override {}
      void closeDialog(bool) override {}
      std::map<DeliveryChoice, int> chosen;
      std::map<DeliveryText, std::string> texts;
    } v;
    dialog.open(v);
    // Any preset but the first, "Origine", will do: the settings accepted must differ from the
    // original for the last check to mean something.
    dialog.presetChosen(1);
    ASSERT_TRUE(dialog.accept());
  };
  const std::string before = view.deliveryText;
  ctl.changeDelivery();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_SETTINGS_NOT_WRITTEN});
  EXPECT_EQ(view.messages[0].text, "Les réglages n'ont pas pu être enregistrés dans SETTINGS");
  EXPECT_EQ(view.deliveryText, before);
  EXPECT_TRUE(ctl.delivery().isOriginal());
}

}  // namespace
}  // namespace kestrova::uitest
