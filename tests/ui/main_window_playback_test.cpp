// Playback from the main window's controller: the three play buttons and
// "Arrêter l'exécution", the waveform at the next tick, clicks, the window
// going away, and a preview from a picker replacing the soundtrack.
#include <algorithm>
#include <fstream>

#include "support/wav_bytes.h"
#include "ui/main_window_fixture.h"

namespace kestrova::uitest {
namespace {

// A clip of `frames` 16-bit mono frames at 22 050 Hz whose samples start at
// `base`, so two clips are told apart by their bytes.
std::vector<uint8_t> clipBytes(int frames, int base) {
  std::vector<int16_t> s(static_cast<std::size_t>(frames));
  // A sawtooth around `base`: with base 0, frame 0 is -10000, frame 1 is -9989, frame 1818 is 9998
  // and frame 1819 falls back to -9991. The small bases used here stay well within 16 bits.
  for (int i = 0; i < frames; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<int16_t>(base + (i * 11) % 20000 - 10000);
  return testsupport::wavBytes(1, 16, 22050, testsupport::bytes16(s));
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream closes when the function returns, so the clip is complete on disk before the
  // controller looks for it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MainWindowPlaybackTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // Parameters and clips are written before ctl.open(), and the lists are filled after it.
    writeParams();
    intro_ = clipBytes(44100, 0);   // 2 s
    theme_ = clipBytes(220500, 7);  // 10 s
    writeFile(commentsFolder() + "Intro.wav", intro_);
    writeFile(musicFolder() + "Theme.wav", theme_);
    writeFile(commentsFolder() + "bande.wav", clipBytes(22050, 3));
    ctl.open();
    // The tests pick these by index: 0 is a clip, 1 is a silence and there is nothing past 2.
    fill(ListKind::Comments, {"Intro(35)", "MUET(10)", "Intro"});
    fill(ListKind::Music, {"Theme(100)"});
  }
  std::vector<uint8_t> playing() const {
    // `played` keeps its history after a stop, so the pointer decides whether anything is sounding
    // and the last copy gives its bytes.
    return services.sound.playing && !services.sound.played.empty() ? services.sound.played.back()
                                                                    : std::vector<uint8_t>{};
  }
  std::vector<uint8_t> intro_;
  std::vector<uint8_t> theme_;
};

TEST_F(MainWindowPlaybackTest, EachPlayButtonPlaysItsClipAndTheNextTickDrawsIt) {
  ctl.selectEntry(ListKind::Comments, 0);
  ctl.playSelection(ListKind::Comments);
  EXPECT_EQ(playing(), intro_);
  EXPECT_EQ(view.wave.shows, 0) << "drawn at the next tick";
  ctl.tick();
  EXPECT_EQ(view.wave.shows, 1);
  // The fake clock has not moved, so the line stands at the start.
  EXPECT_EQ(view.wave.line, 0);
  EXPECT_EQ(view.wave.busyShows, 1) << "the wait cursor while it loads";

  ctl.selectEntry(ListKind::Music, 0);
  ctl.playSelection(ListKind::Music);
  EXPECT_EQ(playing(), theme_);
  // The soundtrack named in "sous:" now, from the comments folder.
  view.type(Field::OutputName, "bande");
  ctl.playSoundtrack();
  EXPECT_EQ(playing(), clipBytes(22050, 3));
  EXPECT_FALSE(ctl.transport().tracking()) << "the line starts again at the next tick";
}

TEST_F(MainWindowPlaybackTest, WithoutASelectionThePlayButtonsLeaveTheSoundAlone) {
  ctl.selectEntry(ListKind::Music, 0);
  // Something must already be playing, or leaving the sound alone could not be told from stopping
  // it.
  ctl.playSelection(ListKind::Music);
  ctl.selectEntry(ListKind::Comments, -1);
  ctl.playSelection(ListKind::Comments);
  // The list has three entries, so 7 is past its end; -1 above means no selection.
  ctl.selectEntry(ListKind::Comments, 7);
  ctl.playSelection(ListKind::Comments);
  EXPECT_EQ(playing(), theme_);
}

TEST_F(MainWindowPlaybackTest, ASilentCommentOrAMissingClipStopsAndPlaysNothing) {
  // 1 is the silent entry; -2 is no index but picks the other branch, a soundtrack name with no
  // file behind it.
  for (int entry : {1, -2}) {
    SCOPED_TRACE(entry);
    ctl.selectEntry(ListKind::Music, 0);
    ctl.playSelection(ListKind::Music);
    // Loads the image and places the line, so finding both gone below shows they were really
    // cleared.
    ctl.tick();
    if (entry >= 0) {
      ctl.selectEntry(ListKind::Comments, entry);
      ctl.playSelection(ListKind::Comments);
    } else {
      view.type(Field::OutputName, "absente");
      ctl.playSoundtrack();
    }
    EXPECT_EQ(services.sound.playing, nullptr);
    EXPECT_TRUE(ctl.transport().image().empty());
    EXPECT_EQ(view.wave.line, -1);
  }
}

TEST_F(MainWindowPlaybackTest, ClickRestartsStopFreesAndClosingSilences) {
  services.clock.now = 1000;
  ctl.selectEntry(ListKind::Music, 0);
  ctl.playSelection(ListKind::Music);
  ctl.tick();
  // With the default width of 402 this clicks column 201, the middle of the clip, leaving a
  // remainder to play as the tail.
  ctl.clickWaveform(view.wave.width / 2, 10);
  EXPECT_EQ(view.wave.line, view.wave.width / 2);
  EXPECT_FALSE(ctl.transport().tail().empty());
  ctl.stopPlayback();
  EXPECT_EQ(services.sound.playing, nullptr);
  EXPECT_TRUE(ctl.transport().image().empty());
  EXPECT_TRUE(ctl.transport().tail().empty());
  EXPECT_EQ(view.wave.line, -1);
  // Played again so that closing has a sound to silence; the selection made earlier still holds
  // after the stop.
  ctl.playSelection(ListKind::Music);
  ctl.closing();
  EXPECT_EQ(services.sound.playing, nullptr);
}

TEST_F(MainWindowPlaybackTest, APreviewFromAPickerReplacesTheSoundtrackAndStopsItsLine) {
  view.type(Field::OutputName, "bande");
  ctl.playSoundtrack();
  ctl.tick();
  // 300 ms into a clip of one second (22050 frames at 22050 Hz), so it is still playing when the
  // picker opens.
  services.clock.now += 300;
  ctl.tick();
  // Makes sure the line is on the picture first; otherwise the -1 expected during the preview
  // would prove nothing.
  ASSERT_GE(view.wave.line, 0);
  view.onCommentPicker = [&](CommentPickerController& p, FakePickerView& v) {
    // Runs inside p.playClip() below, while the preview is open, the only moment when its sound
    // can be observed.
    v.onPreview = [&](PreviewController&, FakePreviewView&) {
      EXPECT_EQ(playing(), intro_);
      EXPECT_EQ(view.wave.line, -1) << "the main window's line stops with its sound";
      EXPECT_FALSE(ctl.transport().tracking());
    };
    const auto it = std::find(p.clips().begin(), p.clips().end(), "Intro");
    ASSERT_NE(it, p.clips().end());
    p.selectClip(static_cast<int>(it - p.clips().begin()));
    p.playClip();
    // Shows that the preview was really asked for, as the expectations in the inner callback would
    // be skipped silently without it.
    EXPECT_EQ(v.previews, 1);
    // Needed because the fake view abandons a picker by itself only when no callback is set.
    p.abandon();
  };
  ctl.addEntry(ListKind::Comments);
  EXPECT_EQ(services.sound.playing, nullptr) << "the preview's end leaves silence";
  // One more tick, to show that the main window does not bring its old line back.
  ctl.tick();
  EXPECT_EQ(view.wave.line, -1);
}

}  // namespace
}  // namespace kestrova::uitest
