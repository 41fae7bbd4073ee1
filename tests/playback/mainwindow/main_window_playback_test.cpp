// Playback from the main window on the headless backend: the three play
// buttons and "Arrêter l'exécution", the waveform in view 1018 at the next
// tick, the line, clicks over the view, repaints, the window's destruction,
// and the previews opened from the selection dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/byteio.h"
#include "mainwindow/main_window_fixture.h"
#include "pickers/comment_pick_dlg.h"
#include "pickers/music_pick_dlg.h"
#include "playback/playback_support.h"
#include "playback/preview_dlg.h"

namespace kestrova {
namespace {

using namespace track;
using namespace playbacktest;
using testing::MainWindowTest;

// A clip of `frames` 16-bit mono frames at 22 050 Hz whose samples start at
// `base`, so two clips are told apart by their bytes.
std::vector<uint8_t> clipBytes(int frames, int base) {
  std::vector<int16_t> s(frames);
  // Samples run from base - 10000 to base + 9999, inside the 16-bit range, and 11 shares no factor
  // with 20000, so a value comes back only after 20000 frames. Base 0 starts at -10000 and base 7
  // at -9993.
  for (int i = 0; i < frames; ++i) s[i] = static_cast<int16_t>(base + (i * 11) % 20000 - 10000);
  return wavBytes(1, 16, 22050, bytes16(s));
}

// Comment entry 0 and entry 2 name Intro.wav, entry 1 names a clip with no file, and music entry 0
// names Theme.wav. The tests select by these indexes, so the order of the entries in SetUp
// matters.
class MainWindowPlaybackTest : public MainWindowTest {
 protected:
  void SetUp() override {
    writeParams();
    intro_ = clipBytes(44100, 0);     // 2 s
    theme_ = clipBytes(220500, 7);    // 10 s
    writeFile(commentsFolder() + "Intro.wav", intro_);
    writeFile(musicFolder() + "Theme.wav", theme_);
    // Base 3 keeps these bytes apart from Intro and Theme. The soundtrack button finds this file
    // in the comments folder once the output name is "bande".
    writeFile(commentsFolder() + "bande.wav", clipBytes(22050, 3));  // a "soundtrack"
    open();
    fill(comments(), {"Intro(35)", "MUET(10)", "Intro"});
    fill(music(), {"Theme(100)"});
  }

  Control* view() { return dlg.GetDlgItem(kWaveView); }
  int wo() { return view()->GetWindowRect().Width(); }
  // Mouse events are given in the dialog's client coordinates, so a point of the view is shifted
  // by the view's own corner.
  Point viewPoint(int x, int y) {
    const Rect r = view()->rectInDialog();
    return {r.left + x, r.top + y};
  }
  const WaveView& wave() { return dlg.waveView(); }
  // The bytes of the sound playing now, or empty.
  std::vector<uint8_t> playingBytes() {
    // A copy is returned, so a comparison does not depend on the sound still playing. When nothing
    // plays the result is empty, and a test must not index it.
    return hp.playing() ? hp.playing()->bytes : std::vector<uint8_t>{};
  }
  // True does not mean that a sound started: the click on the silent MUET entry also returns true.
  // Callers look at playingBytes() or hp.playing() for that.
  bool playComment(int index) {
    comments().SetCurSel(index);
    return hp.click(kPlayComment);
  }
  // Lines shown: red pixels in the top row, white under any waveform.
  int redPixels() {
    int n = 0;
    // The line is XORed onto the picture and shows red only over white, hence the top row. A
    // result of 1 is one line; 2 would mean that an old line was not erased.
    for (int x = 0; x < wo(); ++x) n += view()->surface().pixel(x, 0) == makeRgb(255, 0, 0);
    return n;
  }

