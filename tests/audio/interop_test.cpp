// The loader and the writer against two common tools: every fixture made by
// sox, ffmpeg or espeak-ng loads to the samples those tools decode, and the
// soundtrack files we write are read back by them. The tools are looked up
// on PATH at run time; a test whose tool is missing skips itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "audio/audio.h"
#include "audio/interop_tools.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using interop::Tool;

std::string fixture(const std::string& name) { return std::string(KESTROVA_FIXTURES) + "/" + name; }

const std::string& exeOf(Tool tool) {
  static const std::string ffmpeg = interop::findOnPath("ffmpeg");
  static const std::string sox = interop::findOnPath("sox");
  return tool == Tool::Ffmpeg ? ffmpeg : sox;
}

#define SKIP_WITHOUT(tool)                                                                      \
  do {                                                                                          \
    if (exeOf(tool).empty())                                                                    \
      GTEST_SKIP() << interop::toolName(tool) << " is not on PATH: install it to compare with " \
                   << "its decoding";                                                           \
  } while (0)

// The format fields of a WAV file's header (bytes 20-39).
struct FileFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  uint16_t samplesPerBlock = 0;  // IMA ADPCM only
};

FileFormat readFormat(const std::string& path) {
  std::vector<uint8_t> b = interop::readFileBytes(path);
  FileFormat f;
  if (b.size() < 40) return f;
  f.tag = getU16(&b[20]);
  f.channels = getU16(&b[22]);
  f.rate = getU32(&b[24]);
  f.bits = getU16(&b[34]);
  f.samplesPerBlock = getU16(&b[38]);
  return f;
}

// Channels of the image that a mode makes of a clip.
unsigned imageChannels(unsigned fileChannels, int mode) { return mode == 1 ? fileChannels : 1; }

std::string paramName(const std::string& file, Tool tool) {
  return file.substr(0, file.size() - 4) + "_" + interop::toolName(tool);
}

// --- PCM: the tool's own samples, with the loader's halving and modes -------

class PcmFixtures : public ::testing::TestWithParam<std::tuple<const char*, Tool>> {};

template <typename Sample>
void checkPcm(const std::string& path, const FileFormat& f, const std::vector<Sample>& decoded) {
  // 44 100 Hz files keep their even frames at 22 050 Hz; other rates stay.
  const bool halved = f.rate == 44100;
  const std::vector<Sample> base = halved ? interop::evenFrames(decoded, f.channels) : decoded;
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WavImage image;
    const int32_t result = loadClip("=", path, image, mode);
    ASSERT_GT(result, 0);
    const std::vector<Sample> expected = interop::applyMode(base, f.channels, mode);
    EXPECT_EQ(image.formatTag(), kFormatPcm);
    EXPECT_EQ(image.channels(), imageChannels(f.channels, mode));
    EXPECT_EQ(image.sampleRate(), halved ? 22050u : f.rate);
    EXPECT_EQ(image.bitsPerSample(), f.bits);
    EXPECT_EQ(image.dataSize(), expected.size() * sizeof(Sample));
    EXPECT_EQ(result, static_cast<int32_t>(kWavHeaderSize + image.dataSize()));
    if constexpr (sizeof(Sample) == 1) {
      EXPECT_EQ(interop::imageSamplesU8(image), expected);
    } else {
      EXPECT_EQ(interop::imageSamplesS16(image), expected);
    }
  }
}

TEST_P(PcmFixtures, LoadToTheToolsSamplesInEveryMode) {
  const auto [file, tool] = GetParam();
  SKIP_WITHOUT(tool);
  const std::string path = fixture(file);
  const FileFormat f = readFormat(path);
  ASSERT_EQ(f.tag, kFormatPcm);
  if (f.bits == 8) {
    auto decoded = interop::decodeU8(tool, exeOf(tool), path);
    ASSERT_TRUE(decoded) << interop::toolName(tool) << " could not decode " << path;
    checkPcm(path, f, *decoded);
  } else {
    auto decoded = interop::decodeS16(tool, exeOf(tool), path);
    ASSERT_TRUE(decoded) << interop::toolName(tool) << " could not decode " << path;
    checkPcm(path, f, *decoded);
  }
}

