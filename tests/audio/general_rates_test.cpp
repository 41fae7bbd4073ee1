// Clips at rates the mix does not take as they are: loadClipForMix brings
// them to 22 050 Hz, so a tone keeps its frequency and a clip its duration
// (the probe's duration and the mixed length agree), while 11 025, 22 050
// and 44 100 Hz clips, and loadClip itself, stay exactly as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dsp/resample.h"
#include "audio/general_wav_builder.h"
#include "audio/interop_tools.h"

namespace kestrova {
namespace {

using namespace general_test;

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit frames: channel c is a sine of freq[c] Hz at amp[c].
std::vector<int16_t> tone(uint32_t rate, uint32_t frames, const std::vector<double>& freq,
                          const std::vector<double>& amp) {
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < freq.size(); ++c)
      out.push_back(static_cast<int16_t>(std::lround(amp[c] * std::sin(2 * kPi * freq[c] * i / rate))));
  return out;
}

// A file as ffmpeg writes it: fmt, LIST, data.
Bytes listedFile(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
  return riff({chunk("fmt ", formatBody(kFormatPcm, channels, rate, bits)), listInfo(), chunk("data", data)});
}

std::vector<int16_t> channel(const WavImage& image, unsigned c) {
  const unsigned n = image.channels();
  std::vector<int16_t> out;
  const std::size_t frames = image.dataSize() / (2 * n);
  for (std::size_t i = 0; i < frames; ++i) out.push_back(getI16(image.samples() + 2 * (i * n + c)));
  return out;
}

// The frequency of a tone from its upward zero crossings (interpolated
// between samples), over the middle 80% of the signal.
double measureFrequency(const std::vector<int16_t>& s, double rate) {
  const std::size_t from = s.size() / 10, to = s.size() - s.size() / 10;
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (s[i] < 0 && s[i + 1] >= 0) {
      const double t = i + static_cast<double>(-s[i]) / (s[i + 1] - s[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * rate;
}

double rms(const std::vector<int16_t>& s) {
  const std::size_t from = s.size() / 10, to = s.size() - s.size() / 10;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

int32_t loadForMix(const Bytes& bytes, WavImage& image, int mode) {
  MemoryByteSource source(bytes.data(), bytes.size());
  return loadClipForMixFrom(source, image, mode);
}

TEST(GeneralRates, StereoMusicAt48kHzKeepsItsTonesAndDuration) {
  // Two seconds at 48 000 Hz: 1 000 Hz on the left, 1 500 Hz on the right.
  const uint32_t frames = 96000;
  const Bytes file = listedFile(2, 48000, 16, s16(tone(48000, frames, {1000, 1500}, {12000, 8000})));
  int32_t duration = 0;
  {
    MemoryByteSource source(file.data(), file.size());
    ASSERT_EQ(probeClipFrom(source, duration), 1);
  }
  EXPECT_EQ(duration, 20000);

  // loadClip keeps the file's rate: played at its own rate by the sound service.
  WavImage asLoaded;
  {
    MemoryByteSource source(file.data(), file.size());
    ASSERT_GT(loadClipFrom(source, asLoaded, 1), 0);
  }
  EXPECT_EQ(asLoaded.sampleRate(), 48000u);
  EXPECT_EQ(asLoaded.dataSize(), frames * 4);

  WavImage image;
  ASSERT_EQ(loadForMix(file, image, 1), static_cast<int32_t>(44 + 44100 * 4));
  const WavHeader h = image.header();
  EXPECT_EQ(h.formatTag, kFormatPcm);
  EXPECT_EQ(h.sampleRate, 22050u);
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.bitsPerSample, 16);
  EXPECT_EQ(h.blockAlign, 4);
  EXPECT_EQ(h.byteRate, 88200u);
  EXPECT_EQ(h.dataSize, 44100u * 4);
  EXPECT_EQ(h.riffSize, h.dataSize + 36);
  // Its length in the mix, at 22 050 Hz, is the probed duration.
  EXPECT_EQ(h.dataSize / 4 * 10000 / 22050, static_cast<uint32_t>(duration));

  const auto left = channel(image, 0), right = channel(image, 1);
  EXPECT_NEAR(measureFrequency(left, 22050), 1000.0, 0.5);
  EXPECT_NEAR(measureFrequency(right, 22050), 1500.0, 0.5);
  EXPECT_NEAR(rms(left), 12000 / std::sqrt(2.0), 60);
  EXPECT_NEAR(rms(right), 8000 / std::sqrt(2.0), 40);
  // Taken sample for sample at 22 050 Hz, the file's own samples would sound
  // at 459 Hz.
  EXPECT_NEAR(measureFrequency(channel(asLoaded, 0), 22050), 1000.0 * 22050 / 48000, 0.5);

  // The build mixes music as the mean of its channels: mode 3, then resampled.
  const Bytes same = listedFile(2, 48000, 16, s16(tone(48000, frames, {1000, 1000}, {12000, 4000})));
  ASSERT_EQ(loadForMix(same, image, 3), static_cast<int32_t>(44 + 44100 * 2));
  EXPECT_EQ(image.channels(), 1);
  EXPECT_NEAR(measureFrequency(channel(image, 0), 22050), 1000.0, 0.5);
  EXPECT_NEAR(rms(channel(image, 0)), 8000 / std::sqrt(2.0), 40);
}

TEST(GeneralRates, EveryOtherRateBecomes22050WithItsDuration) {
  struct Case {
    uint32_t rate;
    uint32_t frames;
    uint16_t channels, bits;
  };
  const Case cases[] = {
      {8000, 8001, 1, 16},  {16000, 16000, 2, 16}, {32000, 31999, 1, 16}, {48000, 48000, 2, 16}, {96000, 96001, 1, 16},
      {12000, 12345, 2, 8}, {8000, 4000, 2, 8},    {24000, 1, 1, 16},     {64000, 0, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames, " +
                 std::to_string(c.channels) + " ch, " + std::to_string(c.bits) + " bits");
    Bytes data;
    if (c.bits == 16) {
      data = s16(tone(c.rate, c.frames, std::vector<double>(c.channels, 440), std::vector<double>(c.channels, 9000)));
    } else {
      for (uint32_t i = 0; i < c.frames * c.channels; ++i)
        data.push_back(
            static_cast<uint8_t>(128 + std::lround(90 * std::sin(2 * kPi * 440 * (i / c.channels) / c.rate))));
    }
    const Bytes file = c.rate == 96000
                           ? fixedLayout(extensibleBody(kFormatPcm, c.channels, c.rate, c.bits, c.bits), data)
                           : listedFile(c.channels, c.rate, c.bits, data);
    const uint64_t expectedFrames = (uint64_t{c.frames} * 22050 + c.rate / 2) / c.rate;
    for (int mode : {1, 2, 3}) {
      WavImage image;
      const unsigned channels = mode == 1 ? c.channels : 1;
      ASSERT_EQ(loadForMix(file, image, mode), static_cast<int32_t>(44 + expectedFrames * 2 * channels));
      EXPECT_EQ(image.sampleRate(), 22050u);
      EXPECT_EQ(image.bitsPerSample(), 16);
      EXPECT_EQ(image.channels(), channels);
      EXPECT_EQ(image.dataSize(), expectedFrames * 2 * channels);
    }
    int32_t duration = 0;
    MemoryByteSource source(file.data(), file.size());
    ASSERT_EQ(probeClipFrom(source, duration), 1);
    EXPECT_EQ(duration, static_cast<int32_t>(uint64_t{c.frames} * 10000 / c.rate));
    // The mixed length and the probed duration agree within one sample.
    EXPECT_NEAR(expectedFrames * 10000.0 / 22050, duration, 10000.0 / 22050 + 1);
  }
}

TEST(GeneralRates, EightBitClipsAreResampledAsSixteenBits) {
  // 8-bit at 16 000 Hz, mono: a 500 Hz tone keeps its frequency and level.
  Bytes data;
  for (uint32_t i = 0; i < 32000; ++i)
    data.push_back(static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * kPi * 500 * i / 16000))));
  WavImage image;
  ASSERT_GT(loadForMix(listedFile(1, 16000, 8, data), image, 1), 0);
  EXPECT_EQ(image.bitsPerSample(), 16);
  EXPECT_EQ(image.dataSize(), 44100u * 2);
  EXPECT_NEAR(measureFrequency(channel(image, 0), 22050), 500.0, 0.5);
  EXPECT_NEAR(rms(channel(image, 0)), 100 * 256 / std::sqrt(2.0), 200);
}

TEST(GeneralRates, ResamplingClampsAndIsRepeatable) {
  // A full-scale square wave overshoots when filtered: clamped, not wrapped.
  std::vector<int16_t> square;
  for (int i = 0; i < 8000; ++i) square.push_back((i / 40) % 2 ? -32768 : 32767);
  const Bytes file = listedFile(1, 8000, 16, s16(square));
  WavImage a, b;
  ASSERT_GT(loadForMix(file, a, 1), 0);
  ASSERT_GT(loadForMix(file, b, 1), 0);
  ASSERT_EQ(a.blockSize(), b.blockSize());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.blockSize()), 0);
  int16_t lo = 0, hi = 0;
  for (int16_t s : channel(a, 0)) {
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32768);
}

