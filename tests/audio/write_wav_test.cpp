/*
 * Drives writeWav with synthetic 16-bit images and checks both its return value and the bytes left
 * on disk. pcmImage builds an image from testSample, writeWav turns it into a file with a 48-byte
 * header and 256-byte ADPCM blocks, and the layout test compares those blocks with
 * adpcmEncodeBlock's output before decoding them. A successful write returns the whole file size,
 * a refused or failed one a negative code. The remaining tests cover odd or overstated data sizes,
 * how the path is chosen, and that a refusal or failure leaves the folder as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "audio/wav/adpcm.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// Two sines with amplitudes adding up to 12000, well inside the 16-bit range. The 0.9 * k phase
// makes the channels differ, so swapped or merged channels would show.
int16_t testSample(std::size_t n, unsigned k) {
  return static_cast<int16_t>(
      std::lround(9000.0 * std::sin(0.031 * double(n) + 0.9 * k) + 3000.0 * std::sin(0.17 * double(n))));
}

// A 16-bit PCM image of `frames` frames whose block holds exactly its data.
WavImage pcmImage(uint32_t frames, uint16_t channels, uint32_t rate = 22050) {
  const uint32_t dataSize = frames * channels * 2;
  WavImage img = WavImage::allocate(kWavHeaderSize + dataSize);
  WavHeader h = WavHeader::workingForm(dataSize);
  h.channels = channels;
  h.sampleRate = rate;
  // Set before byteRate, which is computed from it. With 0 frames the block is still 44 bytes of
  // header, so the image is not an empty one.
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = rate * h.blockAlign;
  img.setHeader(h);
  for (uint32_t n = 0; n < frames; ++n)
    for (unsigned k = 0; k < channels; ++k) putI16(img.samples() + 2 * (n * channels + k), testSample(n, k));
  return img;
}

// Returns the samples interleaved as stored, so a stereo image gives two entries per frame. It
// trusts dataSize, which must not exceed what the block holds.
std::vector<int16_t> imageFrames(const WavImage& img) {
  std::vector<int16_t> v(img.dataSize() / 2);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = getI16(img.samples() + 2 * i);
  return v;
}

// The expected data chunk for a frame count. A tail takes 4 bytes per channel for its first frame,
// then 4 bytes per channel for each started group of 8 frames. For 1000 mono frames, 495 remain
// after one block: 1 + 494, so 62 groups, and 4 + 62 * 4 = 252 bytes.
struct LayoutCase {
  unsigned channels;
  uint32_t frames;
  uint32_t dataBytes;
  uint32_t wholeBlocks;
  uint32_t tailBytes;
};

TEST(WriteWav, LayoutLengthsAndRoundTrip) {
  const LayoutCase cases[] = {
      {1, 505, 256, 1, 0}, {1, 506, 260, 1, 4}, {1, 1000, 508, 1, 252}, {1, 220500, 111780, 436, 164},
      {1, 0, 0, 0, 0},     {1, 1, 4, 0, 4},     {1, 9, 8, 0, 8},        {1, 10, 12, 0, 12},
      {2, 249, 256, 1, 0}, {2, 250, 264, 1, 8}, {2, 600, 624, 2, 112},  {2, 0, 0, 0, 0},
  };
  TempFolder dir;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.frames) + " frames");
    // Frames in a full 256-byte block: mono has 252 bytes after its 4-byte start, two samples
    // each, plus the first, 505; stereo has 248 bytes after 8, one frame each, plus the first,
    // 249.
    const uint32_t s = c.channels == 1 ? 505 : 249;
    WavImage img = pcmImage(c.frames, static_cast<uint16_t>(c.channels));
    ASSERT_EQ(writeWav(dir.path(), "out", &img, 17), int32_t(48 + c.dataBytes));
    const std::vector<uint8_t> f = readBytes(dir.path() + "out.wav");
    ASSERT_EQ(f.size(), 48u + c.dataBytes);
    EXPECT_TRUE(hasId(&f[0], "RIFF"));
    EXPECT_EQ(getU32(&f[4]), c.dataBytes + 40);
    EXPECT_TRUE(hasId(&f[8], "WAVE"));
    EXPECT_TRUE(hasId(&f[12], "fmt "));
    EXPECT_EQ(getU32(&f[16]), 20u);
    EXPECT_EQ(getU16(&f[20]), 17);
    EXPECT_EQ(getU16(&f[22]), c.channels);
    EXPECT_EQ(getU32(&f[24]), 22050u);
    EXPECT_EQ(getU32(&f[28]), 22050u * 256 / s);
    EXPECT_EQ(getU16(&f[32]), 256);
    EXPECT_EQ(getU16(&f[34]), 4);
    EXPECT_EQ(getU16(&f[36]), 2);
    EXPECT_EQ(getU16(&f[38]), s);
    EXPECT_TRUE(hasId(&f[40], "data"));
    EXPECT_EQ(getU32(&f[44]), c.dataBytes);
    // Checks the table against itself, so a mistyped row fails here and not as a puzzling mismatch
    // in a block.
    ASSERT_EQ(c.wholeBlocks * 256 + c.tailBytes, c.dataBytes);

    // Each block starts afresh from its own first frame; the whole blocks
    // are the coder's blocks, the short one the head of the block coded
    // from the remaining frames padded with zeros.
    const std::vector<int16_t> in = imageFrames(img);
    const unsigned h = c.channels;
    std::vector<int16_t> decoded;
    // Also visits a short last block, and does nothing for 0 frames, where dataBytes is 0.
    for (uint32_t b = 0; b * 256 < c.dataBytes; ++b) {
      const uint8_t* block = &f[48 + 256 * b];
      const std::size_t bytes = std::min<std::size_t>(256, c.dataBytes - 256 * b);
      std::vector<int16_t> padded(s * h, 0);
      const std::size_t first = std::size_t{b} * s * h;
      // The copy stops at the end of the input, so the rest of padded keeps its zeros, as the
      // expected tail needs.
      std::copy(in.begin() + long(first), in.begin() + long(std::min(first + s * h, in.size())), padded.begin());
      uint8_t expect[256];
      adpcmEncodeBlock(padded.data(), h, expect);
      ASSERT_TRUE(std::equal(block, block + bytes, expect)) << "block " << b;
      // The first frame is stored uncompressed, 4 bytes apart per channel, so it must match
      // exactly and not just closely.
      for (unsigned k = 0; k < h; ++k) EXPECT_EQ(getI16(block + 4 * k), in[first + k]);
      // Sized from the bytes present, not from s: a 252-byte mono tail gives 1 + 62 * 8 = 497
      // frames, which with the 505 before it makes the 1002 expected below.
      std::vector<int16_t> out(adpcmBlockSamples(bytes, h) * h);
      adpcmDecodeBlock(block, bytes, h, out.data());
      decoded.insert(decoded.end(), out.begin(), out.end());
    }
    // Every frame comes back (a short block brings a few padding frames).
    ASSERT_GE(decoded.size(), in.size());
    // ADPCM is lossy, so only the largest error is bounded.
    double worst = 0;
    for (std::size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(double(in[i]) - double(decoded[i])));
    EXPECT_LT(worst, 800.0);
    if (c.channels == 1 && c.frames == 1000) {
      EXPECT_EQ(decoded.size(), 1002u);
    }
  }
}

TEST(WriteWav, ByteRateFollowsRateAndChannels) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint32_t byteRate;
  };
  // The rate is rounded down: 22050 * 256 / 505 is 11177.8, stored as 11177.
  const Case cases[] = {{1, 22050, 11177}, {2, 22050, 22669}, {1, 44100, 22355}, {1, 11025, 5588}};
  TempFolder dir;
  for (const Case& c : cases) {
    WavImage img = pcmImage(10, c.channels, c.rate);
    ASSERT_GT(writeWav(dir.path(), "rate", &img, 17), 0);
    const std::vector<uint8_t> f = readBytes(dir.path() + "rate.wav");
    ASSERT_GE(f.size(), 48u);
    EXPECT_EQ(getU32(&f[24]), c.rate);
    EXPECT_EQ(getU32(&f[28]), c.byteRate) << c.channels << " ch at " << c.rate;
  }
}

TEST(WriteWav, FrameCountComesFromTheBytesTheImageHolds) {
  TempFolder dir;
  // An odd byte count: the half frame is dropped.
  WavImage odd = pcmImage(505, 1);
  WavHeader hd = odd.header();
  hd.dataSize = 1011;
  WavImage oddBig = WavImage::allocate(44 + 1011);
  std::copy(odd.data(), odd.data() + 44 + 1010, oddBig.data());
  oddBig.data()[44 + 1010] = 0x55;
  // Must follow the copy, which brought over the old header with its dataSize of 1010. 1011 / 2
  // gives 505 whole frames, one full block, hence 48 + 256 = 304.
  oddBig.setHeader(hd);
  EXPECT_EQ(writeWav(dir.path(), "odd", &oddBig, 17), 304);

  // A dataSize larger than the block: only the held frames are written.
  WavImage liar = pcmImage(50, 1);
  hd = liar.header();
  hd.dataSize = 100000;
  liar.setHeader(hd);
  // 50 frames are held: 1 + 49, so 7 groups of 8, and 4 + 7 * 4 = 32 bytes of data.
  EXPECT_EQ(writeWav(dir.path(), "liar", &liar, 17), 48 + 32);
  EXPECT_EQ(readBytes(dir.path() + "liar.wav").size(), 80u);
}

TEST(WriteWav, RefusalsTouchNoFile) {
  TempFolder dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 't', 'r', 'a', 'c', 'k'};
  writeBytes(dir.path() + "kept.wav", old);

  WavImage good = pcmImage(600, 1);
  WavImage alaw = pcmImage(600, 1);
  WavHeader h = alaw.header();
  h.formatTag = 6;
  alaw.setHeader(h);
  WavImage eightBit = pcmImage(600, 1);
  h = eightBit.header();
  h.bitsPerSample = 8;
  eightBit.setHeader(h);
  WavImage threeChannels = pcmImage(600, 3);
  WavImage emptyImage;

  struct Case {
    const char* what;
    const WavImage* image;
    int code;
    int32_t result;
  };
  const Case cases[] = {
      {"null image", nullptr, 17, -1}, {"empty image", &emptyImage, 17, -1}, {"a-law image", &alaw, 17, -3},
      {"format code 5", &good, 5, -3}, {"8-bit image", &eightBit, 17, -4},   {"3 channels", &threeChannels, 17, -3},
  };
  // Each refusal is tried on a new name and on an existing one: the first must create nothing, the
  // second must not alter the old bytes. The exact folder listing would also reveal a leftover
  // temporary file.
  for (const Case& c : cases) {
    EXPECT_EQ(writeWav(dir.path(), "new", c.image, c.code), c.result) << c.what;
    EXPECT_EQ(writeWav(dir.path(), "kept", c.image, c.code), c.result) << c.what;
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"kept.wav"}) << c.what;
    EXPECT_EQ(readBytes(dir.path() + "kept.wav"), old) << c.what;
  }
}

TEST(WriteWav, PathsAndReplacement) {
  TempFolder dir;
  WavImage img = pcmImage(505, 1);

  // "=" makes the name the whole path, with no extension added.
  const std::string whole = dir.path() + "exact-name.bin";
  EXPECT_EQ(writeWav("=", whole, &img, 17), 304);
  EXPECT_EQ(readBytes(whole).size(), 304u);

  // Only a differently-cased soundtrack exists: that file is replaced, and
  // no second soundtrack appears beside it.
  writeBytes(dir.path() + "Track.WAV", {1, 2, 3});
  EXPECT_EQ(writeWav(dir.path(), "Track", &img, 17), 304);
  EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"Track.WAV", "exact-name.bin"}));
  EXPECT_EQ(readBytes(dir.path() + "Track.WAV").size(), 304u);

  // An existing file is replaced whole, even by a shorter one.
  WavImage tiny = pcmImage(0, 1);
  // No frames still gives a valid 48-byte file. Overwriting in place without truncating would
  // leave 304 bytes here.
  EXPECT_EQ(writeWav(dir.path(), "Track", &tiny, 17), 48);
  EXPECT_EQ(readBytes(dir.path() + "Track.WAV").size(), 48u);

  // A folder that does not exist: nothing can be created.
  EXPECT_EQ(writeWav(dir.path() + "missing/", "x", &img, 17), -2);
}

TEST(WriteWav, FailedWriteKeepsTheEarlierFile) {
  TempFolder dir;
  std::vector<uint8_t> old(3000);
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 13);
  writeBytes(dir.path() + "sound.wav", old);
  WavImage img = pcmImage(220500, 1);  // 111 828 bytes to write

  // The tests run as root, where folder permissions stop nothing: a file
  // size limit makes the writes fail instead.
  EXPECT_EQ(testing::runUnderFileSizeLimit(10000, [&] { return writeWav(dir.path(), "sound", &img, 17) == -2; }), 0);
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
  EXPECT_EQ(readBytes(dir.path() + "sound.wav"), old);

  // The same write without the limit goes through.
  EXPECT_EQ(writeWav(dir.path(), "sound", &img, 17), 111828);
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"sound.wav"});
  EXPECT_EQ(readBytes(dir.path() + "sound.wav").size(), 111828u);
}

}  // namespace
}  // namespace kestrova