const char* const kPcmFiles[] = {
    "pcm16_mono_22050.wav",    "pcm16_stereo_44100.wav",   "pcm16_stereo_11025.wav",
    "pcm16_mono_44100_ff.wav", "pcm8_mono_11025.wav",      "pcm8_stereo_22050.wav",
    "pcm8_mono_44100.wav",     "pcm8_stereo_11025_ff.wav", "speech_fr.wav",
};

INSTANTIATE_TEST_SUITE_P(Interop, PcmFixtures,
                         ::testing::Combine(::testing::ValuesIn(kPcmFiles), ::testing::Values(Tool::Ffmpeg, Tool::Sox)),
                         [](const auto& info) { return paramName(std::get<0>(info.param), std::get<1>(info.param)); });

// --- A-law and µ-law: the G.711 expansion --------------------------------

class G711Fixtures : public ::testing::TestWithParam<std::tuple<const char*, Tool>> {};

TEST_P(G711Fixtures, LoadToTheToolsExpansionInEveryMode) {
  const auto [file, tool] = GetParam();
  SKIP_WITHOUT(tool);
  const std::string path = fixture(file);
  const FileFormat f = readFormat(path);
  ASSERT_TRUE(f.tag == kFormatALaw || f.tag == kFormatMuLaw);
  auto decoded = interop::decodeS16(tool, exeOf(tool), path);
  ASSERT_TRUE(decoded) << interop::toolName(tool) << " could not decode " << path;
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WavImage image;
    ASSERT_GT(loadClip("=", path, image, mode), 0);
    // No rate change for the coded formats, 44 100 Hz included.
    EXPECT_EQ(image.sampleRate(), f.rate);
    EXPECT_EQ(image.channels(), imageChannels(f.channels, mode));
    EXPECT_EQ(image.bitsPerSample(), 16);
    EXPECT_EQ(interop::imageSamplesS16(image), interop::applyMode(*decoded, f.channels, mode));
  }
}

const char* const kG711Files[] = {
    "mulaw_mono_22050.wav",
    "alaw_stereo_11025.wav",
    "mulaw_stereo_44100_ff.wav",
    "alaw_mono_22050_ff.wav",
};

INSTANTIATE_TEST_SUITE_P(Interop, G711Fixtures,
                         ::testing::Combine(::testing::ValuesIn(kG711Files),
                                            ::testing::Values(Tool::Ffmpeg, Tool::Sox)),
                         [](const auto& info) { return paramName(std::get<0>(info.param), std::get<1>(info.param)); });

// A mono 8-bit G.711 file holding the 256 codes 0x00 .. 0xFF in order, with an
// 18-byte format chunk and no "fact" chunk: "data" at 38, samples from 46.
std::vector<uint8_t> allCodesFile(uint16_t tag) {
  std::vector<uint8_t> b(46 + 256);
  std::copy_n("RIFF", 4, b.begin());
  putU32(&b[4], static_cast<uint32_t>(b.size() - 8));
  std::copy_n("WAVEfmt ", 8, b.begin() + 8);
  putU32(&b[16], 18);
  putU16(&b[20], tag);
  putU16(&b[22], 1);
  putU32(&b[24], 8000);
  putU32(&b[28], 8000);
  putU16(&b[32], 1);
  putU16(&b[34], 8);
  putU16(&b[36], 0);
  std::copy_n("data", 4, b.begin() + 38);
  putU32(&b[42], 256);
  for (int i = 0; i < 256; ++i) b[46 + i] = static_cast<uint8_t>(i);
  return b;
}

class G711Table : public ::testing::TestWithParam<Tool> {};