TEST(GeneralRates, MixRatesAndLoadClipStayAsTheyWere) {
  // Every fixture at 11 025, 22 050 or 44 100 Hz: the image for the mix is
  // loadClip's, byte for byte. Fixtures at other rates: loadClip keeps their
  // rate, loadClipForMix gives 22 050 Hz.
  const std::string dirs[] = {std::string(KESTROVA_FIXTURES) + "/", std::string(KESTROVA_FIXTURES) + "/general/"};
  int kept = 0, resampled = 0;
  for (const std::string& dir : dirs) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".wav") continue;
      const std::string name = entry.path().stem().string();
      SCOPED_TRACE(name);
      for (int mode : {1, 2, 3}) {
        WavImage plain, forMix;
        const int32_t r = loadClip(dir, name, plain, mode);
        ASSERT_GT(r, 0);
        const int32_t m = loadClipForMix(dir, name, forMix, mode);
        ASSERT_GT(m, 0);
        if (isMixRate(plain.sampleRate())) {
          EXPECT_EQ(m, r);
          ASSERT_EQ(forMix.blockSize(), plain.blockSize());
          EXPECT_EQ(std::memcmp(forMix.data(), plain.data(), plain.blockSize()), 0);
          ++kept;
        } else {
          EXPECT_EQ(forMix.sampleRate(), 22050u);
          EXPECT_EQ(forMix.channels(), plain.channels());
          EXPECT_EQ(forMix.bitsPerSample(), 16);
          const uint64_t frames = plain.dataSize() / (plain.channels() * plain.bitsPerSample() / 8);
          EXPECT_EQ(forMix.dataSize() / (2 * forMix.channels()), resampledFrames(frames, plain.sampleRate(), 22050));
          ++resampled;
        }
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(resampled, 0);
}

