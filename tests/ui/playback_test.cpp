// The playback transport and the waveform's arithmetic: the first tick,
// the line following the clock (which wraps), its end, stop, clicks, the
// tail played from a frame, one sound for the whole program, and clips in
// the compressed formats.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/byteio.h"
#include "support/wav_bytes.h"
#include "ui/fake_views.h"
#include "ui/playback_transport.h"

namespace kestrova::uitest {
namespace {

using testsupport::bytes16;
using testsupport::wavBytes;

WavImage imageOf(const std::vector<uint8_t>& bytes) {
  WavImage img = WavImage::allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), img.data());
  return img;
}

// Ten seconds of 8-bit mono at 22 050 Hz: length 1000 hundredths.
std::vector<uint8_t> tenSeconds() {
  std::vector<uint8_t> s(220500);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(64 + (i / 50) % 128);
  return s;
}

class TransportTest : public ::testing::Test {
 protected:
  // Starts the sound at clock `start` and lets the first tick draw it.
  void startAt(uint32_t start) {
    services.clock.now = start;
    ASSERT_TRUE(transport.playImage(imageOf(wavBytes(1, 8, 22050, tenSeconds()))));
    ASSERT_TRUE(transport.newSound());
    transport.tick();
    ASSERT_TRUE(transport.tracking());
  }
  void tickAt(uint32_t now) {
    services.clock.now = now;
    transport.tick();
  }
  FakeServices services;
  FakeWaveform wave{402, 102};  // 400 columns inside the border
  PlaybackTransport transport{wave};
};

TEST_F(TransportTest, FirstTickDrawsTheWaveformAndTheLineFollowsTheClock) {
  startAt(777);
  EXPECT_EQ(wave.shows, 1);
  EXPECT_EQ(wave.columns.columns.size(), 400u);
  EXPECT_EQ(transport.format().lengthHundredths, 1000u);
  EXPECT_EQ(wave.line, 0);
  // x = width * t / length, t in hundredths since the start.
  const std::pair<uint32_t, int> steps[] = {{777 + 24, 0},     {777 + 99, 3},     {777 + 100, 4},
                                            {777 + 2500, 100}, {777 + 5000, 201}, {777 + 10000, 402}};
  for (const auto& [now, x] : steps) {
    tickAt(now);
    EXPECT_EQ(wave.line, x) << now;
  }
  // Past the view: no line, and tracking stays (a click plays again).
  tickAt(777 + 10030);
  EXPECT_EQ(wave.line, -1);
  EXPECT_TRUE(transport.tracking());
  // Hours later the line does not come back (64-bit product).
  tickAt(777 + 3600u * 1000u * 12u);
  EXPECT_EQ(wave.line, -1);
}

TEST_F(TransportTest, TheClockMayWrapBetweenStartAndTick) {
  startAt(0xFFFFFF00u);
  tickAt(0xFFFFFF00u + 2500u);  // wrapped past 0
  EXPECT_EQ(wave.line, 100);
}

TEST_F(TransportTest, StopErasesTheLineFreesTheImagesAndKeepsTheWaveform) {
  startAt(0);
  tickAt(2500);
  transport.stop();
  EXPECT_EQ(wave.line, -1);
  EXPECT_FALSE(transport.tracking());
  EXPECT_TRUE(transport.image().empty());
  EXPECT_EQ(services.sound.playing, nullptr);
  EXPECT_EQ(wave.columns.columns.size(), 400u);
  tickAt(5000);
  EXPECT_EQ(wave.line, -1);
}