  std::vector<uint8_t> intro_;
  std::vector<uint8_t> theme_;
};

TEST_F(MainWindowPlaybackTest, CommentEntryPlaysItsClipAndTheNextTickDrawsIt) {
  // The second pass starts while the first clip is still playing with its line at a quarter of the
  // width, so it also checks that a replay brings the line back to 0.
  for (int index : {0, 2}) {  // "Intro(35)" and "Intro" name the same clip
    SCOPED_TRACE(index);
    ASSERT_TRUE(playComment(index));
    EXPECT_EQ(playingBytes(), intro_);
    EXPECT_EQ(wave().m_bNewSound, 1);
    hp.tickTimers();
    EXPECT_EQ(wave().m_bTracking, 1);
    EXPECT_GT(countColour(view()->surface(), kBlack), 0);
    EXPECT_EQ(wave().m_xLine, 0);
    hp.advanceClock(500);  // t = 50 of 200
    hp.tickTimers();
    EXPECT_EQ(wave().m_xLine, wo() * 50 / 200);
  }
  EXPECT_FALSE(hp.waitCursorShown());
  EXPECT_TRUE(hp.messageBoxes().empty());
}

TEST_F(MainWindowPlaybackTest, MusicButtonPlaysTheSelectedPieceOfTheMusicFolder) {
  music().SetCurSel(0);
  ASSERT_TRUE(hp.click(kPlayMusic));
  EXPECT_EQ(playingBytes(), theme_);
}

TEST_F(MainWindowPlaybackTest, PlayButtonsWithNoSelectionLeaveTheSoundAlone) {
  music().SetCurSel(0);
  hp.click(kPlayMusic);
  hp.tickTimers();
  // The same pointer together with the same stop count shows that the sound went on undisturbed;
  // equal bytes alone would also fit a stop followed by a restart. The tick before this sets the
  // tracking checked at the end.
  const auto* playing = hp.playing();
  const int stops = hp.stopCount();
  comments().SetCurSel(-1);
  music().SetCurSel(-1);
  EXPECT_TRUE(hp.click(kPlayComment));
  EXPECT_TRUE(hp.click(kPlayMusic));
  EXPECT_EQ(hp.playing(), playing);
  EXPECT_EQ(hp.stopCount(), stops);
  EXPECT_EQ(wave().m_bTracking, 1);
  EXPECT_FALSE(wave().m_pImage.empty());
}

TEST_F(MainWindowPlaybackTest, CommentPlayedDuringTheSoundtrackReplacesIt) {
  hp.typeText(kOutputNameEdit, "bande");
  dlg.UpdateData(true);  // as the build takes the name from the field
  ASSERT_TRUE(hp.click(kPlaySoundtrack));
  EXPECT_EQ(playingBytes(), clipBytes(22050, 3));
  hp.tickTimers();
  // The clip lasts one second, so 250 ms moves the line from 0 to a quarter of the width. Both
  // positions have been stroked by then, and a single red pixel proves that the first was erased.
  hp.advanceClock(250);
  hp.tickTimers();
  ASSERT_EQ(redPixels(), 1) << "the line, on the white above the waveform";
  const int stops = hp.stopCount();
  ASSERT_TRUE(playComment(0));
  EXPECT_GT(hp.stopCount(), stops);
  EXPECT_EQ(playingBytes(), intro_);
  // No tick has run since the click, so the old waveform is still in the view. The line has to go
  // at the click itself, while the old picture is there to be restored under it.
  EXPECT_EQ(redPixels(), 0) << "the line was removed";
  EXPECT_EQ(wave().m_bTracking, 0);
  hp.tickTimers();  // the new waveform replaces the old
  // The soundtrack had 22050 frames; 44100 shows that the tick read the format again from the new
  // image.
  EXPECT_EQ(wave().m_nFrames, 44100);
  EXPECT_EQ(wave().m_bTracking, 1);
}

TEST_F(MainWindowPlaybackTest, SilentCommentOrAMissingClipStopsAndPlaysNothing) {
  playComment(0);
  hp.tickTimers();
  // The earlier clip is stopped and its image freed even though nothing takes its place, and the
  // user gets no message.
  ASSERT_TRUE(playComment(1));  // MUET: no such clip in the folder
  EXPECT_EQ(hp.playing(), nullptr);
  EXPECT_TRUE(wave().m_pImage.empty());
  EXPECT_EQ(wave().m_bTracking, 0);
  EXPECT_TRUE(hp.messageBoxes().empty());
  EXPECT_FALSE(hp.waitCursorShown());
  // "Jouer la bande sonore" with the output name still empty: nothing.
  ASSERT_TRUE(hp.click(kPlaySoundtrack));
  EXPECT_EQ(hp.playing(), nullptr);
  EXPECT_TRUE(hp.messageBoxes().empty());
}

TEST_F(MainWindowPlaybackTest, ClickOverTheViewRestartsAndStopFreesEverything) {
  music().SetCurSel(0);
  hp.click(kPlayMusic);
  // The tick has to come before the click: the drawing sets the frame count from which a click
  // works out where to start.
  hp.tickTimers();
  const int x = wo() / 2;
  ASSERT_TRUE(hp.mouseDown(viewPoint(x, 10), /*rightButton=*/true));
  ASSERT_FALSE(wave().m_pSeekImage.empty());
  const int frame = static_cast<int>(220500.0 * x / wo());
  // Offset 40 of the WAV header holds the size of the sample data. With an even width, x is the
  // middle, frame is 110250 and 220500 bytes remain. The temporary vector lives until the end of
  // the statement, so the pointer into it is valid.
  EXPECT_EQ(getU32(&playingBytes()[40]), 2u * (220500 - frame));
  // The line jumps at the click, without waiting for a tick.
  EXPECT_EQ(wave().m_xLine, x);
  ASSERT_TRUE(hp.mouseDown(viewPoint(0, 0)));
  EXPECT_EQ(getU32(&playingBytes()[40]), 2u * 220500) << "a left click at 0: from the start";

  ASSERT_TRUE(hp.click(kStopPlayback));
  EXPECT_EQ(hp.playing(), nullptr);
  EXPECT_TRUE(wave().m_pImage.empty());
  EXPECT_TRUE(wave().m_pSeekImage.empty());
  EXPECT_EQ(redPixels(), 0);
  EXPECT_GT(countColour(view()->surface(), kBlack), 0) << "the waveform stays";
  const std::size_t sounds = hp.sounds().size();
  hp.mouseDown(viewPoint(x, 10));
  EXPECT_EQ(hp.sounds().size(), sounds) << "a click after the stop does nothing";
  EXPECT_TRUE(hp.click(kStopPlayback)) << "stopping again is harmless";
}

TEST_F(MainWindowPlaybackTest, RepaintAndRestoreRedrawAtTheNextTick) {
  music().SetCurSel(0);
  hp.click(kPlayMusic);
  hp.tickTimers();
  hp.advanceClock(2500);
  hp.tickTimers();
  // The clock stands still from here on, so the redraw must give back the same pixels, the line at
  // a quarter of the width included.
  const auto shown = view()->surface().pixels();
  view()->surface().clear();
  hp.minimize(dlg);
  hp.restore(dlg);  // the window is painted again
  EXPECT_EQ(wave().m_bRepainted, 1);
  hp.tickTimers();
  EXPECT_EQ(view()->surface().pixels(), shown);
}

TEST_F(MainWindowPlaybackTest, RefusedSoundKeepsTheImageAndDrawsNothing) {
  hp.setSoundAccepts(false);
  playComment(0);
  EXPECT_FALSE(wave().m_pImage.empty());
  EXPECT_EQ(wave().m_bNewSound, 0);
  hp.tickTimers();
  // Passes both when the view was never drawn on and when its surface holds no black pixel.
  EXPECT_FALSE(view()->hasSurface() && countColour(view()->surface(), kBlack) > 0);
}

TEST_F(MainWindowPlaybackTest, ClosingTheWindowSilencesTheProgram) {
  playComment(0);
  hp.tickTimers();
  ASSERT_TRUE(hp.playing());
  hp.pressEscape();
  EXPECT_FALSE(dlg.isOpen());
  EXPECT_EQ(hp.playing(), nullptr);
  // The window is closed but its object belongs to the fixture, so its playback state can still be
  // read.
  EXPECT_TRUE(wave().m_pImage.empty());
}

TEST_F(MainWindowPlaybackTest, PreviewFromThePickerReplacesTheSoundtrackAndLeavesSilence) {
  music().SetCurSel(0);
  hp.click(kPlayMusic);
  hp.tickTimers();
  // A script is queued before the click that opens its dialog, because that click returns only
  // when the dialog has closed. The preview's script is queued the same way from inside the
  // picker's.
  hp.onDialog<CCommentPickDlg>(IDD_COMMENT_PICK, [&](CCommentPickDlg& pick) {
    EXPECT_EQ(pick.m_strFolder, commentsFolder());
    ListBox* clips = pick.GetListBox(1024);
    clips->SetCurSel(-1);
    EXPECT_TRUE(hp.click(1031)) << "no selection: nothing";
    EXPECT_EQ(hp.dialogs().back().templateId, IDD_COMMENT_PICK);
    hp.selectListItem(1024, clips->FindStringExact(-1, "Intro"));
    hp.onDialog<CPreviewDlg>(IDD_PREVIEW, [&](CPreviewDlg& preview) {
      EXPECT_EQ(preview.GetWindowText(), "Jouer le son Intro");
      EXPECT_EQ(playingBytes(), intro_);
      hp.tickTimers();  // both windows tick; the main line moves on its own clock
      EXPECT_EQ(preview.m_wave.m_bTracking, 1);
      hp.pressEnter();
    });
    EXPECT_TRUE(hp.click(1031));
    EXPECT_EQ(hp.playing(), nullptr) << "closing the preview silenced the program";
    hp.pressEscape();
  });
  hp.click(kAddComment);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(hp.errors().empty()) << hp.errors().front();
  EXPECT_EQ(wave().m_bTracking, 1) << "the main window was not told";
  EXPECT_FALSE(wave().m_pImage.empty());

  hp.onDialog<CMusicPickDlg>(IDD_MUSIC_PICK, [&](CMusicPickDlg& pick) {
    EXPECT_EQ(pick.m_strFolder, musicFolder());
    hp.selectListItem(1024, pick.GetListBox(1024)->FindStringExact(-1, "Theme"));
    hp.onDialog<CPreviewDlg>(IDD_PREVIEW, [&](CPreviewDlg& preview) {
      EXPECT_EQ(preview.GetWindowText(), "Jouer le son Theme");
      EXPECT_EQ(playingBytes(), theme_);
      hp.closeBox();
    });
    hp.click(1031);
    hp.pressEscape();
  });
  hp.click(kAddMusic);
  EXPECT_TRUE(hp.errors().empty());
  // Expectations inside a script that did not run would pass unnoticed; a count of zero shows that
  // both preview scripts were used.
  EXPECT_EQ(hp.pendingScripts(IDD_PREVIEW), 0);
}

}  // namespace
}  // namespace kestrova
