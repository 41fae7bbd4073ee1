// Clips in the compressed formats against ffmpeg's decoding of the same
// files, the probe against the same frame counts, the refusals of bad
// input, and the loader's way from a decoded clip to its image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/dsp/resample.h"
#include "audio/wav_image.h"
#include "base/byteio.h"
#include "cache_folder_test.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;
using interop::writeFileBytes;

std::string fixture(const std::string& name) { return interop::compressedFixture(name); }

// Where the reference frame count comes from. ffmpeg 5.1's command line
// ends an Ogg Vorbis stream off its last granule (here 128 frames short of
// it, elsewhere past it) and keeps the padding of the last AAC frame of an
// M4A track; ffprobe's stream duration (the last granule, the edit list)
// is then the exact count, and ffmpeg's samples are compared over the
// frames both have.
enum class Count { Decoded, StreamDuration };

struct Case {
  const char* file;
  unsigned rate;
  unsigned channels;
  int tolerance;            // largest difference from ffmpeg's samples
  const char* decoderArgs;  // ffmpeg input options choosing its decoder
  Count count;
};

// Tolerances measured on these files: FLAC, AIFF and AAC (both through
// FFmpeg's own decoder) give ffmpeg's samples exactly; MP3 (mpg123 against
// ffmpeg's decoder) and Vorbis (libvorbis through libsndfile against
// ffmpeg's decoder) differ by 1 at most in float-to-16-bit rounding; Opus is
// exact against ffmpeg with libopus (its native decoder differs by up to a
// few thousand on SILK frames).
const Case kCases[] = {
    {"flac_stereo_44100.flac", 44100, 2, 0, "", Count::Decoded},
    {"flac_mono_22050.flac", 22050, 1, 0, "", Count::Decoded},
    {"flac24_mono_48000.flac", 48000, 1, 0, "", Count::Decoded},
    {"aiff_mono_22050.aiff", 22050, 1, 0, "", Count::Decoded},
    {"aif_stereo_11025.aif", 11025, 2, 0, "", Count::Decoded},
    {"mp3_stereo_44100.mp3", 44100, 2, 1, "", Count::Decoded},
    {"mp3_mono_22050.mp3", 22050, 1, 1, "", Count::Decoded},
    {"mp3_noxing_stereo_24000.mp3", 24000, 2, 1, "", Count::Decoded},
    {"vorbis_stereo_44100.ogg", 44100, 2, 1, "", Count::StreamDuration},
    {"vorbis_mono_22050.oga", 22050, 1, 1, "", Count::StreamDuration},
    {"opus_mono_48000.opus", 48000, 1, 0, "-c:a libopus", Count::Decoded},
    {"opus_stereo_44100.opus", 48000, 2, 0, "-c:a libopus", Count::Decoded},
    {"aac_stereo_44100.m4a", 44100, 2, 0, "", Count::StreamDuration},
    {"aac_mono_22050.m4a", 22050, 1, 0, "", Count::StreamDuration},
    {"aac_stereo_11025.aac", 11025, 2, 0, "", Count::Decoded},
};

std::vector<uint8_t> decodedWav(const std::string& path) {
  const std::vector<uint8_t> bytes = readFileBytes(path);
  MemoryByteSource source(bytes.data(), bytes.size());
  std::vector<uint8_t> wav;
  const AudioResult r = decodeCompressedToWav(source, wav);
  EXPECT_TRUE(r.ok()) << path << ": " << r.describe();
  return wav;
}

// ffprobe's duration of the first audio stream in samples.
long streamDurationSamples(const std::string& ffprobe, const std::string& file) {
  const auto r = runCommand(shellQuote(ffprobe) +
                            " -v error -select_streams a:0 -show_entries stream=duration_ts,time_base "
                            "-of csv=p=0 " +
                            shellQuote(file));
  // "1/44100,16317"
  const std::size_t comma = r.out.find(',');
  const std::size_t slash = r.out.find('/');
  if (comma == std::string::npos || slash == std::string::npos) return -1;
  const long den = std::atol(r.out.c_str() + slash + 1);
  const long ts = std::atol(r.out.c_str() + comma + 1);
  return den > 0 ? ts : -1;
}

class CompressedClip : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ffmpeg_ = findOnPath("ffmpeg");
    ffprobe_ = findOnPath("ffprobe");
    if (ffmpeg_.empty() || ffprobe_.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed as the reference";
  }
  std::string ffmpeg_, ffprobe_;
};

TEST_P(CompressedClip, DecodesToFfmpegsSamplesAndFrameCount) {
  const Case& c = GetParam();
  const std::string path = fixture(c.file);
  const std::vector<uint8_t> wav = decodedWav(path);
  ASSERT_GE(wav.size(), kWavHeaderSize);
  const WavHeader h = WavHeader::read(wav.data());
  EXPECT_EQ(h.formatTag, kFormatPcm);
  EXPECT_EQ(h.bitsPerSample, 16);
  EXPECT_EQ(h.sampleRate, c.rate);
  EXPECT_EQ(h.channels, c.channels);
  EXPECT_EQ(h.riffSize, h.dataSize + 36);
  ASSERT_EQ(wav.size(), kWavHeaderSize + h.dataSize);

  const auto ref = runCommand(shellQuote(ffmpeg_) + " -nostdin -v error " + c.decoderArgs + " -i " + shellQuote(path) +
                              " -f s16le -acodec pcm_s16le - 2>/dev/null");
  ASSERT_EQ(ref.exitCode, 0);
  const std::size_t refFrames = ref.out.size() / 2 / c.channels;
  const std::size_t frames = h.dataSize / 2 / c.channels;
  if (c.count == Count::Decoded) {
    EXPECT_EQ(frames, refFrames);
  } else {
    EXPECT_EQ(static_cast<long>(frames), streamDurationSamples(ffprobe_, path));
  }
  int worst = 0;
  const auto* r = reinterpret_cast<const uint8_t*>(ref.out.data());
  for (std::size_t i = 0; i < std::min(frames, refFrames) * c.channels; ++i)
    worst = std::max(worst, std::abs(getI16(wav.data() + kWavHeaderSize + 2 * i) - getI16(r + 2 * i)));
  EXPECT_LE(worst, c.tolerance);
  RecordProperty("max_difference", worst);
}

