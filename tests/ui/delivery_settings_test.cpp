// The delivery settings from the main window: the line naming the format,
// the dialog's controller on a fake view (presets, what a format cannot
// take, refusals), what it keeps in the settings file, and a build in the
// chosen format with its status line and chapters.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "project/project_settings.h"
#include "resources/strings.h"
#include "ui/delivery_settings.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

using testing::writeClipOfDuration;

class FakeDeliveryView final : public DeliverySettingsView {
 public:
  void setChoices(DeliveryChoice which, const std::vector<std::string>& texts) override { lists[which] = texts; }
  void setChoice(DeliveryChoice which, int index) override { chosen[which] = index; }
  int choice(DeliveryChoice which) const override { return chosen.at(which); }
  void setText(DeliveryText which, const std::string& text) override { texts[which] = text; }
  std::string text(DeliveryText which) const override { return texts.at(which); }
  void setLevelClips(bool on) override { level = on; }
  bool levelClips() const override { return level; }
  void setSplitChapters(bool on) override { split = on; }
  bool splitChapters() const override { return split; }
  void setEnabled(DeliveryControl which, bool on) override { enabled[which] = on; }
  void showMessage(int id, const std::string& text) override { messages.push_back({id, text}); }
  void closeDialog(bool accepted) override { closed = accepted ? 1 : 0; }
  std::optional<std::string> chooseCoverFile(const std::string& start) override {
    coverStarts.push_back(start);
    return coverAnswer;
  }

  // The index of `text` in the choices of `which`.
  int indexOf(DeliveryChoice which, const std::string& text) const {
    const auto& l = lists.at(which);
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i] == text) return static_cast<int>(i);
    ADD_FAILURE() << "no choice " << text;
    return -1;
  }

  std::map<DeliveryChoice, std::vector<std::string>> lists;
  std::map<DeliveryChoice, int> chosen;
  std::map<DeliveryText, std::string> texts;
  std::map<DeliveryControl, bool> enabled;
  bool level = false;
  bool split = false;
  std::vector<Message> messages;
  int closed = -1;
  std::optional<std::string> coverAnswer;
  std::vector<std::string> coverStarts;
};

TEST(DeliverySummary, NamesThePresetFormatRateChannelsAndTarget) {
  EXPECT_EQ(deliverySummary(*findPreset("podcast")),
            "Format : Podcast \xE2\x80\x94 MP3 44,1 kHz st\xC3\xA9r\xC3\xA9o, \xE2\x88\x92"
            "16 LUFS");
  EXPECT_EQ(deliverySummary(OutputSettings()), "Format : Origine \xE2\x80\x94 WAV IMA ADPCM 22,05 kHz mono");
  OutputSettings s = *findPreset("ebu-r128");
  s.loudnessLufs = -23.5;
  EXPECT_EQ(deliverySummary(s),
            "Format : Diffusion EBU R128 \xE2\x80\x94 WAV 48 kHz st\xC3\xA9r\xC3\xA9o, \xE2\x88\x92"
            "23,5 LUFS");
  EXPECT_EQ(frenchDecimal(-1.25, 1),
            "\xE2\x88\x92"
            "1,2");
  EXPECT_EQ(frenchDecimal(-0.01, 1), "0,0");
  EXPECT_EQ(frenchDecimal(-HUGE_VAL, 1), "\xE2\x88\x92\xE2\x88\x9E");
}

