// The clip preview dialog: caption, playing at once, the waveform at the
// first tick, clicks, repaints, the immediate close of a clip that cannot be
// loaded, and every way of closing silencing the program and freeing both
// images.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/byteio.h"
#include "platform/headless/headless_platform.h"
#include "playback/playback_support.h"
#include "playback/preview_dlg.h"
#include "project/temp_dir.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;
using namespace playbacktest;

constexpr int kFrames = 44100;  // two seconds at 22 050 Hz

// Each test passes its checks as a script that runs while the preview is open, since DoModal
// returns only after the close. What must hold afterwards is read from freed_ and from the
// platform's records.
class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() {
    std::vector<int16_t> s(kFrames);
    // Values stay between -15000 and 14999 and repeat only every 30000 frames, so a tail cut at
    // the wrong place differs from the clip.
    for (int i = 0; i < kFrames; ++i) s[i] = static_cast<int16_t>((i * 13) % 30000 - 15000);
    clip_ = wavBytes(1, 16, 22050, bytes16(s));
    writeFile(dir_.file("Intro.wav"), clip_);
  }

  // Runs a preview of `name` whose script is `script` (null: the clip is
  // expected never to show the dialog). Returns the modal result.
  int runPreview(const std::string& name, std::function<void(CPreviewDlg&)> script) {
    if (script) hp_.onDialog<CPreviewDlg>(IDD_PREVIEW, script);
    CPreviewDlg dlg;
    // Folder and name are set before DoModal because the dialog takes its caption from them and
    // starts the clip as it opens.
    dlg.m_strFolder = dir_.prefix();
    dlg.m_strName = name;
    const int result = dlg.DoModal();
    // Read while dlg still exists, so it is the closing of the dialog that must have freed the
    // images, not its destructor.
    freed_ = dlg.m_wave.m_pImage.empty() && dlg.m_wave.m_pSeekImage.empty();
    return result;
  }

  // The view of the top dialog, and a point of it in the dialog's client
  // coordinates.
  Control* view() { return hp_.top()->GetDlgItem(1018); }
  Point viewPoint(int x, int y) {
    const Rect r = view()->rectInDialog();
    return {r.left + x, r.top + y};
  }

  testing::TempDir dir_;
  HeadlessPlatform hp_;
  std::vector<uint8_t> clip_;
  bool freed_ = false;
};