TEST_P(CompressedClip, ProbeGivesTheDecodedDuration) {
  const Case& c = GetParam();
  const std::vector<uint8_t> wav = decodedWav(fixture(c.file));
  ASSERT_GE(wav.size(), kWavHeaderSize);
  const uint64_t frames = getU32(wav.data() + 40) / (2 * c.channels);
  const std::vector<uint8_t> bytes = readFileBytes(fixture(c.file));
  MemoryByteSource source(bytes.data(), bytes.size());
  int32_t duration = -1;
  ASSERT_TRUE(probeClip(source, duration).ok());
  EXPECT_EQ(duration, static_cast<int32_t>(static_cast<double>(frames) * 10000.0 / c.rate));
  // And ffprobe's exact duration of the same frames, in its microseconds.
  if (c.count == Count::StreamDuration) {
    EXPECT_EQ(static_cast<long>(frames), streamDurationSamples(ffprobe_, fixture(c.file)));
  }
}

// The image of a compressed clip is the image of its decoded WAV, in
// every mode and for the mix: the same way as every WAV clip.
TEST_P(CompressedClip, LoadsAsItsDecodedWavLoads) {
  const Case& c = GetParam();
  const std::vector<uint8_t> wav = decodedWav(fixture(c.file));
  const std::vector<uint8_t> bytes = readFileBytes(fixture(c.file));
  for (LoadMode mode : {LoadMode::AsStored, LoadMode::Left, LoadMode::Average}) {
    for (bool forMix : {false, true}) {
      MemoryByteSource compressed(bytes.data(), bytes.size());
      MemoryByteSource decoded(wav.data(), wav.size());
      WavImage a, b;
      const AudioResult ra = forMix ? loadClipForMixFrom(compressed, a, mode) : loadClipFrom(compressed, a, mode);
      const AudioResult rb = forMix ? loadClipForMixFrom(decoded, b, mode) : loadClipFrom(decoded, b, mode);
      ASSERT_TRUE(ra.ok()) << ra.describe();
      ASSERT_TRUE(rb.ok());
      ASSERT_EQ(a.blockSize(), b.blockSize());
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.blockSize())) << static_cast<int>(mode) << forMix;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompressedClip, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.file;
  std::replace_if(
      n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return n;
});

// --- Bad input -------------------------------------------------------------------

std::vector<uint8_t> cut(std::vector<uint8_t> b, double part) {
  b.resize(static_cast<std::size_t>(b.size() * part));
  return b;
}

// A FLAC file whose STREAMINFO claims about 27 hours at 44 100 Hz.
std::vector<uint8_t> flacClaimingHours() {
  std::vector<uint8_t> b = readFileBytes(fixture("flac_stereo_44100.flac"));
  // The 36-bit total-samples field ends STREAMINFO's byte 17 (file byte 21).
  const uint64_t claimed = uint64_t{44100} * 3600 * 27;
  b[21] = static_cast<uint8_t>((b[21] & 0xF0) | ((claimed >> 32) & 0x0F));
  putU32(b.data() + 22, 0);
  for (int k = 0; k < 4; ++k) b[22 + k] = static_cast<uint8_t>(claimed >> (24 - 8 * k));
  return b;
}

// An M4A file whose sample table is gone ("moov" renamed).
std::vector<uint8_t> m4aWithoutIndex() {
  std::vector<uint8_t> b = readFileBytes(fixture("aac_stereo_44100.m4a"));
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, "moov", 4) == 0) std::memcpy(b.data() + i, "junk", 4);
  }
  return b;
}

struct BadInput {
  const char* what;
  std::vector<uint8_t> bytes;
  AudioFailure kind;
};

TEST(CompressedClipRefusals, EachNamedByItsKindNothingHandedOut) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                              0,    0,   16,  0,   0,    0,    16,   8,    2, 0, 0, 0,  0x90, 0x91, 0x68, 0x36};
  png.resize(200, 0xFF);  // longer than any WAV header; 0xFF bytes look like MPEG sync
  const std::vector<BadInput> cases = {
      {"MP3 cut at 40 %", cut(readFileBytes(fixture("mp3_stereo_44100.mp3")), 0.4), AudioFailure::Truncated},
      {"FLAC cut at half", cut(readFileBytes(fixture("flac_stereo_44100.flac")), 0.5), AudioFailure::Truncated},
      // ffmpeg writes the index ("moov") after the samples: a cut file has none.
      {"M4A cut at 60 %", cut(readFileBytes(fixture("aac_stereo_44100.m4a")), 0.6), AudioFailure::NotASoundFile},
      {"M4A without its index", m4aWithoutIndex(), AudioFailure::NotASoundFile},
      {"FLAC claiming hours", flacClaimingHours(), AudioFailure::Truncated},
      {"Ogg holding video", readFileBytes(fixture("video.ogg")), AudioFailure::UnsupportedCoding},
      {"a picture named .mp3", png, AudioFailure::UnsupportedCoding},
      {"text named .mp3", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}, AudioFailure::Truncated},
      {"0 bytes", {}, AudioFailure::NotASoundFile},
      {"an ID3 tag and nothing else", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, AudioFailure::NotASoundFile},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteSource source(c.bytes.data(), c.bytes.size());
    WavImage image = WavImage::allocate(64);  // the caller's image stays
    const uint8_t* before = image.data();
    const AudioResult r = loadClipFrom(source, image, LoadMode::AsStored);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.kind, c.kind) << r.describe();
    EXPECT_EQ(image.data(), before);
    // A compressed file's refusal is found in its header, with the
    // decoder's words (the others are the WAV reader's).
    if (isCompressedClip(source) && !c.bytes.empty()) {
      EXPECT_EQ(r.field, AudioField::Header);
      EXPECT_FALSE(r.detail.empty()) << r.describe();
    }
    int32_t duration = -1;
    EXPECT_FALSE(probeClip(source, duration).ok());
    EXPECT_EQ(duration, 0);
  }
}

