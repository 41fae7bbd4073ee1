// The position line and the timer tick: the XOR stroke and its erasure,
// the line placed from the millisecond clock (which may wrap), the end of
// the sound, StopPlayback, the repaint flag and sounds too short to have a
// length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "playback/playback_support.h"
#include "playback/wave_view.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;
using namespace playbacktest;

constexpr int kWo = 702;
constexpr int kHo = 102;

// Ten seconds of an 8-bit triangle at 22 050 Hz: m_nLength = 1000.
std::vector<uint8_t> tenSeconds() {
  std::vector<uint8_t> s(220500);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(64 + (i / 50) % 128);
  return s;
}

class PositionLineTest : public ::testing::Test {
 protected:
  PositionLineTest() : view_(kWo, kHo), reference_(kWo, kHo) {
    const auto samples = tenSeconds();
    v_.m_pImage = image8(1, 22050, samples);
    // The picture of the waveform alone, drawn on a view of the same size.
    WaveView r;
    r.m_pImage = image8(1, 22050, samples);
    DrawWaveform(r, &reference_.view());
  }

  // Starts the sound at clock `start` and lets the first tick draw it.
  void startAt(uint32_t start) {
    hp_.setClock(start);
    ASSERT_TRUE(startSound(v_));
    tick();
    ASSERT_EQ(v_.m_bTracking, 1);
  }
  void tick() { waveTimerTick(v_, &view_.view()); }

  // The view is the waveform with a line at x (or none for -1).
  ::testing::AssertionResult showsLineAt(int x) {
    for (int yy = 0; yy < kHo; ++yy) {
      for (int xx = 0; xx < kWo; ++xx) {
        Rgb want = reference_.pixel(xx, yy);
        if (xx == x) want ^= kLineColour;
        if (view_.pixel(xx, yy) != want)
          return ::testing::AssertionFailure() << "pixel " << xx << "," << yy;
      }
    }
    return ::testing::AssertionSuccess();
  }

  HeadlessPlatform hp_;
  LooseView view_;
  LooseView reference_;
  WaveView v_;
};

TEST_F(PositionLineTest, FirstTickDrawsTheWaveformAndTheLineAtTheStart) {
  hp_.setClock(777);
  ASSERT_TRUE(startSound(v_));
  EXPECT_EQ(v_.m_dwStartTime, 777u);
  EXPECT_EQ(v_.m_bNewSound, 1);
  EXPECT_FALSE(view_->hasSurface()) << "a play only sets the flag";
  tick();
  EXPECT_EQ(v_.m_bNewSound, 0);
  EXPECT_EQ(v_.m_bTracking, 1);
  EXPECT_EQ(v_.m_nLength, 1000u);
  EXPECT_EQ(v_.m_xLine, 0);
  EXPECT_TRUE(showsLineAt(0));
}

TEST_F(PositionLineTest, LineFollowsTheClock) {
  startAt(10000);
  hp_.advanceClock(2500);  // t = 250: x = 702 * 250 / 1000 = 175
  tick();
  EXPECT_EQ(v_.m_xLine, 175);
  EXPECT_TRUE(showsLineAt(175)) << "the line at 0 was erased, the waveform restored";
  hp_.advanceClock(9);  // still t = 250
  tick();
  EXPECT_TRUE(showsLineAt(175));
  hp_.advanceClock(5001);  // t = 751: x = 527
  tick();
  EXPECT_EQ(v_.m_xLine, 527);
  EXPECT_TRUE(showsLineAt(527));
}

TEST_F(PositionLineTest, ClockWrapsBetweenStartAndTick) {
  startAt(0xFFFFF000u);  // 4 096 ms before the clock wraps
  hp_.advanceClock(2500);
  tick();
  EXPECT_EQ(v_.m_xLine, 175);
  hp_.advanceClock(2500);  // past the wrap: t = 500
  EXPECT_LT(hp_.clockNow(), 0x1000u);
  tick();
  EXPECT_EQ(v_.m_xLine, 351);
  EXPECT_TRUE(showsLineAt(351));
}

TEST_F(PositionLineTest, LineLeavesAfterTheEndAndTrackingStays) {
  startAt(0);
  hp_.setClock(10000);  // t = 1000: x = 702, the right edge, outside the picture
  tick();
  EXPECT_EQ(v_.m_xLine, kWo);
  EXPECT_TRUE(showsLineAt(-1));
  hp_.setClock(10020);  // t = 1002: x = 703 > 702, past the end
  tick();
  EXPECT_EQ(v_.m_xLine, -1);
  EXPECT_TRUE(showsLineAt(-1));
  EXPECT_EQ(v_.m_bTracking, 1);
  // Hours later the line does not come back (the product 702 * t needs more
  // than 32 bits from t = 6 118 157 on).
  hp_.setClock(61181570u);
  tick();
  hp_.setClock(61200000u);
  tick();
  EXPECT_EQ(v_.m_xLine, -1);
  EXPECT_TRUE(showsLineAt(-1));
}

