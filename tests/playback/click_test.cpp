// Clicks in the view: the frame under the point, the restart of playback
// with the clock moved back, the line moved to the click, the edges, and
// clicks that are ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/byteio.h"
#include "platform/headless/headless_platform.h"
#include "playback/playback_support.h"
#include "playback/wave_view.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;
using namespace playbacktest;

constexpr int kWo = 702;
constexpr int kHo = 102;
constexpr int kFrames = 220500;  // ten seconds at 22 050 Hz, 16-bit mono

class ClickTest : public ::testing::Test {
 protected:
  ClickTest() : view_(kWo, kHo, {10, 340}) {
    std::vector<int16_t> s(kFrames);
    for (int i = 0; i < kFrames; ++i) s[i] = static_cast<int16_t>(i % 20000 - 10000);
    samples_ = bytes16(s);
    v_.m_pImage = imageOf(wavBytes(1, 16, 22050, samples_));
    hp_.setClock(1000);
    startSound(v_);
    tick();
  }
  void tick() { waveTimerTick(v_, &view_.view()); }
  void click(int x, int y) { waveClick(v_, &view_.view(), view_.dialogPoint(x, y)); }
  // The sample bytes of the last sound given to the service.
  std::vector<uint8_t> lastSamples() const {
    const auto& b = hp_.sounds().back().bytes;
    return {b.begin() + kWavHeaderSize, b.begin() + kWavHeaderSize + getU32(b.data() + 40)};
  }
  std::vector<uint8_t> samplesFrom(int frame) const {
    return {samples_.begin() + 2 * frame, samples_.end()};
  }

  HeadlessPlatform hp_;
  LooseView view_;
  WaveView v_;
  std::vector<uint8_t> samples_;
};

TEST_F(ClickTest, ClickAtTheLeftEdgePlaysFromFrameZero) {
  hp_.setClock(4000);
  click(0, 50);
  ASSERT_EQ(hp_.sounds().size(), 2u);
  EXPECT_EQ(lastSamples(), samplesFrom(0));
  EXPECT_EQ(hp_.playing(), &hp_.sounds().back());
  EXPECT_EQ(v_.m_xLine, 0);
  EXPECT_EQ(v_.m_dwStartTime, 4000u);
  tick();
  EXPECT_EQ(v_.m_xLine, 0);
}

TEST_F(ClickTest, ClickInTheMiddleRestartsThereAndTheLineGoesOnFromIt) {
  hp_.setClock(1500);
  tick();  // line at 35
  hp_.setClock(2000);
  click(351, 40);  // frame 220 500 * 351 / 702 = 110 250, 5 s into the sound
  EXPECT_EQ(lastSamples(), samplesFrom(110250));
  EXPECT_EQ(v_.m_xLine, 351);
  EXPECT_EQ(v_.m_dwStartTime, 2000u - 5000u);  // wraps below 0, as the clock may
  // The old line was erased and the new one drawn: one line in the view.
  int red = 0;
  for (int x = 0; x < kWo; ++x)
    if (view_.pixel(x, 0) == makeRgb(255, 0, 0)) ++red;
  EXPECT_EQ(red, 1);
  EXPECT_EQ(view_.pixel(351, 0), makeRgb(255, 0, 0));
  tick();
  EXPECT_EQ(v_.m_xLine, 351);
  hp_.advanceClock(1000);  // t = 600: x = 421
  tick();
  EXPECT_EQ(v_.m_xLine, 421);
}

TEST_F(ClickTest, RightClickDoesTheSameThroughTheSameFunction) {
  // Both buttons reach waveClick; the frame depends on the point alone.
  click(702 / 3, 0);
  EXPECT_EQ(lastSamples(), samplesFrom(73500));
}

TEST_F(ClickTest, ClickOnTheRightEdgeStopsTheSoundAndTheLineMovesOn) {
  hp_.setClock(3500);  // t = 250
  tick();
  ASSERT_EQ(v_.m_xLine, 175);
  const uint32_t start = v_.m_dwStartTime;
  const std::size_t played = hp_.sounds().size();
  click(kWo, 50);  // frame = m_nFrames: refused
  EXPECT_EQ(hp_.sounds().size(), played) << "nothing new was played";
  EXPECT_EQ(hp_.playing(), nullptr) << "the sound was stopped";
  EXPECT_TRUE(v_.m_pSeekImage.empty());
  EXPECT_EQ(v_.m_xLine, 175);
  EXPECT_EQ(v_.m_dwStartTime, start);
  hp_.setClock(6000);  // t = 500 on the old clock
  tick();
  EXPECT_EQ(v_.m_xLine, 351);
}

TEST_F(ClickTest, EdgesCountAsInsideAndPointsBeyondAreIgnored) {
  click(700, kHo);  // the bottom edge is inside
  EXPECT_EQ(hp_.sounds().size(), 2u);
  struct P {
    int x, y;
  };
  for (P p : {P{-1, 10}, P{10, -1}, P{kWo + 1, 10}, P{10, kHo + 1}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    click(p.x, p.y);
    EXPECT_EQ(hp_.sounds().size(), 2u);
  }
}

TEST_F(ClickTest, ClicksDoNothingWhileNotTracking) {
  StopPlayback(v_, &view_.view());
  const int stops = hp_.stopCount();
  click(100, 10);
  EXPECT_EQ(hp_.sounds().size(), 1u);
  EXPECT_EQ(hp_.stopCount(), stops) << "not even a stop";
  waveClick(v_, nullptr, {0, 0});
}

TEST_F(ClickTest, ClickAfterTheEndPlaysAgain) {
  hp_.setClock(20000);
  tick();
  ASSERT_EQ(v_.m_xLine, -1);
  click(175, 10);
  EXPECT_EQ(lastSamples(), samplesFrom(54967));  // trunc(220 500 * 175 / 702)
  EXPECT_EQ(v_.m_xLine, 175);
  EXPECT_EQ(v_.m_dwStartTime, 20000u - 2492u);  // trunc(54 967 * 1000 / 22 050)
}

}  // namespace
}  // namespace kestrova