// --- Damaged, chained and surround files ------------------------------------------

// A chained Ogg file is every link in order, each decoded as the file it
// was before the chaining (a fresh decoder, its own pre-skip and end):
// the exact total of the links' frames (known from the tones they were
// made of), whatever their serial numbers. ffmpeg gives the same count for
// the Opus chain but carries its decoder's state over each join (samples up
// to 333 apart just after one), so the links' own decodings are the
// reference.
TEST(CompressedChains, EveryLinkDecodedInOrderWithTheExactTotal) {
  struct Chain {
    const char* file;
    uint32_t rate;
    uint64_t linkFrames;  // each of the three links
  };
  const Chain chains[] = {{"vorbis_chained_22050.oga", 22050, 6615},
                          {"vorbis_chained_same_serial_22050.oga", 22050, 6615},
                          {"opus_chained_48000.opus", 48000, 14400}};
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = readFileBytes(fixture(c.file));
    MemoryByteSource whole(bytes.data(), bytes.size());
    const std::vector<uint64_t> starts = oggLinkStarts(whole);
    ASSERT_EQ(starts.size(), 3u);
    const std::vector<uint8_t> wav = decodedWav(fixture(c.file));
    ASSERT_GE(wav.size(), kWavHeaderSize);
    const WavHeader h = WavHeader::read(wav.data());
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.dataSize / 2, 3 * c.linkFrames);
    // The links' own decodings, one after the other.
    std::vector<uint8_t> links;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const uint64_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
      MemoryByteSource link(bytes.data() + starts[k], end - starts[k]);
      std::vector<uint8_t> one;
      ASSERT_TRUE(decodeCompressedToWav(link, one).ok());
      EXPECT_EQ(getU32(one.data() + 40) / 2, c.linkFrames);
      links.insert(links.end(), one.begin() + kWavHeaderSize, one.end());
    }
    EXPECT_TRUE(std::equal(links.begin(), links.end(), wav.begin() + kWavHeaderSize, wav.end()));
    int32_t duration = 0;
    ASSERT_TRUE(probeClip(whole, duration).ok());
    EXPECT_EQ(duration, static_cast<int32_t>(3 * c.linkFrames * 10000 / c.rate));
  }
  // Links that do not make one clip (a mono one, then a stereo one) are
  // refused, never decoded in part.
  const std::vector<uint8_t> mixed = readFileBytes(fixture("vorbis_chained_mono_stereo.oga"));
  MemoryByteSource source(mixed.data(), mixed.size());
  WavImage image;
  EXPECT_EQ(loadClipFrom(source, image, LoadMode::AsStored).kind, AudioFailure::UnsupportedCoding);
  int32_t duration = -1;
  EXPECT_FALSE(probeClip(source, duration).ok());
}

// A clip whose exact frame count is past the largest image, in a file
// large enough to hold that much, is refused as too large before anything
// is decoded (before: after decoding 2 GiB, a 6-hour FLAC took 15 s); a
// small file claiming as much is a liar the decoding finds out (truncated).
// The probe takes such a length (a music piece is read in ranges, never
// whole) up to the bound of a streamed clip, past which it refuses it from
// the header as well.
TEST(CompressedLimits, PastTheDecodedBoundRefusedFromTheHeader) {
  const std::vector<uint8_t> original = readFileBytes(fixture("flac_stereo_44100.flac"));
  const auto claiming = [&](uint64_t hours) {
    std::vector<uint8_t> b = original;
    const uint64_t claimed = uint64_t{44100} * 3600 * hours;
    b[21] = static_cast<uint8_t>((b[21] & 0xF0) | ((claimed >> 32) & 0x0F));
    for (int k = 0; k < 4; ++k) b[22 + k] = static_cast<uint8_t>(claimed >> (24 - 8 * k));
    return b;
  };
  std::vector<uint8_t> b = claiming(4);  // 4 hours of stereo: 2.5 GB decoded
  {
    MemoryByteSource small(b.data(), b.size());
    WavImage image;
    EXPECT_EQ(loadClipFrom(small, image, LoadMode::AsStored).kind, AudioFailure::Truncated);
  }
  b.resize(uint64_t{44100} * 3600 * 4 * 4 / 256 + 1, 0);  // as large as such a file can be
  MemoryByteSource large(b.data(), b.size());
  WavImage image;
  EXPECT_EQ(loadClipFrom(large, image, LoadMode::AsStored).kind, AudioFailure::TooLarge);
  int32_t duration = -1;
  EXPECT_EQ(probeClip(large, duration).kind, AudioFailure::Truncated);  // counted, and found a liar

  std::vector<uint8_t> past = claiming(7);  // 4.4 GB decoded: past a 32-bit WAV's data
  past.resize(uint64_t{44100} * 3600 * 7 * 4 / 256 + 1, 0);
  MemoryByteSource longer(past.data(), past.size());
  EXPECT_EQ(probeClip(longer, duration).kind, AudioFailure::TooLarge);
}

