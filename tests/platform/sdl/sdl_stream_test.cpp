// The SDL sound service's stream: pulled by the audio thread, what it gives
// reaches the device in order and unchanged, a stop or a new play ends it
// and lets go of its pull.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/sdl/sdl_sound.h"
#include "support/sdl_disk_driver.h"
#include "support/wav_bytes.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testsupport::sdlHasAudioDriver;

// A counting stream: samples 1, 2, 3 ... up to `total`, then nothing.
struct Counter {
  // Written by the thread that pulls and read by the test thread, which polls it to follow
  // progress, hence atomic.
  std::atomic<std::size_t> given{0};
  std::size_t total = 0;
  std::size_t pull(int16_t* out, std::size_t n) {
    const std::size_t at = given.load();
    // Near the end the request is cut to what is left: with total 30000 and at 29900, a request
    // for 512 gives 100, and later ones give 0.
    const std::size_t k = std::min(n, total - at);
    // The values run from 1 to 30000 and start again at 1, never 0, so a zero in the device's file
    // can't be a sample of the stream.
    for (std::size_t i = 0; i < k; ++i) out[i] = static_cast<int16_t>(1 + (at + i) % 30000);
    // Stored after the samples are written, so a reader that sees `total` knows the last pull has
    // filled its buffer.
    given.store(at + k);
    return k;
  }
};

class SdlStreamTest : public ::testing::Test {
 protected:
  // Runs after the test body has returned, when its local service is already destroyed. The
  // error_code overload keeps a file that was never created from throwing.
  void TearDown() override {
    testsupport::clearSdlAudioDriver();
    std::error_code ec;
    if (!file_.empty()) std::filesystem::remove(file_, ec);
  }
  // Call it before creating the service. The process id and test name in the path keep parallel
  // runs and cases from sharing a file.
  bool useDiskDriver() {
    if (!sdlHasAudioDriver("disk")) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    file_ = std::filesystem::temp_directory_path() /
            ("kestrova-stream-" + std::to_string(getpid()) + "-" + info->name() + ".raw");
    testsupport::useSdlDiskDriver(file_.string());
    return true;
  }
  std::filesystem::path file_;
};

// Polls every millisecond and tests the condition before the deadline; a condition that never
// comes true fails the test after `limit` instead of hanging it.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(SdlStreamTest, WhatThePullGivesReachesTheDeviceInOrder) {
  if (!useDiskDriver()) GTEST_SKIP() << "this SDL has no \"disk\" audio driver";
  auto counter = std::make_shared<Counter>();
  // At 30000 no value repeats, so a lost, doubled or swapped sample shows up in the comparison
  // below.
  counter->total = 30000;
  {
    SdlSoundService sound;
    // The lambda holds its own reference to the counter, so use_count tells whether the service
    // still keeps the pull.
    ASSERT_TRUE(sound.playStream(22050, 1, [counter](int16_t* out, std::size_t n) { return counter->pull(out, n); }))
        << SDL_GetError();
    EXPECT_EQ(sound.deviceFormat(), (SdlDeviceFormat{22050, 1}));
    EXPECT_TRUE(sound.playing());
    ASSERT_TRUE(waitFor([&] { return counter->given.load() == counter->total; }));
    // The last samples have been pulled but may not be in the file yet.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(sound.playing()) << "a stream that gives nothing more plays silence";
    sound.stop();
    EXPECT_FALSE(sound.playing());
    EXPECT_EQ(counter.use_count(), 1) << "the stop let go of the pull";
  }
  const auto out = testsupport::diskDeviceSamples(file_.string());
  std::size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  // Guards the indexing in the loop below.
  ASSERT_GE(out.size(), first + counter->total);
  for (std::size_t i = 0; i < counter->total; ++i)
    ASSERT_EQ(out[first + i], static_cast<int16_t>(1 + i % 30000)) << "sample " << i;
}

TEST_F(SdlStreamTest, ImageAfterStreamAndStreamAfterImageReplaceEachOther) {
  if (!useDiskDriver()) GTEST_SKIP() << "this SDL has no \"disk\" audio driver";
  auto counter = std::make_shared<Counter>();
  // About 45 seconds of sound: `given` standing still at the end means something only while
  // samples remain.
  counter->total = 1000000;
  const auto image = testsupport::wavBytes(1, 16, 22050, testsupport::bytes16(std::vector<int16_t>(4000, -77)));
  SdlSoundService sound;
  ASSERT_TRUE(sound.play(image.data(), image.size())) << SDL_GetError();
  ASSERT_TRUE(sound.playStream(22050, 1, [counter](int16_t* out, std::size_t n) { return counter->pull(out, n); }));
  // Makes sure the image replaces a stream that is already being pulled.
  ASSERT_TRUE(waitFor([&] { return counter->given.load() > 0; }));
  ASSERT_TRUE(sound.play(image.data(), image.size()));
  EXPECT_EQ(counter.use_count(), 1) << "the image replaced the stream and freed its pull";
  const std::size_t given = counter->given.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(counter->given.load(), given) << "no pull after the replacement";
}

TEST_F(SdlStreamTest, RefusedStreamsLeaveSilence) {
  if (!sdlHasAudioDriver("dummy")) GTEST_SKIP() << "this SDL has no \"dummy\" audio driver";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlSoundService sound;
  // A valid pull that gives nothing, so the first two refusals come from the rate and the channel
  // count alone.
  auto silent = [](int16_t*, std::size_t) -> std::size_t { return 0; };
  EXPECT_FALSE(sound.playStream(1000, 1, silent)) << "a rate too low";
  EXPECT_FALSE(sound.playStream(22050, 0, silent)) << "no channel";
  EXPECT_FALSE(sound.playStream(22050, 1, nullptr)) << "no pull";
  EXPECT_FALSE(sound.playing());
  ASSERT_TRUE(sound.playStream(48000, 2, silent)) << SDL_GetError();
  EXPECT_EQ(sound.deviceFormat(), (SdlDeviceFormat{48000, 2}));

  setenv("SDL_AUDIODRIVER", "kestrova-no-such-driver", 1);
  SdlSoundService none;
  EXPECT_FALSE(none.playStream(22050, 1, silent));
  EXPECT_FALSE(none.playing());
}

}  // namespace
}  // namespace kestrova
