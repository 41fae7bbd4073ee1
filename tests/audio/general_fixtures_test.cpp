// Clips written by the common tools with their default settings (ffmpeg's
// LIST chunk, extensible headers, 24/32-bit PCM, float, A-law, mu-law, IMA
// ADPCM, rates from 8 000 to 96 000 Hz) and clips with JUNK, bext and odd-
// sized chunks: each loads to the right samples in every mode and probes
// to its true duration. Made by fixtures/general/make_fixtures.sh.
//
// PCM is compared with the tool's own decoding (ffmpeg decodes 24/32-bit
// PCM to 32 bits and float to 64-bit float without loss; the conversion to
// 16 bits is then applied here); the G.711 and IMA ADPCM clips with the
// image of the same format and data in the fixed layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/general_wav_builder.h"
#include "audio/interop_tools.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using general_test::Bytes;

std::string folder() { return std::string(KESTROVA_FIXTURES) + "/general/"; }

const std::string& ffmpeg() {
  static const std::string exe = interop::findOnPath("ffmpeg");
  return exe;
}

// How the samples are checked.
enum class Reference {
  S16,          // ffmpeg's 16-bit samples, as they are
  U8,           // ffmpeg's 8-bit samples, as they are
  S32,          // ffmpeg's 32-bit samples, rounded to 16 bits
  F64,          // ffmpeg's 64-bit float samples, x 32 768 rounded and clamped
  FixedLayout,  // the same fmt and data in the fixed layout
};

struct Fixture {
  const char* name;  // without ".wav"
  uint16_t channels;
  uint32_t rate;
  uint32_t frames;  // frames of sound in the file
  Reference reference;
};

const Fixture kFixtures[] = {
    {"ff_pcm16_mono_22050", 1, 22050, 1103, Reference::S16},
    {"ff_pcm16_stereo_48000", 2, 48000, 1200, Reference::S16},
    {"ff_pcm16_mono_96000", 1, 96000, 960, Reference::S16},
    {"ff_pcm24_stereo_44100", 2, 44100, 1001, Reference::S32},
    {"ff_pcm32_mono_16000", 1, 16000, 800, Reference::S32},
    {"ff_float32_stereo_48000", 2, 48000, 600, Reference::F64},
    {"ff_float64_mono_22050", 1, 22050, 500, Reference::F64},
    {"ff_alaw_mono_8000", 1, 8000, 2000, Reference::FixedLayout},
    {"ff_mulaw_stereo_22050", 2, 22050, 1103, Reference::FixedLayout},
    {"ff_ima_mono_32000", 1, 32000, 3 * 2041, Reference::FixedLayout},
    {"sox_pcm24_mono_22050", 1, 22050, 1103, Reference::S32},
    {"sox_float32_stereo_11025", 2, 11025, 600, Reference::F64},
    {"sox_pcm16_mono_8000", 1, 8000, 2000, Reference::S16},
    {"junk_bext_pcm16_stereo_22050", 2, 22050, 1103, Reference::S16},
    {"odd_chunk_pcm8_mono_11025", 1, 11025, 1103, Reference::U8},
};

// Raw samples decoded by ffmpeg in a sample format of its own.
std::optional<std::vector<uint8_t>> ffmpegRaw(const std::string& path, const char* format) {
  interop::CommandResult r =
      interop::runCommand(interop::shellQuote(ffmpeg()) + " -nostdin -v error -i " + interop::shellQuote(path) +
                          " -f " + format + " -acodec pcm_" + format + " - 2>/dev/null");
  if (r.exitCode != 0) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

int16_t round16(double x) {
  const double y = std::floor(x + 0.5);
  return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, y)));
}

// The file's samples as 16-bit values (interleaved), from ffmpeg.
std::optional<std::vector<int16_t>> toolSamples16(const std::string& path, Reference reference) {
  std::vector<int16_t> out;
  if (reference == Reference::S16) return interop::decodeS16(interop::Tool::Ffmpeg, ffmpeg(), path);
  if (reference == Reference::S32) {
    auto raw = ffmpegRaw(path, "s32le");
    if (!raw) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= raw->size(); i += 4)
      out.push_back(round16(static_cast<int32_t>(getU32(&(*raw)[i])) / 65536.0));
    return out;
  }
  auto raw = ffmpegRaw(path, "f64le");
  if (!raw) return std::nullopt;
  for (std::size_t i = 0; i + 8 <= raw->size(); i += 8) {
    const uint64_t bits = getU32(&(*raw)[i]) | (static_cast<uint64_t>(getU32(&(*raw)[i + 4])) << 32);
    out.push_back(round16(std::bit_cast<double>(bits) * 32768.0));
  }
  return out;
}