// A 5.1 FLAC clip is read, downmixed to stereo as ffmpeg's "-ac 2" does it.
TEST(CompressedSurround, FiveOneDownmixedToStereoAsFfmpegDoes) {
  const std::vector<uint8_t> wav = decodedWav(fixture("flac_51_48000.flac"));
  ASSERT_GE(wav.size(), kWavHeaderSize);
  const WavHeader h = WavHeader::read(wav.data());
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.sampleRate, 48000u);
  EXPECT_EQ(h.dataSize, 9600u * 4);
  const std::string ffmpeg = findOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is needed as the reference";
  const auto ref = runCommand(shellQuote(ffmpeg) + " -nostdin -v error -i " +
                              shellQuote(fixture("flac_51_48000.flac")) + " -ac 2 -f s16le - 2>/dev/null");
  ASSERT_EQ(ref.out.size(), h.dataSize);
  EXPECT_EQ(0, std::memcmp(ref.out.data(), wav.data() + kWavHeaderSize, h.dataSize));
}

// One fold for every surround source: the same 5.1 as a six-channel WAV
// file (ffmpeg's, extensible) is folded by the WAV reader to within one
// step of what the decoder gives of the FLAC file (FFmpeg's matrix).
TEST(CompressedSurround, AFiveOneWavFoldsAsTheDecoderDoes) {
  const std::string ffmpeg = findOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is needed to make the WAV file";
  TempDir dir;
  const std::string wavPath = dir.file("six.wav");
  ASSERT_EQ(runCommand(shellQuote(ffmpeg) + " -nostdin -v error -y -i " + shellQuote(fixture("flac_51_48000.flac")) +
                       " -c:a pcm_s16le " + shellQuote(wavPath) + " 2>&1")
                .exitCode,
            0);
  const std::vector<uint8_t> decoded = decodedWav(fixture("flac_51_48000.flac"));
  WavImage folded;
  ASSERT_TRUE(loadClip("=", wavPath, folded, LoadMode::AsStored).ok());
  ASSERT_EQ(folded.channels(), 2);
  ASSERT_EQ(std::size_t{folded.dataSize()}, decoded.size() - kWavHeaderSize);
  int worst = 0;
  for (std::size_t k = 0; k < folded.dataSize() / 2; ++k)
    worst =
        std::max(worst, std::abs(getI16(folded.samples() + 2 * k) - getI16(decoded.data() + kWavHeaderSize + 2 * k)));
  EXPECT_LE(worst, 1);
}