TEST_F(PositionLineTest, StrokeIsXorAndASecondStrokeRestoresThePixels) {
  startAt(0);
  strokeLine(&view_.view(), 0);  // erase the line the tick drew
  ASSERT_TRUE(showsLineAt(-1));
  // Red over white, cyan over black.
  int white = 0, black = 0;
  for (int x = 0; x < kWo; ++x) {
    const auto before = view_.surface().pixels();
    strokeLine(&view_.view(), x);
    for (int y = 0; y < kHo; ++y) {
      const Rgb was = before[static_cast<std::size_t>(y) * kWo + x];
      if (was == kWhite) {
        ASSERT_EQ(view_.pixel(x, y), makeRgb(255, 0, 0));
        ++white;
      } else if (was == kBlack) {
        ASSERT_EQ(view_.pixel(x, y), makeRgb(0, 255, 255));
        ++black;
      }
    }
    strokeLine(&view_.view(), x);
    ASSERT_EQ(view_.surface().pixels(), before) << "x = " << x;
  }
  EXPECT_GT(white, 0);
  EXPECT_GT(black, 0);
  // Strokes off the picture change nothing.
  const auto before = view_.surface().pixels();
  strokeLine(&view_.view(), kWo);
  strokeLine(&view_.view(), -3);
  strokeLine(nullptr, 5);
  EXPECT_EQ(view_.surface().pixels(), before);
}

TEST_F(PositionLineTest, StopPlaybackErasesTheLineAndKeepsTheWaveform) {
  startAt(0);
  hp_.setClock(2500);
  tick();
  ASSERT_TRUE(hp_.playing());
  StopPlayback(v_, &view_.view());
  EXPECT_TRUE(showsLineAt(-1));
  EXPECT_EQ(hp_.playing(), nullptr);
  EXPECT_TRUE(v_.m_pImage.empty());
  EXPECT_TRUE(v_.m_pSeekImage.empty());
  EXPECT_EQ(v_.m_bTracking, 0);
  EXPECT_EQ(v_.m_xLine, -1);
  hp_.setClock(5000);
  tick();
  EXPECT_TRUE(showsLineAt(-1)) << "no tracking after the stop";
  StopPlayback(v_, &view_.view());  // stopping again is harmless
  EXPECT_TRUE(showsLineAt(-1));
}

TEST_F(PositionLineTest, RepaintWhileTrackingRedrawsAtTheNextTick) {
  wavePainted(v_);
  EXPECT_EQ(v_.m_bRepainted, 0) << "not tracking yet";
  startAt(0);
  hp_.setClock(2500);
  tick();
  wavePainted(v_);
  EXPECT_EQ(v_.m_bRepainted, 1);
  view_.surface().clear();  // the system wiped the view
  tick();
  EXPECT_EQ(v_.m_bRepainted, 0);
  EXPECT_TRUE(showsLineAt(175));
}

TEST_F(PositionLineTest, TickInsideATickDoesNothing) {
  startAt(0);
  v_.m_bInTimer = 1;
  hp_.setClock(2500);
  tick();
  EXPECT_EQ(v_.m_xLine, 0);
  v_.m_bInTimer = 0;
  tick();
  EXPECT_EQ(v_.m_xLine, 175);
}

TEST_F(PositionLineTest, RefusedSoundDrawsNothing) {
  hp_.setSoundAccepts(false);
  EXPECT_FALSE(startSound(v_));
  EXPECT_EQ(v_.m_bNewSound, 0);
  tick();
  EXPECT_EQ(v_.m_bTracking, 0);
  EXPECT_FALSE(view_->hasSurface());
  EXPECT_FALSE(v_.m_pImage.empty()) << "the image stays loaded";
}

TEST(PositionLineShortSound, SoundWithoutALengthIsDrawnWithNoLine) {
  // 100 frames at 22 050 Hz: 0.45 hundredths of a second, m_nLength 0.
  // A view 100 pixels wide inside: one frame per column.
  HeadlessPlatform hp;
  LooseView view(102, kHo);
  WaveView v;
  std::vector<int16_t> s(100);
  for (int i = 0; i < 100; ++i) s[i] = static_cast<int16_t>(i * 300 - 15000);
  v.m_pImage = image16(1, 22050, s);
  ASSERT_TRUE(startSound(v));
  waveTimerTick(v, &view.view());
  EXPECT_EQ(v.m_nLength, 0u);
  EXPECT_EQ(v.m_bTracking, 1);
  EXPECT_GT(countColour(view.surface(), kBlack), 0) << "the waveform is drawn";
  EXPECT_EQ(v.m_xLine, -1);
  const auto drawn = view.surface().pixels();
  hp.advanceClock(3);
  waveTimerTick(v, &view.view());
  // A click still plays from the clicked frame, and still draws no line.
  waveClick(v, &view.view(), view.dialogPoint(51, 10));
  ASSERT_FALSE(v.m_pSeekImage.empty());
  EXPECT_EQ(v.m_pSeekImage.dataSize(), 100u);  // frames 50..99
  EXPECT_EQ(v.m_xLine, -1);
  waveTimerTick(v, &view.view());
  EXPECT_EQ(view.surface().pixels(), drawn);
}

}  // namespace
}  // namespace kestrova
