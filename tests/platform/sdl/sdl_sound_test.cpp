// The SDL sound service on SDL's own drivers: "disk" writes what reaches the
// device to a file, "dummy" consumes it in real time, and a driver name that
// does not exist stands for a machine without sound.
//
// SDL reads SDL_AUDIODRIVER and the disk driver's settings when its audio
// subsystem starts and the device opens; every service below is created
// after its environment is set and destroyed (subsystem stopped) before the
// next case, so each case starts SDL afresh.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sdl/pcm_conversion.h"
#include "platform/sdl/sdl_test_support.h"
#include "support/sdl_disk_driver.h"
#include "support/wav_bytes.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testsupport::bytes16;
using testsupport::sdlHasAudioDriver;
using testsupport::waitUntilPlayed;
using testsupport::wavBytes;

class SdlSoundTest : public ::testing::Test {
 protected:
  void TearDown() override {
    testsupport::clearSdlAudioDriver();
    if (!file_.empty()) {
      std::error_code ec;
      std::filesystem::remove(file_, ec);
    }
  }

  // The disk driver, writing to a file of this case; false when SDL has no
  // such driver.
  bool useDiskDriver() {
    if (!sdlHasAudioDriver("disk")) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    file_ = std::filesystem::temp_directory_path() /
            ("kestrova-sdl-" + std::to_string(getpid()) + "-" + info->name() + ".raw");
    testsupport::useSdlDiskDriver(file_.string());
    return true;
  }

  // What reached the device, as signed 16-bit samples (the device format).
  std::vector<int16_t> deviceSamples() const { return testsupport::diskDeviceSamples(file_.string()); }

  std::filesystem::path file_;
};

#define REQUIRE_DISK_DRIVER()                                                    \
  if (!useDiskDriver()) GTEST_SKIP() << "this SDL has no \"disk\" audio driver"; \
  static_assert(true)

// The span of non-silent samples: index of the first and one past the last.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};
Span soundSpan(const std::vector<int16_t>& s) {
  Span r;
  while (r.begin < s.size() && s[r.begin] == 0) ++r.begin;
  r.end = s.size();
  while (r.end > r.begin && s[r.end - 1] == 0) --r.end;
  return r;
}

TEST_F(SdlSoundTest, ClipInTheDeviceFormatReachesItExactly) {
  REQUIRE_DISK_DRIVER();
  // A ramp that never touches 0, so its span in the file is exactly the clip.
  std::vector<int16_t> clip;
  for (int i = 0; i < 7000; ++i) clip.push_back(static_cast<int16_t>(1 + (i * 37) % 30000));
  const auto image = wavBytes(1, 16, 22050, bytes16(clip));
  {
    SdlSoundService sound;
    ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
    ASSERT_EQ(sound.deviceFormat(), (SdlDeviceFormat{22050, 1}));
    ASSERT_TRUE(waitUntilPlayed(sound));
    std::this_thread::sleep_for(20ms);
  }
  const auto out = deviceSamples();
  const Span span = soundSpan(out);
  ASSERT_EQ(span.end - span.begin, clip.size());
  EXPECT_TRUE(std::equal(clip.begin(), clip.end(), out.begin() + static_cast<std::ptrdiff_t>(span.begin)));
}

TEST_F(SdlSoundTest, EightBitStereoReachesTheDeviceAsSixteenBit) {
  REQUIRE_DISK_DRIVER();
  std::vector<uint8_t> clip;
  for (int i = 0; i < 3000; ++i) {
    clip.push_back(static_cast<uint8_t>(129 + i % 100));  // left: above the middle
    clip.push_back(static_cast<uint8_t>(127 - i % 90));   // right: below
  }
  const auto image = wavBytes(2, 8, 11025, clip);
  {
    SdlSoundService sound;
    ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
    ASSERT_EQ(sound.deviceFormat(), (SdlDeviceFormat{11025, 2}));
    ASSERT_TRUE(waitUntilPlayed(sound));
    std::this_thread::sleep_for(20ms);
  }
  const auto out = deviceSamples();
  const Span span = soundSpan(out);
  ASSERT_EQ(span.end - span.begin, clip.size());
  ASSERT_EQ(span.begin % 2, 0u) << "frames stay aligned";
  for (std::size_t i = 0; i < clip.size(); ++i) ASSERT_EQ(out[span.begin + i], (clip[i] - 128) * 256) << "sample " << i;
}