TEST(GeneralRates, FailuresAreThoseOfLoadClip) {
  WavImage image = WavImage::allocate(kWavHeaderSize + 4);
  image.setHeader(WavHeader::workingForm(4));
  const uint8_t* before = image.data();
  EXPECT_EQ(loadClipForMix("/no/such/folder/", "clip", image, 1), kWavNotFound);
  EXPECT_EQ(image.data(), before);
  const Bytes tag85 = riff({chunk("fmt ", formatBody(85, 1, 48000, 16)), chunk("data", Bytes(8, 0))});
  EXPECT_EQ(loadForMix(tag85, image, 1), kWavBadFormat);
  EXPECT_EQ(image.data(), before);
  const Bytes noData = riff({chunk("fmt ", formatBody(kFormatPcm, 1, 48000, 16)), listInfo()});
  EXPECT_EQ(loadForMix(noData, image, 1), kWavNotFound);
  EXPECT_EQ(image.data(), before);
}

TEST(GeneralRates, RatesNoRecordingHasAreNotHandled) {
  // Resampling a header's 1 Hz would take 22 050 times the file's bytes; a
  // gigahertz rate would crawl. loadClip still loads them as they are.
  const Bytes data = s16(std::vector<int16_t>(2000, 1000));
  struct Case {
    uint32_t rate;
    int32_t result;
  };
  for (const Case& c :
       {Case{0, kWavBadFormat}, Case{1, kWavBadFormat}, Case{7999, kWavBadFormat}, Case{768001, kWavBadFormat},
        Case{4000000000u, kWavBadFormat}, Case{8000, static_cast<int32_t>(44 + 2 * 5513)},
        Case{768000, static_cast<int32_t>(44 + 2 * 57)}}) {
    SCOPED_TRACE(c.rate);
    const Bytes file = fixedLayout(formatBody(kFormatPcm, 1, c.rate, 16), data);
    WavImage image = WavImage::allocate(kWavHeaderSize + 4);
    image.setHeader(WavHeader::workingForm(4));
    const uint8_t* before = image.data();
    EXPECT_EQ(loadForMix(file, image, 1), c.result);
    if (c.result < 0) {
      EXPECT_EQ(image.data(), before);
    }
    MemoryByteSource source(file.data(), file.size());
    WavImage plain;
    EXPECT_EQ(loadClipFrom(source, plain, 1), static_cast<int32_t>(44 + 4000));
    EXPECT_EQ(plain.sampleRate(), c.rate);
  }
}

TEST(GeneralRates, ResampledFramesRoundToNearest) {
  EXPECT_EQ(resampledFrames(2000, 8000, 22050), 5513u);  // 5 512.5
  EXPECT_EQ(resampledFrames(1200, 48000, 22050), 551u);  // 551.25
  EXPECT_EQ(resampledFrames(96000, 48000, 22050), 44100u);
  EXPECT_EQ(resampledFrames(0, 48000, 22050), 0u);
  EXPECT_EQ(resampledFrames(1, 96000, 22050), 0u);  // 0.23
  EXPECT_EQ(resampledFrames(0xFFFFFFFFu, 8000, 22050), (0xFFFFFFFFull * 22050 + 4000) / 8000);
}

}  // namespace
}  // namespace kestrova
