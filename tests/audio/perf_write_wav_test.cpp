// The writer on images long enough for its parallel coding (many chunks of
// blocks on worker threads, written in order): the file is the one the
// block coder gives block after block, and a write failing midway leaves
// the earlier file and no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "audio/wav/adpcm.h"
#include "audio/write_while_filled.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

WavImage noiseImage(uint64_t frames, uint16_t channels) {
  const uint32_t dataSize = static_cast<uint32_t>(frames * channels * 2);
  WavImage img = WavImage::allocate(kWavHeaderSize + dataSize);
  WavHeader h = WavHeader::workingForm(dataSize);
  h.channels = channels;
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = 22050u * h.blockAlign;
  img.setHeader(h);
  uint32_t state = 7;
  for (uint64_t i = 0; i < frames * channels; ++i) {
    state = state * 1664525u + 1013904223u;
    // Mostly a slow wave, now and then a jump to either end of the range.
    int v = static_cast<int>((i * 37) % 20000) - 10000 + static_cast<int>(state >> 22) - 512;
    if ((state >> 8) % 997 == 0) v = (state & 1) ? 32767 : -32768;
    putI16(img.samples() + 2 * i, static_cast<int16_t>(v));
  }
  return img;
}

// The file as the block coder gives it, block after block.
std::vector<uint8_t> expectedFile(const WavImage& img) {
  const unsigned h = img.channels();
  const uint32_t s = h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
  const uint64_t frames = img.dataSize() / (2 * h);
  std::vector<uint8_t> data;
  for (uint64_t first = 0; first < frames; first += s) {
    const uint64_t n = std::min<uint64_t>(s, frames - first);
    std::vector<int16_t> pcm(std::size_t{s} * h, 0);
    for (uint64_t i = 0; i < n * h; ++i) pcm[i] = getI16(img.samples() + 2 * (first * h + i));
    uint8_t block[kAdpcmWriteBlockBytes];
    adpcmEncodeBlock(pcm.data(), h, block);
    const std::size_t keep = n == s ? kAdpcmWriteBlockBytes : 4 * h * ((n + 6) / 8 + 1);
    data.insert(data.end(), block, block + keep);
  }
  return data;
}

TEST(WriteWavParallel, ManyChunksGiveTheBlocksInOrder) {
  TempFolder dir;
  // Around 40 chunks of 256 blocks, and a short last block.
  for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
    const uint32_t s = channels == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
    const uint64_t frames = uint64_t{s} * 256 * 40 + 123;
    WavImage img = noiseImage(frames, channels);
    const std::vector<uint8_t> expect = expectedFile(img);
    ASSERT_EQ(writeWav(dir.path(), "long", &img, 17), static_cast<int32_t>(48 + expect.size()));
    const std::vector<uint8_t> f = readBytes(dir.path() + "long.wav");
    ASSERT_EQ(f.size(), 48 + expect.size());
    EXPECT_EQ(getU32(&f[44]), expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), f.begin() + 48)) << channels << " channels";
  }
}

TEST(WriteWavParallel, FailureMidwayKeepsTheEarlierFile) {
  TempFolder dir;
  const std::vector<uint8_t> old = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeBytes(dir.path() + "sound.wav", old);
  WavImage img = noiseImage(uint64_t{kAdpcmMonoSamplesPerBlock} * 256 * 30, 1);  // ~1.9 MB to write

  // A file size limit stops the writes after a few chunks (root ignores
  // folder permissions); the workers still coding must stop too.
  EXPECT_EQ(testing::runUnderFileSizeLimit(300000, [&] { return writeWav(dir.path(), "sound", &img, 17) == -2; }), 0);
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
  EXPECT_EQ(readBytes(dir.path() + "sound.wav"), old);
}

// The writer beside a filler: the filler writes the image's samples from
// the start in uneven steps and tells each step; the file is writeWav's.
TEST(WriteWavWhileFilled, GivesTheFileOfTheFinishedImage) {
  TempFolder dir;
  for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
    const uint32_t s = channels == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
    const uint64_t frames = uint64_t{s} * 256 * 12 + 77;
    WavImage finished = noiseImage(frames, channels);
    ASSERT_GT(writeWav(dir.path(), "whole", &finished, 17), 0);

    WavImage filling = WavImage::allocate(finished.blockSize());
    std::copy(finished.data(), finished.data() + kWavHeaderSize, filling.data());  // the header only
    FillProgress progress;
    int32_t result = 0;
    std::thread writer([&] { result = writeWavWhileFilled(dir.path(), "filled", &filling, 17, progress); });
    uint64_t done = 0;
    for (uint64_t step = 1; done < frames; step = step * 3 % 200000 + 1) {
      const uint64_t n = std::min(step, frames - done);
      const std::size_t bytes = static_cast<std::size_t>(2 * channels * n);
      const std::size_t at = static_cast<std::size_t>(2 * channels * done);
      std::copy(finished.samples() + at, finished.samples() + at + bytes, filling.samples() + at);
      done += n;
      progress.advance(done);
    }
    progress.finish();
    writer.join();
    EXPECT_GT(result, 0);
    EXPECT_EQ(readBytes(dir.path() + "filled.wav"), readBytes(dir.path() + "whole.wav")) << channels;
  }
}

