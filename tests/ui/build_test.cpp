// "Fabriquer la bande sonore" from the main window's controller: PARAMS
// rewritten on every press, the refusals, the busy state while mixing, the
// status line, the soundtrack folder and the question before replacing a
// WAV file the project did not build.
#include <cstdlib>

#include "resources/strings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

class BuildTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(commentsFolder(), "b", 15000);
    writeClipOfDuration(musicFolder(), "m1", 40000);
    writeClipOfDuration(musicFolder(), "m2", 40000, 22050);
    ctl.open();
  }
  void build(const std::string& output) {
    view.type(Field::OutputName, output);
    buildAndWait();
  }
  void expectIdle() {
    EXPECT_FALSE(ctl.building());
    EXPECT_FALSE(view.buildRunning);
    EXPECT_TRUE(view.buildEnabled);
    EXPECT_FALSE(view.progressVisible);
    EXPECT_EQ(view.progress, 0);
    EXPECT_FALSE(view.busy);
  }
  std::string soundtrack(const std::string& name) { return commentsFolder() + name + ".wav"; }
};

TEST_F(BuildTest, AcceptedBuildShowsTheBusyStateWhileMixingAndSaysWhatItMade) {
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "b(20)"}, 0);
  fill(ListKind::Music, {"m1(100)", "m2(50)"});
  struct Step {
    int position;
    bool enabled, visible, busy;
    int comment;
  };
  std::vector<Step> steps;
  view.onProgress = [&](int p) {
    const auto& sel = view.selections[ListKind::Comments];
    steps.push_back({p, view.buildEnabled, view.progressVisible, view.buildRunning, sel.empty() ? -1 : sel.back()});
  };
  const std::string totalBefore = view.totals[ListKind::Comments];
  view.totals.clear();
  build("bande");
  EXPECT_TRUE(view.messages.empty());
  ASSERT_TRUE(std::filesystem::exists(soundtrack("bande")));
  ASSERT_GT(steps.size(), 2u);
  EXPECT_EQ(steps.front().position, 0);  // shown at 0 as the busy state begins
  int last = -1;
  int lastComment = 0;
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.busy);
    EXPECT_GT(s.position, last);
    EXPECT_GE(s.comment, lastComment);
    last = s.position;
    lastComment = s.comment;
  }
  EXPECT_EQ(steps[1].position, 1);
  EXPECT_EQ(steps[steps.size() - 2].position, 99);
  EXPECT_EQ(ctl.entries(ListKind::Comments).selected, 2);  // the last comment mixed
  // The window is never busy: the build runs on its own thread, the edits
  // disabled meanwhile.
  EXPECT_EQ(view.busyShows, 0);
  EXPECT_EQ(view.runningChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.progressText, "");
  expectIdle();
  // Its clips are silent: the loudness measured as it was coded is minus infinity.
  EXPECT_EQ(view.status, "Bande sonore bande.wav fabriquée : 6,0 s, −∞ LUFS, crête −∞ dBTP");
  EXPECT_TRUE(view.totals.empty()) << "a build refreshes no total";
  EXPECT_EQ(totalBefore, "6s");
}

