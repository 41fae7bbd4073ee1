// The comment and music pickers' controllers: the listing and its
// preselection, the durations shown, "Valider", the silent comment,
// abandoning, and the preview of the selected clip.
#include "project/temp_dir.h"
#include "resources/strings.h"
#include "support/clip_fixtures.h"
#include "ui/fake_views.h"

#include <algorithm>
#include <memory>

#include "project/soundtrack_record.h"

namespace kestrova::uitest {
namespace {

using testing::TempDir;
using testing::writeClipOfDuration;

class PickerTest : public ::testing::Test {
 protected:
  // Durations are in ten-thousandths of a second, chosen for rounding: bonjour is 23.456 tenths,
  // exact falls on 23 tenths with no remainder, adieu is half a second, and theme runs past two
  // minutes.
  void SetUp() override {
    writeClipOfDuration(dir.prefix(), "bonjour", 23456);
    writeClipOfDuration(dir.prefix(), "exact", 23000);
    writeClipOfDuration(dir.prefix(), "adieu", 5000);
    writeClipOfDuration(dir.prefix(), "theme", 1234567);
  }
  TempDir dir;
  FakeServices services;
  FakePickerView view;
};

TEST_F(PickerTest, CommentPickerListsInNameOrderAndShowsDurationsRoundedUp) {
  // The arguments are the folder, the clip to preselect, the number of the entry and whether an
  // existing entry is being modified. No clip matches here, so the first of the list is taken.
  CommentPickerController p(dir.prefix(), "", 0, false);
  p.open(view);
  EXPECT_EQ(view.clips, (std::vector<std::string>{"adieu", "bonjour", "exact", "theme"}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.fieldText(Field::CommentTotal), "5");
  EXPECT_EQ(view.fieldText(Field::CommentEffective), "5");
  // 23 456 ten-thousandths are 24 tenths, rounded up, in both fields.
  p.selectClip(1);
  EXPECT_EQ(view.fieldText(Field::CommentTotal), "24");
  EXPECT_EQ(view.fieldText(Field::CommentEffective), "24");
  // A new entry naming a clip preselects it, ignoring case.
  FakePickerView v2;
  // The 80 passed in is not shown: for a new entry the total starts from the clip's own duration,
  // 24.
  CommentPickerController q(dir.prefix(), "BONJOUR", 80, false);
  q.open(v2);
  EXPECT_EQ(v2.selected, 1);
  EXPECT_EQ(v2.fieldText(Field::CommentTotal), "24");
}

struct ValidateCase {
  const char* clip;
  const char* typed;
  bool accepted;
  std::vector<int> messages;
};

// The total is compared with the duration rounded up to tenths. For bonjour that is 24, so 23 is
// refused and 24 accepted; for exact, 23 is enough because equality passes. A negative total is a
// valid integer that is too short, and there is no upper limit up to 999999.
TEST_F(PickerTest, ValiderComparesTheTotalWithTheRecording) {
  const ValidateCase cases[] = {
      {"bonjour", "23", false, {IDS_COMMENT_TOO_SHORT}},
      {"bonjour", "24", true, {}},
      {"exact", "23", true, {}},
      {"adieu", "-5", false, {IDS_COMMENT_TOO_SHORT}},
      {"adieu", "999999", true, {}},
      // Shown once; the picker stays open, the focus on the total.
      {"adieu", "abc", false, {IDS_ENTER_INTEGER}},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " " + c.typed);
    FakePickerView v;
    CommentPickerController p(dir.prefix(), c.clip, 0, false);
    p.open(v);
    v.type(Field::CommentTotal, c.typed);
    p.validate();
    EXPECT_EQ(p.accepted(), c.accepted);
    // The picker closes exactly when it accepts, so every refusal leaves it open for another try.
    EXPECT_EQ(v.open, !c.accepted);
    EXPECT_EQ(v.messageIds(), c.messages);
    if (c.accepted) {
      EXPECT_EQ(p.name(), c.clip);
      EXPECT_EQ(p.number(), std::stoi(c.typed));
    }
    if (!c.messages.empty() && c.messages[0] == IDS_COMMENT_TOO_SHORT) {
      EXPECT_EQ(v.messages[0].text,
                std::string("Le commentaire ") + c.clip + " a une durée totale inférieure à la durée enregistrée");
    }
    if (!c.messages.empty() && c.messages[0] == IDS_ENTER_INTEGER) {
      EXPECT_EQ(v.focus, Field::CommentTotal);
    }
  }
}

TEST_F(PickerTest, SilentCommentNeedsADuration) {
  CommentPickerController p(dir.prefix(), "", 0, false);
  p.open(view);
  // A silent comment has no recording to take a length from, so the total typed is its whole
  // duration and zero is refused. The refusal leaves the picker usable, as the second attempt
  // shows.
  view.type(Field::CommentTotal, "0");
  p.muteComment();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_MUTE_NEEDS_DURATION});
  EXPECT_TRUE(view.open);
  view.type(Field::CommentTotal, "15");
  p.muteComment();
  EXPECT_FALSE(view.open);
  EXPECT_TRUE(p.accepted());
  EXPECT_EQ(p.name(), "MUET");
  EXPECT_EQ(p.number(), 15);
}

