// From a play and a click to the sound device: the preview's controller on
// a fake view with the real SDL sound service on SDL's "disk" driver,
// which writes what reaches the device to a file.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_sound.h"
#include "project/temp_dir.h"
#include "support/sdl_disk_driver.h"
#include "support/wav_bytes.h"
#include "ui/fake_views.h"
#include "ui/preview_controller.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testsupport::sdlHasAudioDriver;
using testsupport::wavBytes;

// Waits until the service has handed its whole sound to the device, then
// a little more so the driver has written it.
bool waitUntilWritten(const SdlSoundService& s) {
  if (!testsupport::waitUntilPlayed(s)) return false;
  std::this_thread::sleep_for(30ms);
  return true;
}

// The runs of non-zero samples in what reached the device.
std::vector<std::vector<int16_t>> soundRuns(const std::vector<int16_t>& s) {
  std::vector<std::vector<int16_t>> runs;
  bool in = false;
  for (int16_t v : s) {
    if (v == 0) {
      in = false;
      continue;
    }
    if (!in) runs.emplace_back();
    in = true;
    runs.back().push_back(v);
  }
  return runs;
}

class ClickToDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sdlHasAudioDriver("disk")) GTEST_SKIP() << "this SDL has no \"disk\" audio driver";
    file_ = dir_.file("device.raw");
    testsupport::useSdlDiskDriver(file_);
  }
  void TearDown() override { testsupport::clearSdlAudioDriver(); }
  // What reached the device, as signed 16-bit samples (its format).
  std::vector<int16_t> deviceSamples() const { return testsupport::diskDeviceSamples(file_); }

  testing::TempDir dir_;
  std::string file_;
};

TEST_F(ClickToDeviceTest, DeviceGetsTheClipThenItsTailFromTheClickedFrame) {
  // 8-bit stereo at 11 025 Hz, never at the middle value, so each sound is
  // one run of non-zero samples at the device (signed 16-bit, v - 128 << 8).
  constexpr int kFrames = 3000;
  std::vector<uint8_t> clip;
  for (int i = 0; i < kFrames; ++i) {
    clip.push_back(static_cast<uint8_t>(129 + i % 100));
    clip.push_back(static_cast<uint8_t>(127 - i % 90));
  }
  {
    const auto bytes = wavBytes(2, 8, 11025, clip);
    std::ofstream out(dir_.file("Intro.wav"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto converted = [&](int fromFrame) {
    std::vector<int16_t> out;
    for (std::size_t i = 2 * static_cast<std::size_t>(fromFrame); i < clip.size(); ++i)
      out.push_back(static_cast<int16_t>((clip[i] - 128) * 256));
    return out;
  };

  int clickedFrame = -1;
  {
    SdlSoundService sound;
    Services s = services();
    s.sound = &sound;
    ScopedServices withSdl(s);

    uitest::FakePreviewView view;
    PreviewController preview(dir_.prefix(), "Intro");
    ASSERT_TRUE(preview.open(view));
    ASSERT_TRUE(sound.deviceFormat().has_value()) << "the clip was accepted: " << SDL_GetError();
    ASSERT_TRUE(waitUntilWritten(sound));
    preview.tick();
    ASSERT_TRUE(preview.transport()->tracking());
    const int wo = view.wave.waveWidth();
    const int x = wo * 2 / 3;
    clickedFrame = frameAtX(kFrames, x, wo);
    preview.click(x, 5);
    ASSERT_TRUE(sound.playing());
    ASSERT_TRUE(waitUntilWritten(sound));
    preview.close();
    EXPECT_FALSE(sound.playing());
  }
  ASSERT_GT(clickedFrame, 0);
  const auto runs = soundRuns(deviceSamples());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], converted(0)) << "the clip as played at the opening";
  EXPECT_EQ(runs[1], converted(clickedFrame)) << "the rest from frame " << clickedFrame;
}

}  // namespace
}  // namespace kestrova