TEST(DeliverySettingsController, PresetsFormatsAndRefusals) {
  FakeDeliveryView view;
  DeliverySettingsController dialog(OutputSettings(), "");
  dialog.open(view);
  EXPECT_EQ(view.lists[DeliveryChoice::Preset].front(), "Origine");
  EXPECT_FALSE(view.enabled[DeliveryControl::Loudness]);  // the historic soundtrack
  EXPECT_FALSE(view.enabled[DeliveryControl::Bitrate]);

  // A preset fills every value.
  dialog.presetChosen(view.indexOf(DeliveryChoice::Preset, "Podcast"));
  EXPECT_EQ(view.chosen[DeliveryChoice::Format], view.indexOf(DeliveryChoice::Format, "MP3"));
  EXPECT_EQ(view.texts[DeliveryText::Loudness], "-16");
  EXPECT_EQ(view.texts[DeliveryText::Bitrate], "128");
  EXPECT_TRUE(view.enabled[DeliveryControl::Bitrate]);

  // Opus is coded at 48 kHz only: the rate follows and cannot be changed.
  view.chosen[DeliveryChoice::Format] = view.indexOf(DeliveryChoice::Format, "Opus");
  dialog.formatChosen(view.chosen[DeliveryChoice::Format]);
  EXPECT_EQ(view.chosen[DeliveryChoice::Rate], view.indexOf(DeliveryChoice::Rate, "48 kHz"));
  EXPECT_FALSE(view.enabled[DeliveryControl::Rate]);

  // A target that is no number, then one out of range: the dialog stays.
  view.texts[DeliveryText::Loudness] = "fort";
  EXPECT_FALSE(dialog.accept());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, formatString(IDS_DELIVERY_NOT_A_NUMBER, loadString(IDS_DELIVERY_LOUDNESS)));
  view.texts[DeliveryText::Loudness] = "-3";
  EXPECT_FALSE(dialog.accept());
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1].id, IDS_DELIVERY_INVALID);
  EXPECT_EQ(view.closed, -1);

  view.texts[DeliveryText::Loudness] = "-18";
  view.chosen[DeliveryChoice::Chapters] = 2;
  view.texts[DeliveryText::Folder] = "/tmp/bandes";
  ASSERT_TRUE(dialog.accept());
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(dialog.settings().format, OutputFormat::Opus);
  EXPECT_EQ(dialog.settings().rate, 48000u);
  EXPECT_EQ(*dialog.settings().loudnessLufs, -18.0);
  EXPECT_EQ(dialog.settings().chapters, ChapterMode::PausesLeftOut);
  EXPECT_EQ(dialog.soundtrackFolder(), "/tmp/bandes/");

  // Back to the historic format: everything else goes back to its values.
  FakeDeliveryView again;
  DeliverySettingsController back(dialog.settings(), "");
  back.open(again);
  again.chosen[DeliveryChoice::Format] = again.indexOf(DeliveryChoice::Format, "WAV IMA ADPCM");
  back.formatChosen(again.chosen[DeliveryChoice::Format]);
  ASSERT_TRUE(back.accept());
  EXPECT_TRUE(back.settings().isOriginal());
  EXPECT_FALSE(back.settings().loudnessLufs.has_value());
  EXPECT_EQ(back.settings().chapters, ChapterMode::PausesLeftOut);
}

// A PNG image the cover check takes.
const std::string kPicture = std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/timeline/fixed_plan.png";