TEST_F(TransportTest, AClickRestartsAtTheFrameUnderItAndTheLineGoesOnFromThere) {
  startAt(1000);
  services.clock.now = 3000;
  transport.click(201, 50);  // half way: frame 110 250 (trunc 220500 * 201 / 402)
  EXPECT_EQ(wave.line, 201);
  const auto& tail = services.sound.played.back();
  EXPECT_EQ(getU32(&tail[40]), 220500u - 110250u);
  EXPECT_EQ(tail.back(), 0);
  EXPECT_EQ(transport.startTime(), 3000u - 5000u);
  tickAt(3000 + 2500);
  EXPECT_EQ(wave.line, 301);
  // The edges count as inside; beyond them nothing happens.
  const std::size_t plays = services.sound.played.size();
  transport.click(-1, 50);
  transport.click(403, 50);
  transport.click(10, 103);
  EXPECT_EQ(services.sound.played.size(), plays);
  transport.click(0, 0);
  EXPECT_EQ(getU32(&services.sound.played.back()[40]), 220500u);
  // The right edge leaves no frame to play: silence, the line moves on.
  transport.click(402, 102);
  EXPECT_EQ(services.sound.playing, nullptr);
  EXPECT_TRUE(transport.tracking());
}

TEST_F(TransportTest, ClicksDoNothingWhileNotTracking) {
  transport.click(10, 10);
  EXPECT_TRUE(services.sound.played.empty());
  ASSERT_TRUE(transport.playImage(imageOf(wavBytes(1, 8, 22050, tenSeconds()))));
  transport.click(10, 10);  // not drawn yet
  EXPECT_EQ(services.sound.played.size(), 1u);
}

TEST_F(TransportTest, TailsOfEveryLayoutAndFramesThatCannotBePlayed) {
  std::vector<int16_t> s(1000);
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i * 7 - 3000);
  const auto file = wavBytes(1, 16, 22050, bytes16(s));
  ASSERT_TRUE(transport.playImage(imageOf(file)));
  transport.tick();
  ASSERT_TRUE(transport.playFromFrame(400));
  const auto& tail = services.sound.played.back();
  ASSERT_EQ(tail.size(), 1245u);
  EXPECT_EQ(getU32(&tail[4]), 1236u);
  EXPECT_EQ(getU32(&tail[40]), 1200u);
  EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 40, tail.begin() + 8));
  EXPECT_TRUE(std::equal(file.begin() + 44 + 800, file.end(), tail.begin() + 44));
  EXPECT_EQ(services.sound.playing, transport.tail().data());
  ASSERT_TRUE(transport.playFromFrame(998));
  EXPECT_EQ(getU32(&services.sound.played.back()[40]), 4u);  // two frames
  for (int frame : {999, 1000, 1001, -1}) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(transport.playFromFrame(frame));
    EXPECT_EQ(services.sound.playing, nullptr);
    EXPECT_TRUE(transport.tail().empty());
  }
  // Stereo 8-bit: the tail starts on its frame.
  std::vector<uint8_t> st(2 * 500);
  for (std::size_t i = 0; i < st.size(); ++i) st[i] = static_cast<uint8_t>(i % 251);
  ASSERT_TRUE(transport.playImage(imageOf(wavBytes(2, 8, 11025, st))));
  transport.tick();
  ASSERT_TRUE(transport.playFromFrame(123));
  EXPECT_EQ(getU32(&services.sound.played.back()[40]), 2u * 377);
  EXPECT_TRUE(std::equal(st.begin() + 246, st.end(), services.sound.played.back().begin() + 44));
}

// A compressed clip is played as a WAV clip is: its image, its waveform.
TEST_F(TransportTest, CompressedClipsPlayAsWavClipsDo) {
  char pattern[] = "/tmp/kestrova-play-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  setenv("XDG_CACHE_HOME", (folder + "cache").c_str(), 1);
  std::filesystem::copy_file(std::string(KESTROVA_FIXTURES) + "/compressed/flac_stereo_44100.flac",
                             folder + "air.flac");
  std::filesystem::copy_file(std::string(KESTROVA_FIXTURES) + "/compressed/video.ogg", folder + "film.ogg");
  EXPECT_TRUE(transport.playClip(folder, "air"));
  EXPECT_TRUE(transport.newSound());
  transport.tick();
  EXPECT_EQ(wave.columns.columns.size(), 400u);
  EXPECT_FALSE(transport.playClip(folder, "film"));  // refused: nothing plays
  unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(pattern);
}