// Samples a damaged frame may decode to: NaN and infinities become
// silence, never a value out of the conversion's range.
TEST(CompressedDamage, NanAndInfinitiesBecomeSilence) {
  const float in[] = {std::numeric_limits<float>::quiet_NaN(),
                      -std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(),
                      0.5f,
                      2.0f,
                      -2.0f};
  int16_t out[7] = {1, 1, 1, 1, 1, 1, 1};
  floatTo16(in, 7, out);
  const int16_t expected[7] = {0, 0, 0, 0, 16384, 32767, -32768};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// A damaged MP3 (a frame libmpg123 rejects) decodes to the same image
// whatever the heap held before: no memory the decoder did not fill.
TEST(CompressedDamage, DamagedMp3GivesTheSameImageWhateverTheHeapHeld) {
  const std::vector<uint8_t> bytes = readFileBytes(fixture("mp3_damaged_stereo_24000.mp3"));
  std::vector<std::vector<uint8_t>> images;
  for (const uint8_t fill : {0x00, 0x55, 0xAA, 0xFF}) {
    {  // blocks of the decoder's sizes, dirtied and freed for it to reuse
      std::vector<std::unique_ptr<uint8_t[]>> dirty;
      for (std::size_t n : {std::size_t{4096 * 8}, std::size_t{4096 * 4}, std::size_t{1} << 16, std::size_t{1} << 20}) {
        dirty.emplace_back(new uint8_t[n]);
        std::memset(dirty.back().get(), fill, n);
      }
    }
    MemoryByteSource source(bytes.data(), bytes.size());
    std::vector<uint8_t> wav;
    const AudioResult r = decodeCompressedToWav(source, wav);
    ASSERT_TRUE(r.ok()) << r.describe();
    images.push_back(wav);
  }
  for (const auto& image : images) EXPECT_TRUE(image == images.front());
}

// --- Files, names and the cache ---------------------------------------------------

class CompressedFiles : public interop::CacheFolderTest {
 protected:
  static std::vector<uint8_t> image(const std::string& folder, const std::string& name) {
    WavImage img;
    const AudioResult r = loadClip(folder, name, img, LoadMode::AsStored);
    EXPECT_TRUE(r.ok()) << name << ": " << r.describe();
    if (!r.ok()) return {};
    return std::vector<uint8_t>(img.data(), img.data() + img.blockSize());
  }
  // The entries holding a mix image (their trailer names it).
  std::vector<std::string> mixEntries() const {
    std::vector<std::string> out;
    for (const std::string& e : entries()) {
      const std::vector<uint8_t> b = readFileBytes(e);
      const std::string tail(b.end() - std::min<std::size_t>(b.size(), 400), b.end());
      if (tail.find("mix image") != std::string::npos) out.push_back(e);
    }
    return out;
  }
  // Noise with a beat, `seconds` long, made by sox in the format `args`.
  static bool makeSound(const std::string& sox, const std::string& args, const std::string& path, int seconds) {
    const std::string n = std::to_string(seconds);
    return runCommand(shellQuote(sox) + " -R -n " + args + " " + shellQuote(path) + " synth " + n +
                      " pinknoise synth " + n + " sine amod 3 gain -3 2>/dev/null")
               .exitCode == 0;
  }
  // The clip at `path` decoded in one pass (into memory) and in ranges
  // (into its entry, whose bytes go to `ranged`): the entry's path, or
  // empty when either way failed.
  static std::string decodeBothWays(const std::string& path, uint64_t range, std::vector<uint8_t>& onePass,
                                    std::vector<uint8_t>& ranged) {
    FileByteSource source(path);
    if (!decodeCompressedToWav(source, onePass).ok()) return std::string();
    const std::string entry = decodeClipInRanges(path, range);
    if (!entry.empty()) ranged = readFileBytes(entry);
    return ranged.size() > onePass.size() ? entry : std::string();
  }
  // After a decoding in ranges of `path` into `entry`: the entry is the
  // valid one of its clip; then the cache is emptied, and the clip cut at
  // 60 % is refused in ranges (its last ranges come short), nothing kept.
  void expectEntryKeptAndCutFileRefused(const std::string& path, const std::string& entry, uint64_t range) {
    CacheKey key;
    ASSERT_TRUE(cacheKeyOf(path, key));
    EXPECT_EQ(findCacheEntry(key, EntryCheck::Whole), entry);
    ASSERT_TRUE(clearDecodedCache());
    std::vector<uint8_t> bytes = readFileBytes(path);
    bytes.resize(bytes.size() * 3 / 5);
    const std::string cut = clips() + "cut" + std::filesystem::path(path).extension().string();
    writeFileBytes(cut, bytes);
    EXPECT_TRUE(decodeClipInRanges(cut, range).empty());
    EXPECT_TRUE(entries().empty());
  }
};

TEST_F(CompressedFiles, DecodedOnceKeptAndDamagedEntriesDecodedAgain) {
  copy("mp3_stereo_44100.mp3", "air.mp3");
  const std::vector<uint8_t> first = image(clips(), "air");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(entries().size(), 1u);
  const std::string entry = entries()[0];
  // A second load reads the entry: the same image.
  EXPECT_EQ(image(clips(), "air"), first);
  int32_t d = 0;
  EXPECT_TRUE(probeClip(clips(), "air", d).ok());
  EXPECT_GT(d, 4900);

  // A damaged entry (one sample changed, or cut) is decoded again.
  std::vector<uint8_t> bytes = readFileBytes(entry);
  bytes[100] ^= 0x55;
  writeFileBytes(entry, bytes);
  EXPECT_EQ(image(clips(), "air"), first);
  EXPECT_NE(readFileBytes(entry)[100], bytes[100]);
  bytes.resize(bytes.size() / 2);
  writeFileBytes(entry, bytes);
  EXPECT_EQ(image(clips(), "air"), first);
  EXPECT_GT(readFileBytes(entry).size(), bytes.size());

  // A clip file changed since: its entry is replaced.
  copy("flac_stereo_44100.flac", "air.mp3");  // same name, another sound
  const std::vector<uint8_t> changed = image(clips(), "air");
  EXPECT_NE(changed, first);
  EXPECT_EQ(entries().size(), 1u);
}

// A FLAC clip decoded in ranges, each seeking to its first frame, gives
// the entry of the one-pass decoding byte for byte (checksum included); a
// clip shorter than two ranges is left to the one pass, a cut one fails.
TEST_F(CompressedFiles, FlacDecodedInRangesGivesTheOnePassBytes) {
  const std::string sox = findOnPath("sox");
  if (sox.empty()) GTEST_SKIP() << "sox is needed to make the FLAC clips";
  struct Case {
    const char* args;  // sox's output format
    uint64_t range;
  };
  const Case cases[] = {{"-r 44100 -c 2 -b 16", 10007}, {"-r 22050 -c 1 -b 16", 4096}, {"-r 48000 -c 2 -b 24", 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string path = clips() + "long.flac";
    ASSERT_TRUE(makeSound(sox, c.args, path, 7));
    std::vector<uint8_t> onePass, ranged;
    const std::string entry = decodeBothWays(path, c.range, onePass, ranged);
    ASSERT_FALSE(entry.empty());
    ranged.resize(onePass.size());  // the trailer off
    EXPECT_TRUE(ranged == onePass);
    const uint64_t frames = (onePass.size() - 44) / (2 * getU16(onePass.data() + 22));
    EXPECT_TRUE(decodeClipInRanges(path, frames / 2 + 8).empty());
    expectEntryKeptAndCutFileRefused(path, entry, c.range);
  }
}

// An Opus clip decoded in ranges, each seeking to its first frame (the
// decoder pre-rolls from an earlier page), against the one pass: the same
// bytes (each range pre-rolled 2 s, each join checked). Before, a ranged
// decoding differed by 1 in a few samples just after its joins. The frames
// are the one pass's: pre-skip trimmed.
TEST_F(CompressedFiles, OpusDecodedInRangesGivesTheOnePassBytes) {
  const std::string sox = findOnPath("sox");
  const std::string opusenc = findOnPath("opusenc");
  if (sox.empty() || opusenc.empty()) GTEST_SKIP() << "sox and opusenc are needed to make the Opus clips";
  struct Case {
    const char* args;  // sox's output format, before opusenc
    const char* bitrate;
    uint64_t range;
    int seconds;
  };
  // Ranges that end inside Opus packets and Ogg pages, a mono clip, a
  // last range shorter than a join, and a 150-second clip cut into 3 594
  // ranges shorter than a join (before: 6 samples 1 apart from the one
  // pass).
  const Case cases[] = {{"-r 44100 -c 2", "128", 10007, 6},
                        {"-r 48000 -c 1", "48", 48000, 6},
                        {"-r 22050 -c 2", "96", 65536, 6},
                        {"-r 48000 -c 2", "64", 95000, 6},
                        {"-r 48000 -c 2", "", 2003, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.bitrate);
    const std::string wav = dir_.file("long.wav");
    const std::string path = clips() + "long.opus";
    if (c.seconds < 0) {
      ASSERT_EQ(runCommand(shellQuote(sox) + " " + shellQuote(std::string(KESTROVA_FIXTURES) + "/speech_fr.wav") + " " +
                           c.args + " -b 16 " + shellQuote(wav) + " repeat " + std::to_string(-c.seconds))
                    .exitCode,
                0);
    } else {
      ASSERT_TRUE(makeSound(sox, std::string(c.args) + " -b 16", wav, c.seconds));
    }
    const std::string bitrate = *c.bitrate ? std::string(" --bitrate ") + c.bitrate : std::string();
    ASSERT_EQ(runCommand(shellQuote(opusenc) + " --quiet" + bitrate + " " + shellQuote(wav) + " " + shellQuote(path))
                  .exitCode,
              0);
    std::vector<uint8_t> onePass, ranged;
    const std::string entry = decodeBothWays(path, c.range, onePass, ranged);
    ASSERT_FALSE(entry.empty());
    ranged.resize(onePass.size());  // the trailer off
    std::size_t differing = 0;
    for (std::size_t i = 44; i + 1 < onePass.size(); i += 2)
      differing += getI16(ranged.data() + i) != getI16(onePass.data() + i);
    EXPECT_EQ(differing, 0u);
    expectEntryKeptAndCutFileRefused(path, entry, c.range);
  }
}

TEST_F(CompressedFiles, OldestUseGoesFirstBeyondTheLimit) {
  copy("flac_mono_22050.flac", "a.flac");
  copy("aiff_mono_22050.aiff", "b.aiff");
  image(clips(), "a");
  image(clips(), "b");
  EXPECT_EQ(entries().size(), 2u);
  // A limit below two entries keeps the one just written.
  setenv("KESTROVA_CACHE_MAX", "30K", 1);
  copy("mp3_mono_22050.mp3", "c.mp3");
  image(clips(), "c");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(decodedCacheStats().entries, 1u);
  EXPECT_TRUE(clearDecodedCache());
  EXPECT_EQ(decodedCacheStats().entries, 0u);
  // 0 turns the cache off: nothing is kept, clips still load.
  setenv("KESTROVA_CACHE_MAX", "0", 1);
  EXPECT_FALSE(image(clips(), "a").empty());
  EXPECT_TRUE(entries().empty());
}

TEST_F(CompressedFiles, UnusableCacheFolderNeverFailsALoad) {
  copy("opus_mono_48000.opus", "voix.opus");
  const std::vector<uint8_t> expected = image(clips(), "voix");
  // The cache folder's place is taken by a file: nothing can be written.
  writeFileBytes(dir_.file("blocked"), {1, 2, 3});
  setenv("XDG_CACHE_HOME", dir_.file("blocked").c_str(), 1);
  EXPECT_EQ(image(clips(), "voix"), expected);
  int32_t d = 0;
  EXPECT_TRUE(probeClip(clips(), "voix", d).ok());
  EXPECT_EQ(d, 4000);
}

TEST_F(CompressedFiles, ANameFindsItsFileByTheOneRule) {
  struct NameCase {
    std::vector<std::string> files;
    std::string found;  // the file probed and loaded for the name "x"
  };
  const std::vector<NameCase> cases = {
      {{"x.mp3", "x.flac"}, "x.flac"},  {{"x.mp3", "x.WAV"}, "x.WAV"},   {{"x.Opus", "x.OPUS", "x.ogg"}, "x.ogg"},
      {{"x.OPUS", "x.Opus"}, "x.OPUS"}, {{"x.aif", "x.AIFF"}, "x.AIFF"}, {{"x.m4a", "x.aac", "x.oga"}, "x.m4a"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.found);
    TempDir folder;
    for (const std::string& f : c.files) writeFileBytes(folder.file(f), {});
    EXPECT_EQ(resolveClipFile(folder.path() + "/", "x"), folder.file(c.found));
  }
  // The writer keeps the WAV rule: the soundtrack "x" is x.wav beside x.mp3.
  TempDir folder;
  writeFileBytes(folder.file("x.mp3"), {});
  EXPECT_EQ(resolveClipPath(folder.path() + "/", "x"), folder.file("x.wav"));
}

// For the mix, a clip at a rate the mix resamples is resampled as its
// cached PCM is read: the same image as the whole clip resampled.
TEST_F(CompressedFiles, StreamedResamplingGivesTheWholeImagesResult) {
  for (const char* f :
       {"opus_stereo_44100.opus", "opus_mono_48000.opus", "flac24_mono_48000.flac", "mp3_noxing_stereo_24000.mp3"}) {
    SCOPED_TRACE(f);
    copy(f, "x.opus");
    const std::vector<uint8_t> wav = decodedWav(fixture(f));
    for (LoadMode mode : {LoadMode::AsStored, LoadMode::Left, LoadMode::Average}) {
      for (int pass = 0; pass < 2; ++pass) {  // decoded into the cache, then read from it
        WavImage streamed, whole;
        ASSERT_TRUE(loadClipForMix(clips(), "x", streamed, mode).ok());
        MemoryByteSource decoded(wav.data(), wav.size());
        ASSERT_TRUE(loadClipForMixFrom(decoded, whole, mode).ok());
        ASSERT_EQ(streamed.blockSize(), whole.blockSize());
        EXPECT_EQ(streamed.sampleRate(), 22050u);
        EXPECT_EQ(0, std::memcmp(streamed.data(), whole.data(), whole.blockSize()));
      }
    }
    std::filesystem::remove(clips() + "x.opus");
  }
}

// The mix's image of a 48 kHz clip is kept as an entry of its own, made
// by the build's preparation or by the first load: read back as it was
// made, one per mode, and made again when it is damaged, when its clip
// changes, or when another resampler made it.
TEST_F(CompressedFiles, MixImageKeptPerModeAndMadeAgainWhenStale) {
  copy("opus_stereo_44100.opus", "x.opus");
  const std::string path = clips() + "x.opus";
  auto mixImage = [&](LoadMode mode) {
    WavImage img;
    EXPECT_TRUE(loadClipForMix(clips(), "x", img, mode).ok());
    return std::vector<uint8_t>(img.data(), img.data() + img.blockSize());
  };
  // The image the loader makes of the decoded clip, without the cache.
  auto wholeImage = [](const std::string& file, LoadMode mode) {
    const std::vector<uint8_t> wav = decodedWav(file);
    MemoryByteSource decoded(wav.data(), wav.size());
    WavImage img;
    EXPECT_TRUE(loadClipForMixFrom(decoded, img, mode).ok());
    return std::vector<uint8_t>(img.data(), img.data() + img.blockSize());
  };
  const std::vector<uint8_t> average = wholeImage(path, LoadMode::Average);
  prepareDecodedClips({{path, LoadMode::Average}, {path, LoadMode::Average}});
  ASSERT_EQ(entries().size(), 2u);  // the decoded clip and its mix image
  ASSERT_EQ(mixEntries().size(), 1u);
  const std::string kept = mixEntries()[0];
  EXPECT_EQ(mixImage(LoadMode::Average), average);
  ASSERT_GT(readFileBytes(kept).size(), average.size());  // the image as it stands, then the trailer
  EXPECT_EQ(0, std::memcmp(readFileBytes(kept).data(), average.data(), average.size()));

  // Another mode, another entry, made by the load.
  EXPECT_EQ(mixImage(LoadMode::Left), wholeImage(path, LoadMode::Left));
  EXPECT_EQ(mixEntries().size(), 2u);

  // Damaged: one sample changed, then the resampler's name in its key.
  std::vector<uint8_t> bytes = readFileBytes(kept);
  bytes[1000] ^= 0x40;
  writeFileBytes(kept, bytes);
  EXPECT_EQ(mixImage(LoadMode::Average), average);
  EXPECT_NE(readFileBytes(kept)[1000], bytes[1000]);
  bytes = readFileBytes(kept);
  const std::string version = resamplerVersion();
  const auto at = std::search(bytes.begin(), bytes.end(), version.begin(), version.end());
  ASSERT_NE(at, bytes.end());
  *at ^= 0x20;
  writeFileBytes(kept, bytes);
  EXPECT_EQ(mixImage(LoadMode::Average), average);
  EXPECT_EQ(readFileBytes(kept).size(), bytes.size());
  EXPECT_NE(readFileBytes(kept), bytes);

  // The clip replaced by another sound: both of its entries are made again.
  copy("opus_mono_48000.opus", "x.opus");
  EXPECT_EQ(mixImage(LoadMode::Average), wholeImage(path, LoadMode::Average));
  EXPECT_EQ(mixEntries().size(), 2u);

  // A clip the mix takes at its own rate has no mix image.
  copy("flac_stereo_44100.flac", "y.flac");
  prepareDecodedClips({{clips() + "y.flac", LoadMode::Average}});
  EXPECT_EQ(mixEntries().size(), 2u);
  EXPECT_EQ(entries().size(), 4u);
}

// A long clip's mix image is made while the clip is decoded in ranges,
// each range resampled once it is done: the image made from the whole
// entry afterwards, byte for byte.
TEST_F(CompressedFiles, MixImageMadeAlongTheRangesIsTheOneMadeAfter) {
  const std::string sox = findOnPath("sox");
  const std::string opusenc = findOnPath("opusenc");
  if (sox.empty() || opusenc.empty()) GTEST_SKIP() << "sox and opusenc are needed to make the Opus clip";
  const std::string wav = dir_.file("long.wav");
  const std::string path = clips() + "long.opus";
  ASSERT_TRUE(makeSound(sox, "-r 44100 -c 2 -b 16", wav, 50));  // three ranges at 48 000 Hz
  ASSERT_EQ(
      runCommand(shellQuote(opusenc) + " --quiet --bitrate 64 " + shellQuote(wav) + " " + shellQuote(path)).exitCode,
      0);
  prepareDecodedClips({{path, LoadMode::Average}});
  ASSERT_EQ(mixEntries().size(), 1u);
  const std::vector<uint8_t> followed = readFileBytes(mixEntries()[0]);
  std::filesystem::remove(mixEntries()[0]);
  WavImage after;
  ASSERT_TRUE(loadClipForMix(clips(), "long", after, LoadMode::Average).ok());
  ASSERT_EQ(mixEntries().size(), 1u);
  EXPECT_TRUE(readFileBytes(mixEntries()[0]) == followed);
  ASSERT_GT(followed.size(), after.blockSize());
  EXPECT_EQ(0, std::memcmp(followed.data(), after.data(), after.blockSize()));

  // The decoded entry (9.6 MB) is checked in shares side by side: a sample
  // changed in its last share is found, the header check passes.
  CacheKey key;
  ASSERT_TRUE(cacheKeyOf(path, key));
  const std::string entry = findCacheEntry(key);
  ASSERT_FALSE(entry.empty());
  std::vector<uint8_t> bytes = readFileBytes(entry);
  ASSERT_GT(bytes.size(), std::size_t{9} << 20);
  bytes[(std::size_t{9} << 20) + 3] ^= 0x10;
  writeFileBytes(entry, bytes);
  EXPECT_EQ(findCacheEntry(key, EntryCheck::Header), entry);
  EXPECT_TRUE(findCacheEntry(key).empty());
}

// Many clip files probed at once, side by side on the pool: each answer
// is the one probe's of that file, in the order given, what is not a file
// named; the command line's probe prints its lines in the order of its
// files, each as the probe of that file alone gives it.
TEST_F(CompressedFiles, ManyFilesProbedSideBySideInTheirOrder) {
  const char* kinds[] = {"mp3_mono_22050.mp3", "flac_stereo_44100.flac", "opus_mono_48000.opus",
                         "vorbis_chained_22050.oga", "aac_mono_22050.m4a"};
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "c" + std::to_string(i) + std::filesystem::path(kinds[i % 5]).extension().string();
    copy(kinds[i % 5], name);
    paths.push_back(clips() + name);
  }
  paths.push_back(std::string(KESTROVA_FIXTURES) + "/pcm16_mono_22050.wav");
  paths.push_back(clips() + "missing.mp3");
  std::filesystem::create_directory(clips() + "folder.flac");
  paths.push_back(clips() + "folder.flac");
  ASSERT_EQ(::mkfifo((clips() + "pipe.mp3").c_str(), 0600), 0);
  paths.push_back(clips() + "pipe.mp3");
  const std::vector<ClipProbe> answers = probeClipFiles(paths);
  ASSERT_EQ(answers.size(), paths.size());
  for (std::size_t k = 0; k < 31; ++k) {
    SCOPED_TRACE(paths[k]);
    FileByteSource source(paths[k]);
    int32_t alone = -1;
    ASSERT_TRUE(probeClip(source, alone).ok());
    EXPECT_TRUE(answers[k].result.ok()) << answers[k].result.describe();
    EXPECT_EQ(answers[k].duration, alone);
    EXPECT_GT(alone, 0);
  }
  EXPECT_EQ(answers[31].result.kind, AudioFailure::NotFound);
  EXPECT_EQ(answers[32].result.kind, AudioFailure::IsFolder);
  EXPECT_EQ(answers[33].result.kind, AudioFailure::IsPipe);

  std::string cliArgs, expected;
  for (std::size_t k = 0; k < 31; ++k) {
    cliArgs += " " + shellQuote(paths[k]);
    const auto one = runCommand(std::string("XDG_CACHE_HOME=") + shellQuote(dir_.file("cache")) + " " + KESTROVA_CLI +
                                " probe " + shellQuote(paths[k]) + " 2>/dev/null");
    expected += one.out;
  }
  const auto all = runCommand(std::string("XDG_CACHE_HOME=") + shellQuote(dir_.file("cache")) + " " + KESTROVA_CLI +
                              " probe" + cliArgs + " 2>/dev/null");
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out, expected);
}