// The tools' expansion of every code equals the standard decoder's output
// scaled to 16 bits (×4 for µ-law, ×8 for A-law), and so does the loader's.
TEST_P(G711Table, ToolsExpandEveryCodeAsTheLoaderDoes) {
  const Tool tool = GetParam();
  SKIP_WITHOUT(tool);
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Law {
    uint16_t tag;
    const char* name;
    std::vector<std::pair<int, int>> known;  // code, 16-bit value
  };
  const Law laws[] = {
      {kFormatMuLaw, "mulaw", {{0xFF, 0}, {0x7F, 0}, {0xFE, 8}, {0x80, 32124}, {0x00, -32124}}},
      {kFormatALaw, "alaw", {{0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}}},
  };
  for (const Law& law : laws) {
    SCOPED_TRACE(law.name);
    const std::string path = dir.file(std::string(law.name) + ".wav");
    interop::writeFileBytes(path, allCodesFile(law.tag));
    auto decoded = interop::decodeS16(tool, exeOf(tool), path);
    ASSERT_TRUE(decoded) << interop::toolName(tool) << " could not decode " << path;
    ASSERT_EQ(decoded->size(), 256u);
    for (auto [code, value] : law.known) EXPECT_EQ((*decoded)[code], value) << "code " << code;
    WavImage image;
    ASSERT_GT(loadClip("=", path, image, 1), 0);
    EXPECT_EQ(interop::imageSamplesS16(image), *decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Interop, G711Table, ::testing::Values(Tool::Ffmpeg, Tool::Sox),
                         [](const auto& info) { return std::string(interop::toolName(info.param)); });

// --- IMA ADPCM --------------------------------------------------------------

// sox decodes IMA ADPCM nibbles by adding shifted fractions of the step
// (step/8 + step/4·b0 + step/2·b1 + step·b2), which truncates each part
// separately, where the loader (like ffmpeg) computes ⌊(2·code + 1)·step/8⌋.
// sox's difference is never larger, and the shortfall carries through the
// predictor until the next block header resets it, so the gap drifts with
// the block length. Largest differences measured (sox 14.4.2):
//   505-sample blocks (sox's files, our soundtrack): tones with noise 29,
//     speech 30 (sox-coded) and 57 (our soundtrack of the speech clip);
//   2041-sample mono blocks (ffmpeg's 1024-byte blocks): 69, speech 66;
//   1017-sample stereo blocks: 34.
// A decoding fault (nibble order, step table, index update) gives errors in
// the thousands; the tolerance keeps a margin of about two over the drift.
constexpr int kSoxImaTolerance = 128;

// Samples per channel that a clip's header and data size give: ⌊D / k⌋
// whole blocks of s samples and the samples of a short block of the rest.
uint64_t imaSampleCount(const std::string& path) {
  std::vector<uint8_t> b = interop::readFileBytes(path);
  const unsigned h = getU16(&b[22]);
  const uint32_t s = getU16(&b[38]);
  const std::size_t dataAt = std::string(b.begin() + 40, b.begin() + 44) == "fact" ? 52 : 40;
  const uint64_t d = getU32(&b[dataAt + 4]);
  const uint64_t k = uint64_t{h} * ((s + 7) / 2);
  const uint64_t q = d % k;
  const uint64_t shortSamples = q < 4u * h ? 0 : 8 * (q / (4 * h)) - 7;
  return d / k * s + shortSamples;
}

int maxAbsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

class ImaFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(ImaFixtures, LoadExactlyAsFfmpegDecodes) {
  SKIP_WITHOUT(Tool::Ffmpeg);
  const std::string path = fixture(GetParam());
  const FileFormat f = readFormat(path);
  ASSERT_EQ(f.tag, kFormatImaAdpcm);
  auto decoded = interop::decodeS16(Tool::Ffmpeg, exeOf(Tool::Ffmpeg), path);
  ASSERT_TRUE(decoded) << "ffmpeg could not decode " << path;
  const uint64_t n = imaSampleCount(path);
  EXPECT_EQ(decoded->size(), n * f.channels);
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WavImage image;
    ASSERT_GT(loadClip("=", path, image, mode), 0);
    EXPECT_EQ(image.sampleRate(), f.rate);
    EXPECT_EQ(image.channels(), imageChannels(f.channels, mode));
    EXPECT_EQ(image.dataSize(), 2 * n * imageChannels(f.channels, mode));
    EXPECT_EQ(interop::imageSamplesS16(image), interop::applyMode(*decoded, f.channels, mode));
  }
}

TEST_P(ImaFixtures, LoadCloseToSoxDecoding) {
  SKIP_WITHOUT(Tool::Sox);
  const std::string path = fixture(GetParam());
  auto decoded = interop::decodeS16(Tool::Sox, exeOf(Tool::Sox), path);
  ASSERT_TRUE(decoded) << "sox could not decode " << path;
  WavImage image;
  ASSERT_GT(loadClip("=", path, image, 1), 0);
  const std::vector<int16_t> ours = interop::imageSamplesS16(image);
  ASSERT_EQ(ours.size(), decoded->size());
  const int worst = maxAbsDifference(ours, *decoded);
  RecordProperty("max_difference_from_sox", worst);
  EXPECT_LE(worst, kSoxImaTolerance);
}

const char* const kImaFiles[] = {
    "ima_mono_11025.wav",    "ima_mono_22050.wav",      "ima_mono_44100.wav",      "ima_stereo_11025.wav",
    "ima_stereo_22050.wav",  "ima_stereo_44100.wav",    "ima_mono_11025_ff.wav",   "ima_mono_22050_ff.wav",
    "ima_mono_44100_ff.wav", "ima_stereo_11025_ff.wav", "ima_stereo_22050_ff.wav", "ima_stereo_44100_ff.wav",
    "speech_fr_ima.wav",     "speech_fr_ima_ff.wav",
};

INSTANTIATE_TEST_SUITE_P(Interop, ImaFixtures, ::testing::ValuesIn(kImaFiles), [](const auto& info) {
  std::string n = info.param;
  return n.substr(0, n.size() - 4);
});

// --- The soundtrack we write, read by the tools -----------------------------

// A 16-bit PCM image of the first `frames` frames of a clip loaded in mode 1.
WavImage firstFrames(const std::string& path, uint32_t frames) {
  WavImage clip;
  if (loadClip("=", path, clip, 1) <= 0) return {};
  const uint32_t frameBytes = 2u * clip.channels();
  const uint32_t bytes = std::min(clip.dataSize(), frames * frameBytes);
  WavImage image = WavImage::allocate(kWavHeaderSize + bytes);
  if (image.empty()) return {};
  WavHeader h = clip.header();
  h.dataSize = bytes;
  h.riffSize = bytes + 36;
  image.setHeader(h);
  std::copy_n(clip.samples(), bytes, image.samples());
  return image;
}

struct Written {
  const char* source;
  uint32_t frames;
  const char* what;
};

// Mono blocks carry 505 samples, stereo ones 249 frames; the frame counts
// leave a final block of 100 frames (56 bytes, 105 samples), of 1 frame
// (the 4-byte block header alone), of none, and a stereo one of 4 frames
// (16 bytes, 9 frames). Both tools decode a short block of B bytes to
// 1 + 8·⌊(B − 4h)/(4h)⌋ samples per channel, as the loader does, so the
// three give the same count.
const Written kWritten[] = {
    {"speech_fr.wav", 30 * 505 + 100, "speech_short_block"},
    {"speech_fr.wav", 30 * 505 + 1, "speech_header_only_block"},
    {"speech_fr.wav", 30 * 505, "speech_whole_blocks"},
    {"pcm16_mono_22050.wav", 2205, "tone_noise_mono"},
    {"pcm16_stereo_44100.wav", 1000, "tone_noise_stereo"},
};

class WrittenSoundtrack : public ::testing::TestWithParam<Written> {
 protected:
  // Writes the image and loads the file back; false on failure.
  bool writeAndLoad(const interop::TempDir& dir, std::string& path, WavImage& loaded) {
    WavImage image = firstFrames(fixture(GetParam().source), GetParam().frames);
    if (image.empty()) return false;
    path = dir.file("soundtrack.wav");
    const int32_t written = writeWav("=", path, &image, 17);
    if (written <= 0) return false;
    return loadClip("=", path, loaded, 1) > 0;
  }
};

TEST_P(WrittenSoundtrack, FfmpegDecodesTheSameSamples) {
  SKIP_WITHOUT(Tool::Ffmpeg);
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path;
  WavImage loaded;
  ASSERT_TRUE(writeAndLoad(dir, path, loaded));
  auto decoded = interop::decodeS16(Tool::Ffmpeg, exeOf(Tool::Ffmpeg), path);
  ASSERT_TRUE(decoded) << "ffmpeg could not decode " << path;
  EXPECT_EQ(decoded->size() * 2, loaded.dataSize());
  EXPECT_EQ(*decoded, interop::imageSamplesS16(loaded));
}

TEST_P(WrittenSoundtrack, SoxDecodesTheSameCountCloseToOurSamples) {
  SKIP_WITHOUT(Tool::Sox);
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path;
  WavImage loaded;
  ASSERT_TRUE(writeAndLoad(dir, path, loaded));
  auto decoded = interop::decodeS16(Tool::Sox, exeOf(Tool::Sox), path);
  ASSERT_TRUE(decoded) << "sox could not decode " << path;
  const std::vector<int16_t> ours = interop::imageSamplesS16(loaded);
  ASSERT_EQ(decoded->size(), ours.size());
  const int worst = maxAbsDifference(ours, *decoded);
  RecordProperty("max_difference_from_sox", worst);
  EXPECT_LE(worst, kSoxImaTolerance);
}

// The duration that kestrova-cli probe prints, in ten-thousandths.
long probedDuration(const std::string& path) {
  interop::CommandResult r =
      interop::runCommand(interop::shellQuote(KESTROVA_CLI) + " probe " + interop::shellQuote(path));
  const std::string prefix = path + ": ";
  if (r.exitCode != 0 || r.out.rfind(prefix, 0) != 0) return -1;
  return std::strtol(r.out.c_str() + prefix.size(), nullptr, 10);
}

// soxi -D gives the duration in seconds of the samples it counts; the
// probe's is the same count, truncated to ten-thousandths. ffprobe counts
// the frames of PCM files too, but for IMA ADPCM without a "fact" chunk it
// only estimates the duration from byteRate, so it is asked about PCM alone.
void expectToolDurationsAgree(const std::string& path, bool askFfprobe) {
  const long ours = probedDuration(path);
  ASSERT_GE(ours, 0) << "kestrova-cli probe failed on " << path;
  const std::string soxi = interop::findOnPath("soxi");
  if (!soxi.empty()) {
    interop::CommandResult r =
        interop::runCommand(interop::shellQuote(soxi) + " -D " + interop::shellQuote(path) + " 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0) << "soxi failed on " << path;
    EXPECT_NEAR(std::atof(r.out.c_str()) * 10000, static_cast<double>(ours), 1.0) << "soxi, " << path;
  }
  const std::string ffprobe = interop::findOnPath("ffprobe");
  if (askFfprobe && !ffprobe.empty()) {
    interop::CommandResult r =
        interop::runCommand(interop::shellQuote(ffprobe) +
                            " -v error -show_entries stream=duration -of default=noprint_wrappers=1:nokey=1 " +
                            interop::shellQuote(path) + " 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0) << "ffprobe failed on " << path;
    EXPECT_NEAR(std::atof(r.out.c_str()) * 10000, static_cast<double>(ours), 1.0) << "ffprobe, " << path;
  }
}

TEST_P(WrittenSoundtrack, ProbeAgreesWithTheToolsOnDuration) {
  if (interop::findOnPath("soxi").empty()) GTEST_SKIP() << "soxi is not on PATH";
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path;
  WavImage loaded;
  ASSERT_TRUE(writeAndLoad(dir, path, loaded));
  expectToolDurationsAgree(path, false);
}

INSTANTIATE_TEST_SUITE_P(Interop, WrittenSoundtrack, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.what); });

// PCM clips: every tool counts the frames of the data chunk.
TEST(InteropProbe, AgreesWithTheToolsOnPcmClips) {
  if (interop::findOnPath("soxi").empty() && interop::findOnPath("ffprobe").empty()) {
    GTEST_SKIP() << "neither soxi nor ffprobe is on PATH";
  }
  for (const char* file : kPcmFiles) {
    SCOPED_TRACE(file);
    expectToolDurationsAgree(fixture(file), true);
  }
}

}  // namespace
}  // namespace kestrova
