// Reading WAV images for playback and converting them to a device format.
// SDL's audio stream needs no initialised subsystem, so these run
// everywhere.
#include "platform/sdl/pcm_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/sdl_test_support.h"
#include "support/wav_bytes.h"

namespace kestrova {
namespace {

using testsupport::bytes16;
using testsupport::wavBytes;

TEST(ReadPcmImage, RefusesWhatIsNotPlayablePcm) {
  const std::vector<uint8_t> good = wavBytes(1, 16, 22050, std::vector<uint8_t>(100, 1));
  ASSERT_TRUE(readPcmImage(good.data(), good.size()));

  struct Case {
    const char* what;
    std::size_t offset;  // byte to rewrite
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"RIFF id", 0, {'R', 'I', 'F', 'X'}},
      {"WAVE id", 8, {'W', 'A', 'V', 'X'}},
      {"fmt id", 12, {'f', 'm', 't', 'x'}},
      {"data id", 36, {'d', 'a', 't', 'x'}},
      {"IMA ADPCM tag", 20, {17, 0}},
      {"mu-law tag", 20, {7, 0}},
      {"no channel", 22, {0, 0}},
      {"three channels", 22, {3, 0}},
      {"24 bits", 34, {24, 0}},
      {"12 bits", 34, {12, 0}},
      {"rate 0", 24, {0, 0, 0, 0}},
      {"rate 3999", 24, {0x9F, 0x0F, 0, 0}},
      {"rate 192001", 24, {0x01, 0xEE, 0x02, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_FALSE(readPcmImage(bad.data(), bad.size())) << c.what;
  }
  EXPECT_FALSE(readPcmImage(good.data(), 43)) << "shorter than the header";
  EXPECT_FALSE(readPcmImage(nullptr, 1000)) << "no image";
}

TEST(ReadPcmImage, FramesAreBoundedByTheBytesHeld) {
  // Stereo 16-bit: 4 bytes a frame; 1001 data bytes claimed and held.
  std::vector<uint8_t> image = wavBytes(2, 16, 11025, std::vector<uint8_t>(1001, 7));
  auto v = readPcmImage(image.data(), image.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->frames, 250u) << "the partial frame is left out";
  EXPECT_EQ(v->samples, image.data() + 44);
  EXPECT_EQ(v->channels, 2);
  EXPECT_EQ(v->bitsPerSample, 16);
  EXPECT_EQ(v->sampleRate, 11025u);

  // The header claims more than the block holds: only what is there.
  v = readPcmImage(image.data(), 44 + 400);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->frames, 100u);

  // A block larger than header + data (the loader's images, a tail's extra
  // byte): the data size rules.
  image.resize(image.size() + 64, 0);
  v = readPcmImage(image.data(), image.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->frames, 250u);

  // No data at all: a playable image of no frame.
  const std::vector<uint8_t> empty = wavBytes(1, 8, 8000, {});
  v = readPcmImage(empty.data(), empty.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->frames, 0u);
}

TEST(ConvertedFrameCount, RoundsUp) {
  EXPECT_EQ(convertedFrameCount(22050, 22050, 48000), 48000u);
  EXPECT_EQ(convertedFrameCount(1000, 44100, 22050), 500u);
  EXPECT_EQ(convertedFrameCount(1001, 44100, 22050), 501u);
  EXPECT_EQ(convertedFrameCount(1, 48000, 8000), 1u) << "a frame never converts to nothing";
  EXPECT_EQ(convertedFrameCount(0, 11025, 48000), 0u);
  EXPECT_EQ(convertedFrameCount(12345, 11025, 11025), 12345u);
  // Near the largest data a header can claim, no overflow.
  EXPECT_EQ(convertedFrameCount(4294967295u, 8000, 192000), 4294967295ull * 24);
}

TEST(ConvertPcm, SameRateIsExact) {
  // 16-bit: the samples themselves. 8-bit: (x - 128) * 256.
  std::vector<int16_t> s16;
  for (int i = 0; i < 3000; ++i) s16.push_back(static_cast<int16_t>(i * 23 - 30000));
  const auto image16 = wavBytes(1, 16, 22050, bytes16(s16));
  auto out = convertPcm(*readPcmImage(image16.data(), image16.size()), 22050, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, s16);

  std::vector<uint8_t> s8;
  for (int i = 0; i < 2000; ++i) s8.push_back(static_cast<uint8_t>(i * 7));
  const auto image8 = wavBytes(2, 8, 11025, s8);
  out = convertPcm(*readPcmImage(image8.data(), image8.size()), 11025, 2);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), s8.size());
  for (std::size_t i = 0; i < s8.size(); ++i) ASSERT_EQ((*out)[i], (s8[i] - 128) * 256) << "sample " << i;
}

