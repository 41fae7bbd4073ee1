// PlayFromFrame: the tail image, its header and closing byte, the frames
// it refuses, and what it does to the sound playing.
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

// A WaveView holding `bytes` with the format fields the drawing sets.
WaveView viewOf(const std::vector<uint8_t>& bytes) {
  WaveView v;
  v.m_pImage = imageOf(bytes);
  LooseView view(702, 102);
  // Drawing is what fills in the frame count and the other format fields; without it PlayFromFrame
  // refuses the view. The loose view serves only as a surface and ends with this function.
  DrawWaveform(v, &view.view());
  return v;
}

TEST(PlayFromFrame, TailOfASixteenBitMonoSound) {
  HeadlessPlatform hp;
  std::vector<int16_t> s(1000);
  // Values climb from -3000 to 3993 without repeating, so a tail that starts on the wrong frame
  // cannot match.
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i * 7 - 3000);
  const auto file = wavBytes(1, 16, 22050, bytes16(s));
  WaveView v = viewOf(file);
  ASSERT_EQ(v.m_nFrames, 1000);
  ASSERT_EQ(PlayFromFrame(v, 400), 1);
  ASSERT_EQ(hp.sounds().size(), 1u);
  const auto& tail = hp.sounds().back().bytes;
  // 44 header bytes, 600 frames of 2 bytes and one closing byte. The closing byte is counted in
  // neither size field: the data size is 1200 and the RIFF size is 1200 + 36.
  ASSERT_EQ(tail.size(), 1245u);
  EXPECT_EQ(getU32(&tail[4]), 1236u);
  EXPECT_EQ(getU32(&tail[40]), 1200u);
  EXPECT_EQ(tail.back(), 0);
  // The rest of the header is that of the image, the samples its own.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, tail.begin()));
  // The comparison leaves out bytes 4 to 7 and 40 to 43, the two sizes that differ. The samples
  // begin 400 * 2 = 800 bytes into the data.
  EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 40, tail.begin() + 8));
  EXPECT_TRUE(std::equal(file.begin() + 44 + 800, file.end(), tail.begin() + 44));
  EXPECT_EQ(hp.playing(), &hp.sounds().back());
  // The sound service is handed the tail's own memory, so the view must keep m_pSeekImage for as
  // long as it plays.
  EXPECT_EQ(hp.sounds().back().data, v.m_pSeekImage.data()) << "the tail is what plays";
  EXPECT_EQ(v.m_pImage.blockSize(), file.size()) << "the image stays";
}

TEST(PlayFromFrame, StereoEightBitTailStartsOnItsFrame) {
  HeadlessPlatform hp;
  std::vector<uint8_t> s(2 * 500);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i % 251);
  WaveView v = viewOf(wavBytes(2, 8, 11025, s));
  ASSERT_EQ(PlayFromFrame(v, 123), 1);
  const auto& tail = hp.sounds().back().bytes;
  // 500 - 123 = 377 frames of two bytes remain. The tail begins at byte 246, an even offset, so
  // the left channel still comes first.
  ASSERT_EQ(tail.size(), 44u + 2 * 377 + 1);
  EXPECT_EQ(getU32(&tail[40]), 2u * 377);
  EXPECT_TRUE(std::equal(s.begin() + 246, s.end(), tail.begin() + 44));
}

TEST(PlayFromFrame, FewerThanTwoFramesAreNeverPlayed) {
  HeadlessPlatform hp;
  WaveView v = viewOf(wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(1000, 5))));
  ASSERT_EQ(PlayFromFrame(v, 998), 1);
  EXPECT_EQ(getU32(&hp.sounds().back().bytes[40]), 4u) << "two frames";
  // 999 leaves one frame, 1000 none, 1001 lies past the end and -1 before the start. Each is
  // refused only after the current sound has been stopped.
  for (int frame : {999, 1000, 1001, -1}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(hp.playing());
    const int stops = hp.stopCount();
    EXPECT_EQ(PlayFromFrame(v, frame), 0);
    EXPECT_EQ(hp.stopCount(), stops + 1);
    EXPECT_EQ(hp.playing(), nullptr) << "the program stays silent";
    EXPECT_TRUE(v.m_pSeekImage.empty()) << "the earlier tail is freed";
    // Playing from 0 again gives the next pass a sound to stop and a tail to free.
    ASSERT_EQ(PlayFromFrame(v, 0), 1);
  }
}

TEST(PlayFromFrame, EachTailReplacesTheLast) {
  HeadlessPlatform hp;
  WaveView v = viewOf(wavBytes(1, 8, 22050, std::vector<uint8_t>(3000, 100)));
  ASSERT_EQ(PlayFromFrame(v, 0), 1);
  ASSERT_EQ(PlayFromFrame(v, 2000), 1);
  EXPECT_EQ(v.m_pSeekImage.dataSize(), 1000u);
  // The first call also counts a stop although nothing was playing: the stop is unconditional.
  EXPECT_EQ(hp.stopCount(), 2) << "the sound is stopped before each tail";
}

TEST(PlayFromFrame, RefusalByTheSoundServiceIsNotLookedAt) {
  HeadlessPlatform hp;
  hp.setSoundAccepts(false);
  WaveView v = viewOf(wavBytes(1, 8, 22050, std::vector<uint8_t>(3000, 100)));
  // The result says that a tail was built and handed over, not that it is heard. startSound
  // differs here, returning false when the sound is refused.
  EXPECT_EQ(PlayFromFrame(v, 10), 1);
  EXPECT_FALSE(v.m_pSeekImage.empty());
}

TEST(PlayFromFrame, NothingWithoutAnImageOrItsFormat) {
  HeadlessPlatform hp;
  WaveView empty;
  EXPECT_EQ(PlayFromFrame(empty, 0), 0);
  WaveView undrawn;
  undrawn.m_pImage = imageOf(wavBytes(1, 8, 22050, std::vector<uint8_t>(3000, 100)));
  EXPECT_EQ(PlayFromFrame(undrawn, 0), 0) << "no frames known before the drawing";
  // Format fields that claim more than the image holds are not trusted.
  WaveView lying = viewOf(wavBytes(1, 8, 22050, std::vector<uint8_t>(3000, 100)));
  // The image holds 3000 one-byte frames. The claimed million is checked against the real data
  // size, so no tail is built from memory beyond the image.
  lying.m_nFrames = 1000000;
  EXPECT_EQ(PlayFromFrame(lying, 10), 0);
  EXPECT_TRUE(hp.sounds().empty());
}

}  // namespace
}  // namespace kestrova