TEST_F(SdlSoundTest, DeviceOfAnotherFormatGetsTheClipResampled) {
  REQUIRE_DISK_DRIVER();
  // One second of a 441 Hz tone at 22 050 Hz mono, into a device asked for
  // 48 000 Hz stereo.
  const auto image = wavBytes(1, 16, 22050, bytes16(sdltest::tone16(441, 22050, 22050, 1, 10000)));
  {
    SdlSoundService sound(SdlDeviceFormat{48000, 2});
    ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
    ASSERT_EQ(sound.deviceFormat(), (SdlDeviceFormat{48000, 2}));
    ASSERT_TRUE(waitUntilPlayed(sound));
    std::this_thread::sleep_for(20ms);
  }
  const auto out = deviceSamples();
  const Span span = soundSpan(out);
  ASSERT_EQ(span.begin % 2, 0u);
  const std::size_t first = span.begin / 2;
  const std::size_t frames = (span.end - span.begin + 1) / 2;
  EXPECT_LE(frames, 48000u);
  EXPECT_GE(frames, 48000u - 16) << "the whole second reached the device";
  for (std::size_t f = first; f < first + frames; ++f)
    ASSERT_EQ(out[2 * f], out[2 * f + 1]) << "mono goes to both channels alike, frame " << f;
  EXPECT_NEAR(sdltest::signChanges(out, 2, 0, first, first + frames), 882, 3);
  EXPECT_NEAR(sdltest::rms(out, 2, 0, first, first + frames), 10000 / std::sqrt(2.0), 300);
}

TEST_F(SdlSoundTest, StopSilencesTheDevice) {
  REQUIRE_DISK_DRIVER();
  // Thirty seconds of a constant level: far longer than the wait below.
  const auto image = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(30 * 22050, 1111)));
  {
    SdlSoundService sound;
    ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
    EXPECT_TRUE(sound.playing());
    std::this_thread::sleep_for(30ms);
    sound.stop();
    EXPECT_FALSE(sound.playing());
    sound.stop();                        // twice is harmless
    std::this_thread::sleep_for(100ms);  // the device goes on, with silence
  }
  const auto out = deviceSamples();
  const Span span = soundSpan(out);
  EXPECT_LT(span.end - span.begin, 30u * 22050) << "the clip was cut off";
  for (std::size_t i = span.begin; i < span.end; ++i) ASSERT_EQ(out[i], 1111) << "sample " << i;
  EXPECT_GT(out.size() - span.end, 0u) << "silence after the stop";
}

TEST_F(SdlSoundTest, NewPlayReplacesTheOld) {
  REQUIRE_DISK_DRIVER();
  const auto longImage = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(30 * 22050, 1111)));
  const std::size_t shortFrames = 5000;
  const auto shortImage = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(shortFrames, -2222)));
  {
    SdlSoundService sound;
    ASSERT_TRUE(sound.play(longImage.data(), longImage.size())) << SDL_GetError();
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(sound.play(shortImage.data(), shortImage.size()));
    ASSERT_TRUE(waitUntilPlayed(sound));
    std::this_thread::sleep_for(20ms);
  }
  // The file: silence, part of the long clip, perhaps silence, the whole
  // short clip, silence.
  const auto out = deviceSamples();
  std::size_t longCount = 0, shortCount = 0, firstShort = out.size(), lastLong = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == 1111) {
      ++longCount;
      lastLong = i;
    } else if (out[i] == -2222) {
      ++shortCount;
      firstShort = std::min(firstShort, i);
    } else {
      ASSERT_EQ(out[i], 0) << "sample " << i;
    }
  }
  EXPECT_LT(longCount, 30u * 22050);
  ASSERT_EQ(shortCount, shortFrames);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(firstShort),
                          out.begin() + static_cast<std::ptrdiff_t>(firstShort + shortFrames),
                          [](int16_t v) { return v == -2222; }))
      << "the new clip plays whole and in one piece";
  if (longCount > 0) {
    EXPECT_LT(lastLong, firstShort) << "nothing of the old clip after the new";
  }
}