// The probe's words say what a file holds: a 5.1 FLAC its six channels and
// its downmix (before: refused, "0 0 flac"), an MP3 named .wav that it is
// not a WAV file (before: "format-tag-15 0 channels 3523215531 Hz").
TEST_F(CompressedFiles, ProbeSaysWhatAFileHolds) {
  copy("flac_51_48000.flac", "surround.flac");
  copy("mp3_stereo_44100.mp3", "named.wav");
  copy("vorbis_chained_22050.oga", "chain.oga");
  writeFileBytes(clips() + "text.wav", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  // A plain 6-channel PCM WAV of 0.5 s, which the reader folds to stereo.
  WavHeader six;
  six.channels = 6;
  six.sampleRate = 48000;
  six.bitsPerSample = 16;
  six.blockAlign = 12;
  six.byteRate = 48000 * 12;
  six.dataSize = 24000 * 12;
  six.riffSize = six.dataSize + 36;
  std::vector<uint8_t> sixBytes(kWavHeaderSize + six.dataSize);
  six.write(sixBytes.data());
  writeFileBytes(clips() + "six.wav", sixBytes);
  const auto r = runCommand(std::string("cd ") + shellQuote(clips()) + " && XDG_CACHE_HOME=" +
                            shellQuote(dir_.file("cache")) + " " + KESTROVA_CLI +
                            " probe surround.flac named.wav chain.oga text.wav six.wav 2>/dev/null");
  EXPECT_EQ(r.out,
            "surround.flac: 2000 1 flac 6 channels 48000 Hz, downmixed to stereo\n"
            "named.wav: 5000 1 not a WAV file (mpeg stereo 44100 Hz)\n"
            "chain.oga: 9000 1 ogg mono 22050 Hz, 3 links\n"
            "text.wav: 0 -1 not a WAV file\n"  // -1: the probe finds no header
            "six.wav: 5000 1 pcm16 6 channels 48000 Hz, downmixed to stereo\n");
}

TEST_F(CompressedFiles, CommandLineShowsAndClearsTheCache) {
  copy("flac_mono_22050.flac", "a.flac");
  image(clips(), "a");
  const std::string cli = std::string("XDG_CACHE_HOME=") + shellQuote(dir_.file("cache")) + " " + KESTROVA_CLI;
  const auto shown = runCommand(cli + " cache");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("kestrova/: 1 entries, "), std::string::npos) << shown.out;
  const auto cleared = runCommand(cli + " cache --clear");
  EXPECT_EQ(cleared.exitCode, 0);
  EXPECT_NE(cleared.out.find("removed 1 entries"), std::string::npos) << cleared.out;
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(runCommand(cli + " cache --bogus 2>/dev/null").exitCode, 2);
}

}  // namespace
}  // namespace kestrova