// Every case converts a tone of known frequency; the result must be exactly
// as long as the clip lasts, keep the frequency, and carry the tone to its
// very last frames (SDL's stream drops ~1024 output frames when flushed
// unless the source is padded).
TEST(ConvertPcm, ResampledToneKeepsLengthFrequencyAndTail) {
  struct Case {
    uint32_t inRate;
    int outRate;
    uint16_t bits;
    uint16_t inChannels;
    int outChannels;
  };
  const Case cases[] = {
      {11025, 22050, 16, 1, 2}, {22050, 48000, 16, 1, 2}, {48000, 22050, 16, 2, 2},
      {22050, 44100, 8, 2, 2},  {8000, 44100, 8, 1, 1},   {44100, 8000, 16, 1, 1},
      {4000, 192000, 16, 1, 1}, {192000, 4000, 8, 2, 1},  {11025, 48000, 16, 2, 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + ", " +
                             std::to_string(c.bits) + " bits, " + std::to_string(c.inChannels) + " -> " +
                             std::to_string(c.outChannels) + " channels";
    const uint32_t lower = std::min<uint32_t>(c.inRate, static_cast<uint32_t>(c.outRate));
    const double freq = lower / 20.0;
    const std::size_t frames = c.inRate / 2 + 37;  // half a second and a bit
    std::vector<uint8_t> data;
    double expectedAmplitude;
    if (c.bits == 16) {
      data = bytes16(sdltest::tone16(freq, c.inRate, frames, c.inChannels, 12000));
      expectedAmplitude = 12000;
    } else {
      data = sdltest::tone8(freq, c.inRate, frames, c.inChannels, 90);
      expectedAmplitude = 90 * 256;
    }
    const auto image = wavBytes(c.inChannels, c.bits, c.inRate, data);
    const auto out = convertPcm(*readPcmImage(image.data(), image.size()), c.outRate, c.outChannels);
    ASSERT_TRUE(out) << what;
    const std::size_t outFrames = convertedFrameCount(frames, c.inRate, static_cast<uint32_t>(c.outRate));
    ASSERT_EQ(out->size(), outFrames * c.outChannels) << what;

    const double seconds = static_cast<double>(frames) / c.inRate;
    const int expectedChanges = static_cast<int>(std::lround(2 * freq * seconds));
    for (int ch = 0; ch < c.outChannels; ++ch) {
      EXPECT_NEAR(sdltest::signChanges(*out, c.outChannels, ch, 0, outFrames), expectedChanges, 3)
          << what << ", channel " << ch;
      // The tone's RMS is amplitude / sqrt 2, up to the very last frames.
      const double full = expectedAmplitude / std::sqrt(2.0);
      const std::size_t tail = std::min<std::size_t>(1024, outFrames / 4);
      EXPECT_NEAR(sdltest::rms(*out, c.outChannels, ch, outFrames - tail, outFrames), full, full * 0.1)
          << what << ": the end of the clip is there, channel " << ch;
      EXPECT_NEAR(sdltest::rms(*out, c.outChannels, ch, 0, outFrames), full, full * 0.05) << what << ", channel " << ch;
    }
  }
}

TEST(ConvertPcm, EightBitLevelsKeepTheirMiddleToTheEnd) {
  // 8-bit silence (0x80) is silence, resampled or not, up to the last frame:
  // padding an 8-bit source with 0 bytes would pull the end down.
  const auto silent = wavBytes(2, 8, 22050, std::vector<uint8_t>(4000, 0x80));
  const auto quiet = convertPcm(*readPcmImage(silent.data(), silent.size()), 44100, 2);
  ASSERT_TRUE(quiet);
  ASSERT_EQ(quiet->size(), 4000u * 2);
  for (int16_t v : *quiet) ASSERT_EQ(v, 0);

  // A constant level stays 0x40 * 256 up to the time of the last source
  // sample, within the filter's ripple (more of it near the edges, where the
  // filter sees the silence around the clip); in the fraction of a source
  // sample after it the sound falls towards the silence that follows, never
  // below it.
  const auto image = wavBytes(1, 8, 11025, std::vector<uint8_t>(5000, 0xC0));
  const auto out = convertPcm(*readPcmImage(image.data(), image.size()), 48000, 1);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), convertedFrameCount(5000, 11025, 48000));
  for (std::size_t i = 0; i < out->size(); ++i) {
    const bool inside = i * 11025 <= 4999u * 48000;
    const bool edge = i < 200 || i + 200 >= out->size();
    if (inside) {
      ASSERT_NEAR((*out)[i], 16384, 16384 * (edge ? 0.15 : 0.02)) << "frame " << i << " of " << out->size();
    } else {
      ASSERT_GE((*out)[i], -16384 * 0.05) << "frame " << i << " of " << out->size();
    }
  }
}

TEST(ConvertPcm, EmptyClipConvertsToNothing) {
  const auto image = wavBytes(2, 16, 22050, {});
  const auto out = convertPcm(*readPcmImage(image.data(), image.size()), 48000, 2);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
}

}  // namespace
}  // namespace kestrova