TEST_F(PickerTest, AnEmptyFolderAsksForAClipAndKeepsTheCallersNumbers) {
  TempDir empty;
  // With no clip to take a duration from, the total keeps the caller's 30 even for a new entry.
  // Validating and playing need a selected clip, but a silent comment does not, so it is accepted
  // with that 30.
  CommentPickerController p(empty.prefix(), "", 30, false);
  p.open(view);
  EXPECT_TRUE(view.clips.empty());
  EXPECT_EQ(view.selected, -1);
  EXPECT_EQ(view.fieldText(Field::CommentTotal), "30");
  p.validate();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_SELECT_COMMENT});
  p.playClip();
  EXPECT_EQ(view.previews, 0);
  p.muteComment();
  EXPECT_TRUE(p.accepted());
  EXPECT_EQ(p.number(), 30);

  FakePickerView mv;
  // This folder does not exist. It is treated as an empty list, so the picker opens and can be
  // abandoned normally.
  MusicPickerController m(empty.prefix() + "absent/", "", 70, false);
  m.open(mv);
  EXPECT_EQ(mv.fieldText(Field::Amplification), "70");
  m.validate();
  EXPECT_EQ(mv.messages.at(0).text, "Sélectionnez un commentaire");
  m.abandon();
  EXPECT_FALSE(m.accepted());
  EXPECT_FALSE(mv.open);
}

TEST_F(PickerTest, MusicPickerShowsWholeSecondsAndANewSelectionResetsTheAmplification) {
  MusicPickerController p(dir.prefix(), "theme", 70, false);
  p.open(view);
  EXPECT_EQ(view.fieldText(Field::MusicSeconds), "123");
  EXPECT_EQ(view.fieldText(Field::Amplification), "100");  // a new entry: the default
  view.type(Field::Amplification, "55");
  // Picking another clip drops the 55 typed for the previous one. Music seconds are cut, not
  // rounded up as comment tenths are: adieu's half second shows as 0 and theme's 123.4567 s as
  // 123.
  p.selectClip(0);
  EXPECT_EQ(view.fieldText(Field::Amplification), "100");
  EXPECT_EQ(view.fieldText(Field::MusicSeconds), "0");
  // Any integer is accepted as an amplification, including zero, negative values and values above
  // 100.
  for (const char* typed : {"150", "0", "-20"}) {
    SCOPED_TRACE(typed);
    FakePickerView v;
    MusicPickerController q(dir.prefix(), "theme", 100, true);
    q.open(v);
    v.type(Field::Amplification, typed);
    q.validate();
    EXPECT_TRUE(q.accepted());
    EXPECT_EQ(q.name(), "theme");
    EXPECT_EQ(q.number(), std::stoi(typed));
  }
  FakePickerView v;
  MusicPickerController q(dir.prefix(), "theme", 100, true);
  q.open(v);
  v.type(Field::Amplification, "fort");
  q.validate();
  EXPECT_FALSE(q.accepted());
  EXPECT_TRUE(v.open);
  EXPECT_EQ(v.messageIds(), std::vector<int>{IDS_ENTER_INTEGER});
  EXPECT_EQ(v.focus, Field::Amplification);
}

TEST_F(PickerTest, JouerPreviewsTheSelectedClipAndLeavesSilence) {
  CommentPickerController p(dir.prefix(), "adieu", 0, false);
  p.open(view);
  bool seen = false;
  // The callback runs inside playClip, while the preview is open. The flag shows that it was
  // reached, since its expectations would otherwise pass by not running.
  view.onPreview = [&](PreviewController& preview, FakePreviewView& pv) {
    seen = true;
    EXPECT_EQ(pv.caption, "Jouer le son adieu");
    EXPECT_TRUE(preview.transport()->newSound());
    EXPECT_NE(services.sound.playing, nullptr);
    preview.tick();
    EXPECT_EQ(pv.wave.shows, 1);
    EXPECT_EQ(pv.wave.line, 0);
  };
  p.playClip();
  EXPECT_TRUE(seen);
  // The sound started in the preview is still playing when the callback returns, so closing the
  // preview is what must stop it.
  EXPECT_EQ(services.sound.playing, nullptr);
  // A clip that cannot be loaded opens no preview.
  std::filesystem::remove(dir.file("adieu.wav"));
  seen = false;
  p.playClip();
  EXPECT_FALSE(seen);
  // The count includes the attempt whose clip could not be loaded, so the flag, not this count,
  // tells whether a preview really opened.
  EXPECT_EQ(view.previews, 2);
}

}  // namespace
}  // namespace kestrova::uitest