TEST_F(BuildTest, RefusalsShowTheirMessageAndLeaveTheWindowIdle) {
  struct Case {
    const char* label;
    std::vector<std::string> comments;
    std::vector<std::string> music;
    std::string output;
    int messageId;
    std::string text;
    bool busy;
  };
  const Case cases[] = {
      {"no output name", {"a(30)"}, {"m1"}, "", IDS_NAME_SOUNDTRACK, "Spécifiez le nom de la bande sonore", false},
      {"a separator in the name",
       {"a(30)"},
       {"m1"},
       "x/y",
       IDS_NAME_HAS_SEPARATOR,
       "Le nom x/y ne peut pas contenir / ni \\",
       false},
      {"comment shorter than its clip",
       {"b(20)", "a(19)", "a(10)"},
       {"m1"},
       "bande",
       IDS_COMMENT_TOO_SHORT,
       "Le commentaire a a une durée totale inférieure à la durée enregistrée",
       false},
      {"too little music",
       {"a(30)", "MUET(11)"},
       {"m1(100)"},
       "bande",
       IDS_MUSIC_TOO_SHORT,
       "Durée musicale inférieure à celle des commentaires - Rajoutez des musiques",
       false},
      {"comment without a duration",
       {"pause"},
       {"m1"},
       "bande",
       IDS_COMMENT_NO_DURATION,
       "Le commentaire pause n'a pas de durée valable",
       false},
      {"would replace a comment", {"a(30)"}, {"m1"}, "a", IDS_SOUNDTRACK_REPLACES_CLIP, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    view.messages.clear();
    const int shows = view.busyShows;
    fill(ListKind::Comments, c.comments);
    fill(ListKind::Music, c.music);
    build(c.output);
    ASSERT_EQ(view.messageIds(), std::vector<int>{c.messageId});
    if (!c.text.empty()) {
      EXPECT_EQ(view.messages[0].text, c.text);
    }
    EXPECT_EQ(view.busyShows - shows, 0);
    EXPECT_TRUE(view.runningChanges.empty()) << "a refused build never starts";
    EXPECT_TRUE(view.questions.empty());
    // The status line says the refusal, not an earlier outcome.
    EXPECT_EQ(view.status, view.messages[0].text);
    expectIdle();
  }
  EXPECT_FALSE(std::filesystem::exists(soundtrack("bande")));
}

TEST_F(BuildTest, AnInvalidSlopeIsReportedOnceAndStopsTheBuild) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  build("vide");
  ASSERT_TRUE(view.messages.empty());
  const auto size = std::filesystem::file_size(soundtrack("vide"));
  view.type(Field::Slope, "abc");
  build("pente");
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(view.focus, Field::Slope);
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 5");
  EXPECT_FALSE(std::filesystem::exists(soundtrack("pente")));
  EXPECT_EQ(std::filesystem::file_size(soundtrack("vide")), size);
  view.messages.clear();
  view.type(Field::Slope, "0");
  buildAndWait();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(soundtrack("pente")));
  EXPECT_EQ(params(), commentsFolder() + "\n" + musicFolder() + "\n80 40 0");
}