TEST(DeliverySettingsController, EpisodeTagsCoverAndRoomTone) {
  FakeDeliveryView view;
  OutputSettings podcast = *findPreset("podcast");
  podcast.tags.title = "\xC3\x89pisode 12";
  podcast.tags.cover = kPicture;
  DeliverySettingsController dialog(podcast, "");
  dialog.open(view);
  EXPECT_EQ(view.texts[DeliveryText::Title], "\xC3\x89pisode 12");
  EXPECT_EQ(view.texts[DeliveryText::Cover], kPicture);
  EXPECT_EQ(view.texts[DeliveryText::RoomToneHead], "0");
  EXPECT_TRUE(view.enabled[DeliveryControl::RoomTone]);

  // Every tag field to its key; a tab or a line end (pasted) becomes a
  // space, as the settings file keeps one line a key.
  view.texts[DeliveryText::Artist] = "Les Ondes";
  view.texts[DeliveryText::Album] = "Chroniques";
  view.texts[DeliveryText::Genre] = "Podcast";
  view.texts[DeliveryText::Date] = "2027-01-04";
  view.texts[DeliveryText::Track] = "12";
  view.texts[DeliveryText::Comment] = "ligne un\nligne\tdeux";

  // A preset chosen keeps the tags as typed and "Un fichier par
  // chapitre", and sets its room tone.
  view.split = true;
  dialog.presetChosen(view.indexOf(DeliveryChoice::Preset, "Livre audio"));
  EXPECT_EQ(view.texts[DeliveryText::Artist], "Les Ondes");
  EXPECT_TRUE(view.split);
  EXPECT_TRUE(view.enabled[DeliveryControl::SplitChapters]);
  EXPECT_EQ(view.texts[DeliveryText::RoomToneHead], "0.75");
  EXPECT_EQ(view.texts[DeliveryText::RoomToneTail], "2");

  // A cover chosen that is no image is refused with the build's message;
  // the field keeps the cover it had. A cancelled chooser changes nothing.
  const std::string notAPicture = std::string(KESTROVA_SOURCE_DIR) + "/README.md";
  view.coverAnswer = notAPicture;
  dialog.chooseCover();
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].id, IDS_COVER_REFUSED);
  EXPECT_EQ(view.messages[0].text.rfind("La pochette " + notAPicture + " ne peut pas servir : elle ", 0), 0u);
  EXPECT_EQ(view.texts[DeliveryText::Cover], kPicture);
  EXPECT_EQ(view.coverStarts.back(), kPicture);
  view.coverAnswer.reset();
  dialog.chooseCover();
  EXPECT_EQ(view.texts[DeliveryText::Cover], kPicture);

  // Room tone in seconds, with a decimal comma or point; out of its
  // bounds or no number, the dialog stays and says which field.
  const std::vector<std::pair<std::string, int>> refused = {
      {"-0,5", IDS_DELIVERY_INVALID}, {"61", IDS_DELIVERY_INVALID}, {"une", IDS_DELIVERY_NOT_A_NUMBER}};
  for (const auto& [typed, id] : refused) {
    view.messages.clear();
    view.texts[DeliveryText::RoomToneTail] = typed;
    EXPECT_FALSE(dialog.accept()) << typed;
    ASSERT_EQ(view.messages.size(), 1u) << typed;
    EXPECT_EQ(view.messages[0].id, id) << typed;
    EXPECT_NE(view.messages[0].text.find(stringPart(IDS_DELIVERY_ROOM_TONE, 1)), std::string::npos) << typed;
  }
  view.texts[DeliveryText::RoomToneHead] = "1,5";
  view.texts[DeliveryText::RoomToneTail] = "4.25";
  ASSERT_TRUE(dialog.accept());
  const OutputSettings& s = dialog.settings();
  EXPECT_EQ(s.preset, "Livre audio");
  EXPECT_EQ(s.roomToneHeadMs, 1500);
  EXPECT_EQ(s.roomToneTailMs, 4250);
  EXPECT_TRUE(s.splitChapters);
  EXPECT_EQ(s.tags.title, "\xC3\x89pisode 12");
  EXPECT_EQ(s.tags.artist, "Les Ondes");
  EXPECT_EQ(s.tags.album, "Chroniques");
  EXPECT_EQ(s.tags.genre, "Podcast");
  EXPECT_EQ(s.tags.date, "2027-01-04");
  EXPECT_EQ(s.tags.track, "12");
  EXPECT_EQ(s.tags.comment, "ligne un ligne deux");
  EXPECT_EQ(s.tags.cover, kPicture);

  // The historic soundtrack has no room tone; the tags stay, for the
  // formats that carry them. A cover typed that cannot serve is refused.
  FakeDeliveryView again;
  DeliverySettingsController origine(s, "");
  origine.open(again);
  again.chosen[DeliveryChoice::Format] = again.indexOf(DeliveryChoice::Format, "WAV IMA ADPCM");
  origine.formatChosen(again.chosen[DeliveryChoice::Format]);
  EXPECT_FALSE(again.enabled[DeliveryControl::RoomTone]);
  EXPECT_FALSE(again.enabled[DeliveryControl::SplitChapters]);
  EXPECT_FALSE(again.split);  // one file
  again.texts[DeliveryText::Cover] = notAPicture;
  EXPECT_FALSE(origine.accept());
  ASSERT_EQ(again.messages.size(), 1u);
  EXPECT_EQ(again.messages[0].id, IDS_COVER_REFUSED);
  again.texts[DeliveryText::Cover] = "";
  ASSERT_TRUE(origine.accept());
  EXPECT_TRUE(origine.settings().isOriginal());
  EXPECT_EQ(origine.settings().roomToneHeadMs, 0);
  EXPECT_FALSE(origine.settings().splitChapters);
  EXPECT_EQ(origine.settings().tags.artist, "Les Ondes");
  EXPECT_EQ(origine.settings().tags.cover, "");
}

class DeliveryWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    writeClipOfDuration(commentsFolder(), "a", 20000);
    writeClipOfDuration(musicFolder(), "m", 100000, 22050);
    ctl.open();
  }
};

TEST_F(DeliveryWindowTest, TheChosenFormatIsKeptBuiltAndSaid) {
  EXPECT_EQ(view.deliveryText, deliverySummary(OutputSettings()));
  view.onDeliverySettings = [](DeliverySettingsController& dialog) {
    FakeDeliveryView v;
    dialog.open(v);
    dialog.presetChosen(v.indexOf(DeliveryChoice::Preset, "Podcast"));
    v.chosen[DeliveryChoice::Chapters] = 1;
    ASSERT_TRUE(dialog.accept());
  };
  ctl.changeDelivery();
  EXPECT_EQ(view.deliveryText, deliverySummary(*findPreset("podcast")));
  // Kept in the settings file, read again at the next opening.
  EXPECT_EQ(readProjectSettings().get("output.format"), "mp3");
  EXPECT_EQ(readDeliverySettings().preset, "Podcast");
  EXPECT_EQ(readDeliverySettings().chapters, ChapterMode::PausesMerged);

  fill(ListKind::Comments, {"a(30)", "MUET(10)", "a(20)"});
  fill(ListKind::Music, {"m"});
  view.type(Field::OutputName, "bande");
  buildAndWait();
  ASSERT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_TRUE(std::filesystem::exists(commentsFolder() + "bande.mp3"));
  EXPECT_EQ(dir.read("comments/bande.mp3.txt"), "0.000000\t4.000000\ta\n4.000000\t6.000000\ta\n");
  // "bande.mp3 : 6,0 s, −16,0 LUFS, crête −1,2 dBTP"
  EXPECT_EQ(view.status.rfind("bande.mp3 : 6,0 s, ", 0), 0u) << view.status;
  EXPECT_NE(view.status.find(" LUFS, cr\xC3\xAAte "), std::string::npos) << view.status;
  // The clips are silent: the file fails the podcast hosts' loudness rule,
  // and says so after its figures, each rule's line behind it.
  EXPECT_NE(view.status.find(" dBTP \xE2\x80\x94 non conforme Podcast : sonie int\xC3\xA9gr\xC3\xA9"
                             "e \xE2\x88\x92\xE2\x88\x9E LUFS"),
            std::string::npos)
      << view.status;
  EXPECT_EQ(std::count(view.statusDetail.begin(), view.statusDetail.end(), '\n') + 1, 5) << view.statusDetail;

  // "Jouer la bande sonore" plays the MP3, not a WAV of the same name.
  writeClipOfDuration(commentsFolder(), "bande", 10000);
  ctl.playSoundtrack();
  ASSERT_FALSE(services.sound.played.empty());
  // Six seconds of stereo (as the loader gives it, at 22 050 Hz), not the
  // one second of the WAV.
  EXPECT_GT(services.sound.played.back().size(), 5u * 22050 * 4);
  EXPECT_EQ(view.wave.marks, (std::vector<double>{0.0, 30.0 / 60, 40.0 / 60}));

  // Cancelled: nothing changes.
  view.onDeliverySettings = [](DeliverySettingsController& dialog) {
    FakeDeliveryView v;
    dialog.open(v);
    dialog.cancel();
  };
  ctl.changeDelivery();
  EXPECT_EQ(ctl.delivery().preset, "Podcast");
}