TEST_F(PreviewTest, OpensWithItsCaptionPlaysAndDrawsAtTheFirstTick) {
  // A start other than zero shows that the line is placed from the time since the play began, not
  // from the clock itself.
  hp_.setClock(500);
  const int result = runPreview("Intro", [&](CPreviewDlg& dlg) {
    EXPECT_EQ(dlg.GetWindowText(), "Jouer le son Intro");
    ASSERT_EQ(hp_.sounds().size(), 1u);
    EXPECT_EQ(hp_.sounds()[0].bytes, clip_) << "the clip, from memory";
    EXPECT_EQ(hp_.playing(), &hp_.sounds()[0]);
    EXPECT_TRUE(hp_.timerRunning(dlg, 1));
    EXPECT_EQ(dlg.m_wave.m_bNewSound, 1);
    EXPECT_FALSE(view()->hasSurface()) << "nothing drawn before the tick";
    hp_.advanceClock(100);
    // The return value is the number of timers that ran: here the preview's own and no other.
    EXPECT_EQ(hp_.tickTimers(), 1);
    EXPECT_EQ(dlg.m_wave.m_bTracking, 1);
    EXPECT_GT(countColour(view()->surface(), kBlack), 0) << "the waveform";
    EXPECT_EQ(dlg.m_wave.m_nLength, 200u);
    // t = 10: x = Wo * 10 / 200.
    EXPECT_EQ(dlg.m_wave.m_xLine, view()->GetWindowRect().Width() * 10 / 200);
    hp_.click(1);  // "Arrêter le son"
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(freed_);
  EXPECT_EQ(hp_.playing(), nullptr);
  EXPECT_TRUE(hp_.errors().empty());
  ASSERT_EQ(hp_.dialogs().size(), 1u);
  EXPECT_EQ(hp_.dialogs()[0].caption, "Jouer le son Intro");
}

TEST_F(PreviewTest, ClipThatCannotBeLoadedClosesAtOnceUnseen) {
  // Seven bytes carry the RIFF tag but no complete header, so the file can be opened and still not
  // be loaded as a clip.
  writeFile(dir_.file("Broken.wav"), {'R', 'I', 'F', 'F', 1, 2, 3});
  for (const char* name : {"Missing", "Broken"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(runPreview(name, nullptr), IDOK);
    ASSERT_FALSE(hp_.dialogs().empty());
    // The platform keeps a record of the dialog, closed without having been shown. The result is
    // IDOK all the same, so a caller cannot tell this from a normal close.
    EXPECT_FALSE(hp_.dialogs().back().shown);
    EXPECT_TRUE(hp_.dialogs().back().closed);
    EXPECT_TRUE(freed_);
  }
  EXPECT_TRUE(hp_.messageBoxes().empty());
  EXPECT_TRUE(hp_.sounds().empty());
  EXPECT_TRUE(hp_.errors().empty());
}

TEST_F(PreviewTest, EveryWayOfClosingSilencesAndFreesBothImages) {
  // Enter and the button end with IDOK, Escape and the close box with IDCANCEL; the cleanup
  // expected after them is the same.
  struct Way {
    const char* name;
    std::function<bool(HeadlessPlatform&)> close;
    int result;
  };
  const std::vector<Way> ways = {
      {"Enter", [](HeadlessPlatform& hp) { return hp.pressEnter(); }, IDOK},
      {"Escape", [](HeadlessPlatform& hp) { return hp.pressEscape(); }, IDCANCEL},
      {"close box", [](HeadlessPlatform& hp) { return hp.closeBox(); }, IDCANCEL},
      {"Arrêter le son", [](HeadlessPlatform& hp) { return hp.click(1); }, IDOK},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    CDialog* shown = nullptr;
    const int result = runPreview("Intro", [&](CPreviewDlg& dlg) {
      shown = &dlg;
      hp_.tickTimers();
      // The tick before this made the view ready for clicks. Clicking loads the second image, so
      // freed_ really tests both.
      ASSERT_TRUE(hp_.mouseDown(viewPoint(200, 10)));  // a tail plays now
      ASSERT_FALSE(dlg.m_wave.m_pSeekImage.empty());
      ASSERT_TRUE(hp_.playing());
      ASSERT_TRUE(way.close(hp_));
    });
    EXPECT_EQ(result, way.result);
    EXPECT_TRUE(freed_);
    EXPECT_EQ(hp_.playing(), nullptr);
    EXPECT_EQ(hp_.tickTimers(), 0) << "its timer is gone";
  }
  EXPECT_TRUE(hp_.errors().empty());
}

TEST_F(PreviewTest, ClickAfterTheClipHasEndedPlaysItAgain) {
  runPreview("Intro", [&](CPreviewDlg& dlg) {
    hp_.tickTimers();
    // t = 300 of 200 puts the line past the right edge, and the tick removes it and sets -1.
    // Tracking stays on after the end, which is why the click below can still play.
    hp_.advanceClock(3000);  // past the end of two seconds
    hp_.tickTimers();
    ASSERT_EQ(dlg.m_wave.m_xLine, -1);
    const int wo = view()->GetWindowRect().Width();
    ASSERT_TRUE(hp_.mouseDown(viewPoint(wo / 2, 30), /*rightButton=*/true));
    ASSERT_EQ(hp_.sounds().size(), 2u);
    const auto& tail = hp_.sounds().back().bytes;
    // The clicked column is scaled to a frame and truncated. With an even width this is frame
    // 22050, which leaves 44100 bytes of samples.
    const int frame = static_cast<int>(static_cast<double>(kFrames) * (wo / 2) / wo);
    EXPECT_EQ(getU32(&tail[40]), 2u * (kFrames - frame));
    EXPECT_TRUE(std::equal(clip_.begin() + 44 + 2 * frame, clip_.end(), tail.begin() + 44));
    EXPECT_EQ(dlg.m_wave.m_xLine, wo / 2);
    // A left click outside the view does nothing.
    ASSERT_TRUE(hp_.mouseDown({2, 2}));
    // The click at (2, 2) reached the dialog but started no third sound.
    EXPECT_EQ(hp_.sounds().size(), 2u);
    hp_.pressEscape();
  });
  EXPECT_TRUE(freed_);
}

TEST_F(PreviewTest, RepaintRedrawsTheWaveformAtTheNextTick) {
  runPreview("Intro", [&](CPreviewDlg& dlg) {
    hp_.repaint();
    EXPECT_EQ(dlg.m_wave.m_bRepainted, 0) << "not tracking yet";
    hp_.tickTimers();
    // The clock is not moved after this copy, so the redrawn picture must match it with the line
    // in the same place.
    const auto drawn = view()->surface().pixels();
    view()->surface().clear();
    hp_.repaint();
    EXPECT_EQ(dlg.m_wave.m_bRepainted, 1);
    hp_.tickTimers();
    EXPECT_EQ(view()->surface().pixels(), drawn);
    hp_.pressEnter();
  });
}

TEST_F(PreviewTest, RefusedSoundLeavesTheDialogOpenAndTheViewEmpty) {
  hp_.setSoundAccepts(false);
  runPreview("Intro", [&](CPreviewDlg& dlg) {
    EXPECT_EQ(dlg.GetWindowText(), "Jouer le son Intro");
    hp_.tickTimers();
    EXPECT_EQ(dlg.m_wave.m_bTracking, 0);
    EXPECT_FALSE(view()->hasSurface());
    EXPECT_TRUE(hp_.mouseDown(viewPoint(100, 10)));
    // The refused attempt is itself recorded, hence one sound and not zero. Tracking did not
    // start, so the click adds none.
    EXPECT_EQ(hp_.sounds().size(), 1u) << "clicks do nothing";
    hp_.click(1);
  });
  EXPECT_TRUE(freed_);
}

TEST_F(PreviewTest, OpeningReplacesWhatPlaysAndClosingLeavesSilence) {
  // This view belongs to no window and stands for another one that was playing before the preview
  // opened.
  WaveView mainView;
  mainView.m_pImage = imageOf(clip_);
  ASSERT_TRUE(startSound(mainView));
  const headless::SoundRecord* before = hp_.playing();
  ASSERT_TRUE(before);
  runPreview("Intro", [&](CPreviewDlg&) {
    EXPECT_EQ(hp_.playing(), &hp_.sounds().back());
    EXPECT_EQ(hp_.sounds().size(), 2u);
    hp_.pressEnter();
  });
  EXPECT_EQ(hp_.playing(), nullptr);
  EXPECT_FALSE(mainView.m_pImage.empty()) << "the other window is not told";
  // The preview silenced the sound but left this image loaded, so the test frees it here. There is
  // no view to erase a line from, hence the null.
  StopPlayback(mainView, nullptr);
}

TEST_F(PreviewTest, ListSelectionRunsThePreviewOnlyWhenValid) {
  CDialog host(IDD_COMMENT_PICK);
  ListBox list(host, *findDialogTemplate(IDD_COMMENT_PICK)->findControl(1024), Rect{0, 0, 50, 50});
  EXPECT_FALSE(previewListSelection(nullptr, dir_.prefix()));
  // Three refusals are tried in turn: no list, an empty list, and a list with entries but no
  // selection. None of them may open a dialog.
  EXPECT_FALSE(previewListSelection(&list, dir_.prefix()));
  list.AddString("Other");
  list.AddString("Intro");
  EXPECT_FALSE(previewListSelection(&list, dir_.prefix())) << "no selection";
  EXPECT_TRUE(hp_.dialogs().empty());
  // Index 1 is "Intro", the only entry with a file in the folder. The name checked in the script
  // shows that the selected entry is used and not the first.
  list.SetCurSel(1);
  hp_.onDialog<CPreviewDlg>(IDD_PREVIEW, [&](CPreviewDlg& dlg) {
    EXPECT_EQ(dlg.m_strFolder, dir_.prefix());
    EXPECT_EQ(dlg.m_strName, "Intro");
    hp_.pressEnter();
  });
  EXPECT_TRUE(previewListSelection(&list, dir_.prefix()));
  EXPECT_EQ(hp_.dialogs().size(), 1u);
  EXPECT_EQ(hp_.pendingScripts(IDD_PREVIEW), 0);
  EXPECT_EQ(hp_.playing(), nullptr);
}

}  // namespace
}  // namespace kestrova