namespace kestrova::uitest {
namespace {

// The search, the durations probed on other threads, the focus after a
// refusal, and the soundtracks built here left out.
class PickerConventionsTest : public ::testing::Test {
 protected:
  PickerConventionsTest() : cwd(dir.path()) {
    writeClipOfDuration(dir.prefix(), "Bonjour", 23456);
    writeClipOfDuration(dir.prefix(), "bonsoir", 1234567);
    writeClipOfDuration(dir.prefix(), "adieu", 5000);
  }
  // Declared before cwd, which is built from this directory's path. Members are destroyed in
  // reverse order, so cwd also goes before the directory does.
  testing::TempDir dir;
  testing::CurrentDirectory cwd;
  FakeServices services;
  FakePickerView view;
};

TEST_F(PickerConventionsTest, DurationsArriveFromTheProbesAndFollowTheSearch) {
  CommentPickerController p(dir.prefix(), "", 0, false);
  p.open(view);
  ASSERT_EQ(view.clips, (std::vector<std::string>{"adieu", "Bonjour", "bonsoir"}));
  // Shown only as the window's thread takes the results in.
  ASSERT_TRUE(view.thread.runUntil([&] {
    return std::all_of(view.info.begin(), view.info.end(),
                       [](const FakePickerView::Info& i) { return !i.duration.empty(); });
  }));
  // These texts cut to tenths, while the total field rounds up: Bonjour's 2.3456 s reads 0:02,3
  // here but 24 tenths below. The two must not share one rounding.
  EXPECT_EQ(view.info[0].duration, "0:00,5");
  EXPECT_EQ(view.info[1].duration, "0:02,3");
  EXPECT_EQ(view.info[2].duration, "2:03,4");
  EXPECT_EQ(view.info[2].format, "WAV");

  // The search keeps the names holding its text, any case; the selection
  // moves to the first shown, a new selection (its total shown).
  view.type(Field::ClipSearch, "BON");
  // Typing into the fake view changes just the text, so the controller has to be told. The
  // selected clip, adieu, is filtered out, and the selection falls to the first name left.
  p.searchChanged();
  EXPECT_EQ(view.clips, (std::vector<std::string>{"Bonjour", "bonsoir"}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.fieldText(Field::CommentTotal), "24");
  EXPECT_EQ(view.info[1].duration, "2:03,4") << "known durations shown at once";
  // The selection follows the clip, not its index: bonsoir is at 1 here and at 0 once the narrower
  // search leaves it alone in the list.
  p.selectClip(1);
  view.type(Field::ClipSearch, "soir");
  p.searchChanged();
  EXPECT_EQ(view.clips, std::vector<std::string>{"bonsoir"});
  EXPECT_EQ(p.selection(), 0) << "the selected clip stays selected";
  view.type(Field::ClipSearch, "zzz");
  p.searchChanged();
  EXPECT_TRUE(view.clips.empty());
  p.validate();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_SELECT_COMMENT});
  EXPECT_TRUE(view.listFocused) << "the focus back where the choice is made";
  view.type(Field::ClipSearch, "");
  p.searchChanged();
  EXPECT_EQ(view.clips.size(), 3u);
}

TEST_F(PickerConventionsTest, AResultPostedAfterThePickerClosedIsDropped) {
  // Held by pointer so that the picker can be destroyed in the middle of the test, before the
  // results waiting for the window's thread are run.
  auto p = std::make_unique<MusicPickerController>(dir.prefix(), "", 100, false);
  p->open(view);
  p->abandon();  // the probes stop with the picker
  p.reset();
  // Blanking the durations first means that any text found afterwards can come just from a late
  // result.
  view.info.assign(view.info.size(), {});
  view.thread.runPosted();  // results posted before: nothing touches the view
  for (const FakePickerView::Info& i : view.info) EXPECT_TRUE(i.duration.empty());
}

TEST_F(PickerConventionsTest, ARefusedTotalTakesTheFocusBack) {
  CommentPickerController p(dir.prefix(), "", 0, false);
  p.open(view);
  p.selectClip(1);  // Bonjour, 2.3456 s
  view.type(Field::CommentTotal, "10");
  p.validate();
  EXPECT_EQ(view.messageIds(), std::vector<int>{IDS_COMMENT_TOO_SHORT});
  EXPECT_EQ(view.focus, Field::CommentTotal);
  EXPECT_FALSE(view.muteFocused);
  view.type(Field::CommentTotal, "0");
  // The focus left by the first refusal is cleared, so finding it on the total again shows that
  // muteComment put it there.
  view.focus.reset();
  p.muteComment();
  EXPECT_EQ(view.focus, Field::CommentTotal);
}

TEST_F(PickerConventionsTest, SoundtracksBuiltHereAreNotOffered) {
  writeClipOfDuration(dir.prefix(), "bande", 30000);
  // The recording must be noted before the picker opens and lists the folder. Although bande.wav
  // is there and asked for by name, it is left out, and the selection falls to the first clip.
  recordSoundtrack(dir.prefix() + "bande.wav");
  CommentPickerController p(dir.prefix(), "bande", 0, false);
  p.open(view);
  EXPECT_EQ(view.clips, (std::vector<std::string>{"adieu", "Bonjour", "bonsoir"}));
  EXPECT_EQ(view.selected, 0);
}

// Tenths are cut: 5999 is 0.5999 s and reads 0:00,5. Minutes carry the rest, 185.2 s giving
// 3:05,2, and hours appear once needed, 3723.4 s giving 1:02:03,4. A negative duration reads as
// zero. The format comes from the file name's extension, so a dot in a directory's name does not
// count.
TEST(ClipInfoTextTest, DurationsReadAsMinutesSecondsAndTenths) {
  EXPECT_EQ(clipDurationText(0), "0:00,0");
  EXPECT_EQ(clipDurationText(5999), "0:00,5");
  EXPECT_EQ(clipDurationText(1852000), "3:05,2");
  EXPECT_EQ(clipDurationText(37234000), "1:02:03,4");
  EXPECT_EQ(clipDurationText(-5), "0:00,0");
  EXPECT_EQ(clipFormatOf("/a/b.c/x.mp3"), "MP3");
  EXPECT_EQ(clipFormatOf("x.aif"), "AIFF");
  EXPECT_EQ(clipFormatOf("/a.b/x"), "");
}

}  // namespace
}  // namespace kestrova::uitest