TEST_F(SdlSoundTest, ImageOfAnotherFormatReopensTheDevice) {
  REQUIRE_DISK_DRIVER();
  const auto mono = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(2000, 500)));
  std::vector<int16_t> clip;
  for (int i = 0; i < 4000; ++i) clip.push_back(static_cast<int16_t>(-1 - i));
  const auto stereo = wavBytes(2, 16, 11025, bytes16(clip));
  {
    SdlSoundService sound;
    ASSERT_TRUE(sound.play(mono.data(), mono.size())) << SDL_GetError();
    EXPECT_EQ(sound.deviceFormat(), (SdlDeviceFormat{22050, 1}));
    ASSERT_TRUE(sound.play(stereo.data(), stereo.size())) << SDL_GetError();
    EXPECT_EQ(sound.deviceFormat(), (SdlDeviceFormat{11025, 2}));
    ASSERT_TRUE(waitUntilPlayed(sound));
    std::this_thread::sleep_for(20ms);
  }
  // The reopened device starts its file afresh: the stereo clip, exactly.
  const auto out = deviceSamples();
  const Span span = soundSpan(out);
  ASSERT_EQ(span.end - span.begin, clip.size());
  EXPECT_TRUE(std::equal(clip.begin(), clip.end(), out.begin() + static_cast<std::ptrdiff_t>(span.begin)));
}

TEST_F(SdlSoundTest, DummyDriverPlaysInRealTime) {
  if (!sdlHasAudioDriver("dummy")) GTEST_SKIP() << "this SDL has no \"dummy\" audio driver";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlSoundService sound;
  sound.stop();  // before any play: harmless, and no device yet
  EXPECT_FALSE(sound.deviceFormat());

  // A fifth of a second plays in about that time.
  const auto image = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(4410, 300)));
  ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
  EXPECT_TRUE(sound.playing());
  EXPECT_TRUE(waitUntilPlayed(sound, 5s));

  // An image with no frame is accepted and plays nothing.
  const auto empty = wavBytes(1, 16, 22050, {});
  EXPECT_TRUE(sound.play(empty.data(), empty.size()));
  EXPECT_FALSE(sound.playing());

  // A refused image leaves the program silent: what played is stopped.
  const auto longImage = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(22050 * 30, 1)));
  ASSERT_TRUE(sound.play(longImage.data(), longImage.size()));
  std::vector<uint8_t> coded = longImage;
  coded[20] = 17;  // IMA ADPCM: not played from memory
  EXPECT_FALSE(sound.play(coded.data(), coded.size()));
  EXPECT_FALSE(sound.playing());
  EXPECT_FALSE(sound.play(longImage.data(), 40)) << "shorter than a header";
  EXPECT_FALSE(sound.play(nullptr, 0));
}

TEST_F(SdlSoundTest, NoDeviceMeansFalseAndSilence) {
  setenv("SDL_AUDIODRIVER", "kestrova-no-such-driver", 1);
  const auto image = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(1000, 300)));
  SdlSoundService sound;
  EXPECT_FALSE(sound.play(image.data(), image.size()));
  EXPECT_FALSE(sound.playing());
  EXPECT_FALSE(sound.deviceFormat());
  sound.stop();
  EXPECT_FALSE(sound.play(image.data(), image.size())) << "each play tries again, and fails again";

  // Once a driver is there, the same service plays.
  if (sdlHasAudioDriver("dummy")) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
  }
}

}  // namespace
}  // namespace kestrova