TEST_F(BuildTest, AWavThatIsNotASoundtrackBuiltHereIsReplacedOnlyAfterAsking) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  dir.write("comments/enregistrement.wav", "a recording");
  // Answers no: the question must be asked and the recording must keep its content.
  view.answers = {false};
  build("enregistrement");
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].text, "Le fichier " + soundtrack("enregistrement") +
                                        " existe déjà et n'est pas une bande sonore fabriquée "
                                        "ici. Le remplacer ?");
  EXPECT_EQ(dir.read("comments/enregistrement.wav"), "a recording");

  view.answers = {true};
  build("enregistrement");
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_NE(dir.read("comments/enregistrement.wav"), "a recording");
  // Now a soundtrack built here: rebuilt without a question, as any other.
  build("enregistrement");
  build("bande");
  build("bande");
  // Still the two questions from before: the three builds since then asked none.
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(BuildTest, EveryFileABuildWritesIsReplacedOnlyAfterAQuestionUnlessBuiltHere) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  // The labels file of the specified soundtrack, a user's file of that name.
  dir.write("SETTINGS", "output.chapters=merge\n");
  FakeMainView v;
  MainWindowController c(v);
  c.open();
  v.type(Field::SequenceName, "");
  view.type(Field::SequenceName, "s");
  ctl.saveSequence();
  v.type(Field::SequenceName, "s");
  c.recallSequence();
  dir.write("comments/bande.wav.txt", "mine");
  v.type(Field::OutputName, "bande");
  v.answers = {false};
  c.buildSoundtrack();
  ASSERT_EQ(v.questions.size(), 1u);
  EXPECT_EQ(v.questions[0].text,
            "Le fichier " + commentsFolder() +
                "bande.wav.txt existe déjà et n'a pas été écrit par une fabrication ici. Le remplacer ?");
  EXPECT_FALSE(c.building());
  EXPECT_EQ(dir.read("comments/bande.wav.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(soundtrack("bande")));
  v.answers = {true};
  c.buildSoundtrack();
  ASSERT_TRUE(v.thread.runUntil([&] { return !c.building(); }));
  EXPECT_EQ(dir.read("comments/bande.wav.txt"), "0.000000\t3.000000\ta\n");
  // Built here: rebuilt without a question, labels and all.
  c.buildSoundtrack();
  ASSERT_TRUE(v.thread.runUntil([&] { return !c.building(); }));
  EXPECT_EQ(v.questions.size(), 2u);

  // A delivery format's file that is not a soundtrack built here.
  dir.write("SETTINGS", "output.format=flac\n");
  FakeMainView f;
  MainWindowController d(f);
  d.open();
  f.type(Field::SequenceName, "s");
  d.recallSequence();
  dir.write("comments/vieux.flac", "a recording");
  f.type(Field::OutputName, "vieux");
  f.answers = {false};
  d.buildSoundtrack();
  ASSERT_EQ(f.questions.size(), 1u);
  EXPECT_EQ(f.questions[0].id, IDS_REPLACE_FOREIGN_WAV);
  EXPECT_EQ(dir.read("comments/vieux.flac"), "a recording");

  // Split by chapter: the chapter's file that is not one built here.
  dir.write("SETTINGS", "output.format=flac\noutput.split_chapters=1\n");
  FakeMainView g;
  MainWindowController e(g);
  e.open();
  g.type(Field::SequenceName, "s");
  e.recallSequence();
  dir.write("comments/livre-01.flac", "a recording");
  g.type(Field::OutputName, "livre");
  g.answers = {false};
  e.buildSoundtrack();
  ASSERT_EQ(g.questions.size(), 1u);
  EXPECT_NE(g.questions[0].text.find("livre-01.flac"), std::string::npos) << g.questions[0].text;
  EXPECT_FALSE(e.building());
  EXPECT_EQ(dir.read("comments/livre-01.flac"), "a recording");
  g.answers = {true};
  e.buildSoundtrack();
  ASSERT_TRUE(g.thread.runUntil([&] { return !e.building(); }));
  EXPECT_NE(dir.read("comments/livre-01.flac"), "a recording");
  EXPECT_NE(g.status.find("livre-01.flac"), std::string::npos) << g.status;  // one chapter: one file
  e.buildSoundtrack();                                                       // built here now: no question
  ASSERT_TRUE(g.thread.runUntil([&] { return !e.building(); }));
  EXPECT_EQ(g.questions.size(), 2u);
}

TEST_F(BuildTest, TheSoundtrackFolderTakesTheSoundtrackAndItsPlayback) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  // Created before it is typed, with the closing slash that the paths below rely on.
  const std::string bandes = dir.prefix() + "bandes/";
  std::filesystem::create_directory(bandes);
  view.type(Field::SoundtrackFolder, bandes);
  build("bande");
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(bandes + "bande.wav"));
  EXPECT_FALSE(std::filesystem::exists(soundtrack("bande")));
  ctl.playSoundtrack();
  // The comments folder holds no bande.wav, as just checked, so a sound played here points to the
  // file in the chosen folder.
  EXPECT_FALSE(services.sound.played.empty());
}

// The window's soundtrack is the command line's, byte for byte.
TEST_F(BuildTest, TheSoundtrackIsTheCommandLinesByteForByte) {
  fill(ListKind::Comments, {"a(30)", "MUET(10)", "b(20)"});
  fill(ListKind::Music, {"m1(100)", "m2(50)"});
  view.type(Field::SequenceName, "s");
  // The command line receives just the name of the sequence, so the lists must be saved before it
  // runs.
  ctl.saveSequence();
  build("fenetre");
  ASSERT_TRUE(view.messages.empty());
  const std::string command = std::string(KESTROVA_CLI) + " build --output ligne --sequence s > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The two builds differ in output name, so equal bytes also show that the name leaves no trace
  // in the file.
  EXPECT_EQ(dir.read("comments/fenetre.wav"), dir.read("comments/ligne.wav"));
  // The command line records what it built: the window rebuilds it without
  // a question.
  build("ligne");
  EXPECT_TRUE(view.questions.empty());
  EXPECT_TRUE(view.messages.empty());
}

// The soundtrack made, but SOUNDTRACKS not written (a full disk): the
// window says so, and the next build of that name asks first.
TEST_F(BuildTest, ASoundtrackThatCannotBeRecordedIsSaid) {
  fill(ListKind::Comments, {"a(30)"});
  fill(ListKind::Music, {"m1"});
  std::filesystem::create_directory(dir.file("SOUNDTRACKS"));  // a folder where the record goes
  build("bande");
  ASSERT_EQ(view.messageIds(), std::vector<int>{IDS_SOUNDTRACK_NOT_RECORDED});
  EXPECT_EQ(view.messages[0].text, formatString(IDS_SOUNDTRACK_NOT_RECORDED, soundtrack("bande")));
  EXPECT_TRUE(std::filesystem::exists(soundtrack("bande")));
  EXPECT_EQ(view.status.rfind("Bande sonore bande.wav fabriquée", 0), 0u) << view.status;
  view.answers = {false};
  build("bande");
  EXPECT_EQ(view.questions.size(), 1u);
}