// The body of the first chunk `id`, found by walking the chunks here.
Bytes chunkBody(const Bytes& file, const char* id) {
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const uint32_t size = getU32(&file[pos + 4]);
    if (hasId(&file[pos], id)) {
      const std::size_t end = std::min<std::size_t>(file.size(), pos + 8 + std::size_t{size});
      return Bytes(file.begin() + static_cast<long>(pos + 8), file.begin() + static_cast<long>(end));
    }
    pos += 8 + std::size_t{size} + (size & 1);
  }
  return {};
}

std::vector<uint8_t> imageBytes(const WavImage& image) {
  return {image.data(), image.data() + kWavHeaderSize + image.dataSize()};
}

class GeneralFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(GeneralFixtures, ProbeGivesTheTrueDuration) {
  const Fixture& f = GetParam();
  int32_t duration = -1;
  EXPECT_EQ(probeClipDuration(folder(), f.name, duration), 1);
  EXPECT_EQ(duration, static_cast<int32_t>(uint64_t{f.frames} * 10000 / f.rate));
}

TEST_P(GeneralFixtures, LoadsInEveryMode) {
  const Fixture& f = GetParam();
  const bool eightBit = f.reference == Reference::U8;
  const bool halved = f.rate == 44100;
  const uint32_t frames = halved ? f.frames / 2 : f.frames;
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WavImage image;
    const int32_t result = loadClip(folder(), f.name, image, mode);
    ASSERT_GT(result, 0);
    const WavHeader h = image.header();
    const uint16_t channels = mode == 1 ? f.channels : 1;
    EXPECT_EQ(h.formatTag, kFormatPcm);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(h.channels, channels);
    EXPECT_EQ(h.sampleRate, halved ? 22050u : f.rate);
    EXPECT_EQ(h.bitsPerSample, eightBit ? 8 : 16);
    EXPECT_EQ(h.blockAlign, channels * (eightBit ? 1 : 2));
    EXPECT_EQ(h.byteRate, h.sampleRate * h.blockAlign);
    EXPECT_EQ(h.dataSize, frames * h.blockAlign);
    EXPECT_EQ(h.riffSize, h.dataSize + 36);
  }
}

TEST_P(GeneralFixtures, SamplesAreTheFilesOwn) {
  const Fixture& f = GetParam();
  const std::string path = folder() + f.name + ".wav";
  if (f.reference == Reference::FixedLayout) {
    const Bytes file = interop::readFileBytes(path);
    const Bytes same = general_test::fixedLayout(chunkBody(file, "fmt "), chunkBody(file, "data"));
    for (int mode = 1; mode <= 3; ++mode) {
      WavImage general, fixed;
      const int32_t result = loadClip("=", path, general, mode);
      ASSERT_GT(result, 0);
      MemoryByteSource source(same.data(), same.size());
      ASSERT_EQ(loadClipFrom(source, fixed, mode), result);
      EXPECT_EQ(imageBytes(general), imageBytes(fixed)) << "mode " << mode;
    }
    return;
  }
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not on PATH: install it to compare with its decoding";
  const bool halved = f.rate == 44100;
  if (f.reference == Reference::U8) {
    auto decoded = interop::decodeU8(interop::Tool::Ffmpeg, ffmpeg(), path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), std::size_t{f.frames} * f.channels);
    const auto base = halved ? interop::evenFrames(*decoded, f.channels) : *decoded;
    for (int mode = 1; mode <= 3; ++mode) {
      WavImage image;
      ASSERT_GT(loadClip("=", path, image, mode), 0);
      EXPECT_EQ(interop::imageSamplesU8(image), interop::applyMode(base, f.channels, mode));
    }
    return;
  }
  auto decoded = toolSamples16(path, f.reference);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), std::size_t{f.frames} * f.channels);
  const auto base = halved ? interop::evenFrames(*decoded, f.channels) : *decoded;
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WavImage image;
    ASSERT_GT(loadClip("=", path, image, mode), 0);
    EXPECT_EQ(interop::imageSamplesS16(image), interop::applyMode(base, f.channels, mode));
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, GeneralFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneralFixtures, FloatClipsHoldSamplesBeyondFullScale) {
  // The loud float clip goes past ±1.0: those samples are clamped, not
  // wrapped.
  WavImage image;
  ASSERT_GT(loadClip(folder(), "ff_float32_stereo_48000", image, 2), 0);
  int atMax = 0, atMin = 0;
  for (int16_t s : interop::imageSamplesS16(image)) {
    atMax += s == 32767;
    atMin += s == -32768;
  }
  EXPECT_GT(atMax, 10);
  EXPECT_GT(atMin, 10);
}

}  // namespace
}  // namespace kestrova