namespace kestrova::uitest {
namespace {

// A compressed clip selected before its probe is in: the picker does not
// decode it on the window's thread; its duration is shown as it arrives.
TEST(PickerCompressedTest, TheSelectionOfACompressedClipWaitsForItsProbe) {
  testing::TempDir dir;
  FakeServices services;
  const std::string fixtures = std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/compressed/";
  std::filesystem::copy_file(fixtures + "mp3_mono_22050.mp3", dir.file("a.mp3"));
  std::filesystem::copy_file(fixtures + "flac_mono_22050.flac", dir.file("b.flac"));
  int32_t expected = 0;
  // The reference duration is measured directly from the same file, so the test does not depend on
  // a length written into it.
  ASSERT_TRUE(probeClip(dir.prefix(), "b", expected).ok());
  FakePickerView view;
  CommentPickerController p(dir.prefix(), "b", 7, true);
  p.open(view);
  ASSERT_EQ(view.clips, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(view.selected, 1);
  ASSERT_TRUE(view.thread.runUntil([&] { return !view.info[1].duration.empty(); }));
  // The wait ends as soon as the list shows the duration. Running what is still posted makes sure
  // the fields below are checked after the results have been taken in.
  view.thread.runPosted();
  // The entry being modified keeps its own total once the probe is in; the
  // effective duration is the clip's.
  EXPECT_EQ(view.fieldText(Field::CommentTotal), "7");
  // Adding 999 before dividing rounds up to tenths: 23456 gives 24455 / 1000 = 24, whereas 23000
  // stays at 23.
  EXPECT_EQ(view.fieldText(Field::CommentEffective), std::to_string((expected + 999) / 1000));
  EXPECT_EQ(view.info[1].format, "FLAC");
  // Choosing another clip ends the protection of the entry's own total: the 7 gives way to this
  // clip's duration, although the picker was opened to modify an entry.
  p.selectClip(0);  // known by now or asked first: shown when it is in
  ASSERT_TRUE(view.thread.runUntil([&] { return !view.info[0].duration.empty(); }));
  view.thread.runPosted();
  int32_t a = 0;
  ASSERT_TRUE(probeClip(dir.prefix(), "a", a).ok());
  EXPECT_EQ(view.fieldText(Field::CommentTotal), std::to_string((a + 999) / 1000));
  EXPECT_EQ(view.info[0].format, "MP3");
}

}  // namespace
}  // namespace kestrova::uitest