TEST_F(DeliveryWindowTest, TheTagsCoverAndRoomToneGoToTheSettingsFileAndBack) {
  view.onDeliverySettings = [](DeliverySettingsController& dialog) {
    FakeDeliveryView v;
    dialog.open(v);
    dialog.presetChosen(v.indexOf(DeliveryChoice::Preset, "Livre audio"));
    const std::vector<std::string> typed = {"Titre", "Artiste", "Album", "Genre", "2027", "3/10", "Note"};
    for (std::size_t i = 0; i < typed.size(); ++i) v.texts[kTagFields[i]] = typed[i];
    v.coverAnswer = kPicture;
    dialog.chooseCover();
    v.texts[DeliveryText::RoomToneHead] = "0,8";
    v.split = true;
    ASSERT_TRUE(dialog.accept());
  };
  ctl.changeDelivery();
  const ProjectSettings file = readProjectSettings();
  EXPECT_EQ(file.get("output.title"), "Titre");
  EXPECT_EQ(file.get("output.track"), "3/10");
  EXPECT_EQ(file.get("output.comment"), "Note");
  EXPECT_EQ(file.get("output.cover"), kPicture);
  EXPECT_EQ(file.get("output.room_tone_head"), "800");
  EXPECT_EQ(file.get("output.room_tone_tail"), "2000");
  EXPECT_EQ(file.get("output.split_chapters"), "1");

  // The next opening of the dialog, in a new window, shows them again.
  FakeMainView other;
  MainWindowController again(other);
  again.open();
  std::map<DeliveryText, std::string> shown;
  bool split = false;
  other.onDeliverySettings = [&shown, &split](DeliverySettingsController& dialog) {
    FakeDeliveryView v;
    dialog.open(v);
    shown = v.texts;
    split = v.split;
    dialog.cancel();
  };
  again.changeDelivery();
  EXPECT_EQ(shown[DeliveryText::Artist], "Artiste");
  EXPECT_EQ(shown[DeliveryText::Date], "2027");
  EXPECT_EQ(shown[DeliveryText::Cover], kPicture);
  EXPECT_EQ(shown[DeliveryText::RoomToneHead], "0.8");
  EXPECT_EQ(shown[DeliveryText::RoomToneTail], "2");
  EXPECT_TRUE(split);
}

// The demo project built from the window in the presets made for a
// destination: the status line says the file meets the rules, each rule's
// line behind it, and the chapters take the title typed in the window.
TEST(DeliveryDemoTest, ABuildThatMeetsItsDestinationsRulesSaysSo) {
  testing::TempDir dir;
  std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/examples/demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  testing::CurrentDirectory cwd(dir.path());
  FakeServices services;
  const std::vector<std::tuple<std::string, std::string, int>> cases = {{"podcast", "Podcast", 5},
                                                                        {"livre-audio", "Livre audio", 10}};
  for (const auto& [id, name, rules] : cases) {
    OutputSettings s = *findPreset(id);
    s.chapters = ChapterMode::PausesMerged;
    s.chaptersJson = true;
    ASSERT_TRUE(storeDeliverySettings(s));
    FakeMainView view;
    MainWindowController ctl(view);
    ctl.open();
    view.type(Field::SequenceName, "demo");
    ctl.recallSequence();
    ctl.selectEntry(ListKind::Comments, 0);
    view.type(Field::ChapterTitle, "Bienvenue \xC3\xA0 tous");
    ctl.commitChapterTitle();
    view.type(Field::OutputName, "bande");
    ctl.buildSoundtrack();
    ASSERT_TRUE(view.thread.runUntil([&] { return !ctl.building(); }));
    ASSERT_TRUE(view.messages.empty()) << view.messages[0].text;
    const std::string summary = " \xE2\x80\x94 conforme " + name + " (" + std::to_string(rules) + " r\xC3\xA8gles)";
    ASSERT_GT(view.status.size(), summary.size());
    EXPECT_EQ(view.status.substr(view.status.size() - summary.size()), summary) << view.status;
    EXPECT_EQ(std::count(view.statusDetail.begin(), view.statusDetail.end(), '\n') + 1, rules) << view.statusDetail;
    EXPECT_EQ(view.statusDetail.find("non conforme"), std::string::npos) << view.statusDetail;
    EXPECT_NE(dir.read("comments/bande.chapters.json").find("\"title\": \"Bienvenue \xC3\xA0 tous\""),
              std::string::npos)
        << dir.read("comments/bande.chapters.json");
  }
}

}  // namespace
}  // namespace kestrova::uitest