TEST_F(TransportTest, ARefusedSoundDrawsNothing) {
  services.sound.refuse = true;
  EXPECT_FALSE(transport.playImage(imageOf(wavBytes(1, 8, 22050, tenSeconds()))));
  transport.tick();
  EXPECT_EQ(wave.shows, 0);
  EXPECT_FALSE(transport.tracking());
}

TEST_F(TransportTest, ASoundWithoutALengthIsDrawnWithNoLine) {
  ASSERT_TRUE(transport.playImage(imageOf(wavBytes(1, 8, 22050, std::vector<uint8_t>(100, 128)))));
  transport.tick();
  EXPECT_EQ(wave.shows, 1);
  EXPECT_EQ(wave.line, -1);
}

TEST_F(TransportTest, AnotherPlayStopsThisLineAndFreesThisSound) {
  startAt(0);
  tickAt(2500);
  ASSERT_EQ(wave.line, 100);
  FakeWaveform other;
  {
    PlaybackTransport preview(other);
    ASSERT_TRUE(preview.playImage(imageOf(wavBytes(1, 8, 22050, tenSeconds()))));
    EXPECT_EQ(wave.line, -1);
    EXPECT_FALSE(transport.tracking());
    EXPECT_TRUE(transport.image().empty());
    tickAt(5000);
    EXPECT_EQ(wave.line, -1);
  }
  EXPECT_EQ(services.sound.playing, nullptr) << "the preview's end leaves silence";
}

// ------------------------------------------------------------ columns

TEST(WaveColumns, FewerFramesThanColumnsLeaveTheRightEmpty) {
  // 3 frames over 4 columns: bounds 1, 2, 2 (an empty column ends them).
  const WavImage img = imageOf(wavBytes(1, 8, 22050, {0, 255, 128}));
  const WaveColumns c = computeWaveColumns(img, 6);
  ASSERT_EQ(c.columns.size(), 2u);
  EXPECT_EQ(c.scale, 255u);
  EXPECT_EQ(c.columns[1].smallest, 255u);
  EXPECT_EQ(columnRow(255, 255, 12), 10);
}

TEST(WaveColumns, ColumnsSplitTheFramesByRoundedBoundsFromTheFirstChannel) {
  // 10 stereo frames over 4 columns: bounds round(2.5)=3, 5, round(7.5)=8, 10.
  std::vector<int16_t> s;
  for (int i = 0; i < 10; ++i) {
    s.push_back(static_cast<int16_t>(i * 1000));
    s.push_back(-32768);  // the second channel is not drawn
  }
  const WaveColumns c = computeWaveColumns(imageOf(wavBytes(2, 16, 22050, bytes16(s))), 6);
  ASSERT_EQ(c.columns.size(), 4u);
  const std::pair<int, int> frames[] = {{0, 2}, {3, 4}, {5, 7}, {8, 9}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.columns[i].smallest, static_cast<uint32_t>(frames[i].first * 1000 + 32768));
    EXPECT_EQ(c.columns[i].largest, static_cast<uint32_t>(frames[i].second * 1000 + 32768));
  }
}

TEST(WaveColumns, TimeAndPixelConversions) {
  EXPECT_EQ(lineXAt(402, 0, 1000), 0);
  EXPECT_EQ(lineXAt(402, 1000, 1000), 402);
  EXPECT_EQ(lineXAt(402, 1002, 1000), 402);
  EXPECT_EQ(lineXAt(402, 1003, 1000), -1);
  EXPECT_EQ(lineXAt(402, 5, 0), -1);
  EXPECT_EQ(frameAtX(220500, 201, 402), 110250);
  EXPECT_EQ(frameAtX(1000, 402, 402), 1000);
}

}  // namespace
}  // namespace kestrova::uitest