TEST_F(BuildTest, AClipNamedWithANumberInParenthesesIsBuilt) {
  writeClipOfDuration(musicFolder(), "air(2)", 40000);
  fill(ListKind::Comments, {"a(30)"});
  // The last parentheses hold the piece's number and the rest is the clip's name, "air(2)".
  // Cutting at the first parenthesis would look for a clip "air", which this test does not write.
  fill(ListKind::Music, {"air(2)(100)"});
  build("bande");
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(soundtrack("bande")));
}

}  // namespace
}  // namespace kestrova::uitest

namespace kestrova::uitest {
namespace {

// A build long enough to be cancelled while it mixes: ten minutes of
// music under one pause.
class CancelTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(musicFolder(), "long", 6000000, 22050);
    ctl.open();
    fill(ListKind::Comments, {"a(30)"});
    fill(ListKind::Music, {"long"});
    view.type(Field::OutputName, "bande");
    buildAndWait();  // the earlier soundtrack
    earlier = dir.read("comments/bande.wav");
    filesBefore = commentFiles();
    fill(ListKind::Comments, {"a(30)", "MUET(5900)"});
  }
  std::string earlier;
  std::vector<std::string> filesBefore;
};

TEST_F(CancelTest, AnnulerStopsTheBuildReplacingNothingAndLeavingNoTemporary) {
  ctl.buildSoundtrack();
  ASSERT_TRUE(ctl.building());
  EXPECT_TRUE(view.buildRunning);
  EXPECT_FALSE(view.buildEnabled);
  // Nothing else starts meanwhile: a second press, the edits, undo.
  ctl.buildSoundtrack();
  ctl.deleteEntry(ListKind::Comments);
  ctl.undo();
  EXPECT_EQ(comments().size(), 2u);
  ctl.cancelBuild();
  ASSERT_TRUE(waitForBuild());
  EXPECT_EQ(view.runningChanges, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(view.status, "Fabrication de bande annulée : aucun fichier remplacé");
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(dir.read("comments/bande.wav"), earlier);
  EXPECT_EQ(commentFiles(), filesBefore);
  EXPECT_FALSE(view.buildRunning);
  EXPECT_TRUE(view.buildEnabled);
  EXPECT_FALSE(view.progressVisible);
  // And the next build runs to its end.
  buildAndWait();
  EXPECT_NE(dir.read("comments/bande.wav"), earlier);
}

TEST_F(CancelTest, ClosingDuringABuildAsksWhetherToCancelIt) {
  ctl.buildSoundtrack();
  ASSERT_TRUE(ctl.building());
  view.answers = {false};
  EXPECT_FALSE(ctl.closeRequested());
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].text, "Une bande sonore est en cours de fabrication. L'annuler et quitter ?");
  view.answers = {true};
  // Cancelled and waited for: the window may close at once, nothing replaced.
  EXPECT_TRUE(ctl.exitRequested());
  EXPECT_FALSE(ctl.building());
  EXPECT_EQ(dir.read("comments/bande.wav"), earlier);
  EXPECT_EQ(commentFiles(), filesBefore);
  view.thread.runPosted();  // what the thread posted before it ended changes nothing
  EXPECT_FALSE(view.buildRunning);
}

TEST_F(CancelTest, AControllerGoneDuringABuildCancelsAndWaitsForIt) {
  view.type(Field::SequenceName, "s");
  ctl.saveSequence();
  {
    FakeMainView other;
    MainWindowController c(other);
    c.open();
    other.type(Field::SequenceName, "s");
    c.recallSequence();
    other.type(Field::OutputName, "bande");
    c.buildSoundtrack();
    ASSERT_TRUE(c.building());
  }
  EXPECT_EQ(dir.read("comments/bande.wav"), earlier);
  EXPECT_EQ(commentFiles(), filesBefore);
}

}  // namespace
}  // namespace kestrova::uitest