TEST(WriteWavWhileFilled, AnAbandonedFillingWritesNothing) {
  TempFolder dir;
  const std::vector<uint8_t> old = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeBytes(dir.path() + "sound.wav", old);
  WavImage img = noiseImage(uint64_t{kAdpcmMonoSamplesPerBlock} * 256 * 10, 1);
  for (uint64_t abandonAt : {uint64_t{0}, uint64_t{kAdpcmMonoSamplesPerBlock} * 256 * 4 + 3}) {
    FillProgress progress;
    int32_t result = 0;
    std::thread writer([&] { result = writeWavWhileFilled(dir.path(), "sound", &img, 17, progress); });
    progress.advance(abandonAt);
    progress.abandon();
    writer.join();
    EXPECT_EQ(result, -2);
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
    EXPECT_EQ(readBytes(dir.path() + "sound.wav"), old);
  }
  // Refusals come at once, whatever the filling does.
  FillProgress never;
  EXPECT_EQ(writeWavWhileFilled(dir.path(), "new", nullptr, 17, never), -1);
  EXPECT_EQ(writeWavWhileFilled(dir.path(), "new", &img, 5, never), -3);
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
}

// A filler writing a sound through a ring the way the build's mix does:
// frame g at g % R, in uneven steps cut where the ring wraps, telling each
// step and waiting before it overwrites frames the writer still needs.
void fillThroughRing(const WavImage& sound, WavImage& ring, uint64_t frames, uint16_t channels, FillProgress& progress,
                     uint64_t stopAt = UINT64_MAX) {
  const uint64_t R = (ring.blockSize() - kWavHeaderSize) / (2 * channels);
  uint64_t reusable = 0;
  uint64_t g = 0;
  for (uint64_t step = 1; g < frames && g < stopAt; step = step * 7 % 150000 + 1) {
    uint64_t n = std::min({step, frames - g, R - g % R});
    if (g + n > R && g + n - R > reusable) {
      progress.advance(g);
      reusable = progress.waitUntilReusable(g + n - R);
    }
    const std::size_t bytes = static_cast<std::size_t>(2 * channels * n);
    std::copy(sound.samples() + 2 * channels * g, sound.samples() + 2 * channels * g + bytes,
              ring.samples() + 2 * channels * (g % R));
    g += n;
    progress.advance(g);
  }
}

TEST(WriteWavThroughRing, GivesTheFileOfTheWholeImage) {
  TempFolder dir;
  for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
    const uint32_t s = channels == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
    const uint64_t run = uint64_t{s} * 256;  // the frames the writer codes together
    const uint64_t frames = run * 7 + 77;    // several turns of the ring and a short last block
    WavImage whole = noiseImage(frames, channels);
    ASSERT_GT(writeWav(dir.path(), "whole", &whole, 17), 0);
    const uint64_t suggested = ringFramesForWriting(channels, frames);
    EXPECT_EQ(suggested % run, 0u);
    EXPECT_LE(suggested, run * 8);
    for (uint64_t R : {run, 2 * run, 3 * run, suggested}) {
      SCOPED_TRACE(::testing::Message() << channels << " channels, ring of " << R << " frames");
      WavImage ring = WavImage::allocate(static_cast<std::size_t>(kWavHeaderSize + 2 * channels * R));
      std::copy(whole.data(), whole.data() + kWavHeaderSize, ring.data());
      FillProgress progress;
      int32_t result = 0;
      std::thread writer([&] { result = writeWavThroughRing(dir.path(), "ring", &ring, frames, 17, progress); });
      fillThroughRing(whole, ring, frames, channels, progress);
      progress.finish();
      writer.join();
      EXPECT_GT(result, 0);
      EXPECT_EQ(readBytes(dir.path() + "ring.wav"), readBytes(dir.path() + "whole.wav"));
    }
  }
}

TEST(WriteWavThroughRing, RefusesARingOfPartRunsAndNeverLeavesTheFillerWaiting) {
  TempFolder dir;
  const std::vector<uint8_t> old = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeBytes(dir.path() + "sound.wav", old);
  const uint64_t run = uint64_t{kAdpcmMonoSamplesPerBlock} * 256;
  WavImage whole = noiseImage(run * 6, 1);

  // A ring of a run and a half: refused before anything is created.
  WavImage odd = WavImage::allocate(static_cast<std::size_t>(kWavHeaderSize + 3 * run));
  std::copy(whole.data(), whole.data() + kWavHeaderSize, odd.data());
  FillProgress refused;
  EXPECT_EQ(writeWavThroughRing(dir.path(), "sound", &odd, run * 6, 17, refused), -3);
  EXPECT_EQ(refused.waitUntilReusable(UINT64_MAX), UINT64_MAX) << "the writer has let go of the ring";

  // Abandoned midway: nothing written, and a filler still going on (as a
  // mix does until it notices) never waits for the writer that has gone.
  WavImage ring = WavImage::allocate(static_cast<std::size_t>(kWavHeaderSize + 2 * run));
  std::copy(whole.data(), whole.data() + kWavHeaderSize, ring.data());
  FillProgress progress;
  int32_t result = 0;
  std::thread writer([&] { result = writeWavThroughRing(dir.path(), "sound", &ring, run * 6, 17, progress); });
  fillThroughRing(whole, ring, run * 6, 1, progress, run * 3);
  progress.abandon();
  writer.join();
  fillThroughRing(whole, ring, run * 6, 1, progress);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
  EXPECT_EQ(readBytes(dir.path() + "sound.wav"), old);
}

}  // namespace
}  // namespace kestrova
