// Clips in the compressed formats against ffmpeg's decoding of the same
// files, the probe against the same frame counts, the refusals of bad
// input, and the loader's way from a decoded clip to its image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "base/byteio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "audio/wav_image.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;
using interop::writeFileBytes;

std::string fixture(const std::string& name) { return std::string(KESTROVA_FIXTURES) + "/compressed/" + name; }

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
  int tolerance;           // largest difference from ffmpeg's samples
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
                            "-of csv=p=0 " + shellQuote(file));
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

  const auto ref = runCommand(shellQuote(ffmpeg_) + " -nostdin -v error " + c.decoderArgs + " -i " +
                              shellQuote(path) + " -f s16le -acodec pcm_s16le - 2>/dev/null");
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
  std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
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
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0, 0x90, 0x91, 0x68, 0x36};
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
    int32_t duration = -1;
    EXPECT_FALSE(probeClip(source, duration).ok());
    EXPECT_EQ(duration, 0);
  }
}

// --- Files, names and the cache ---------------------------------------------------

class CompressedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ::mkdir(dir_.file("cache").c_str(), 0700);
    ::mkdir(dir_.file("clips").c_str(), 0700);
    setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
    unsetenv("KESTROVA_CACHE_MAX");
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    unsetenv("KESTROVA_CACHE_MAX");
  }
  std::string clips() const { return dir_.file("clips") + "/"; }
  void copy(const std::string& from, const std::string& to) const {
    writeFileBytes(clips() + to, readFileBytes(fixture(from)));
  }
  // The cache's entries (its index and records aside).
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("cache") + "/kestrova", ec))
      if (e.path().string().ends_with(".pcm.wav")) out.push_back(e.path().string());
    return out;
  }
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
    return runCommand(shellQuote(sox) + " -n " + args + " " + shellQuote(path) + " synth " + n +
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
  TempDir dir_;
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
// frame count, and samples within 1 of it (measured: 0 on these clips and
// on an hour of music). The frames are the one pass's: pre-skip trimmed.
TEST_F(CompressedFiles, OpusDecodedInRangesGivesTheOnePassSamples) {
  const std::string sox = findOnPath("sox");
  const std::string opusenc = findOnPath("opusenc");
  if (sox.empty() || opusenc.empty()) GTEST_SKIP() << "sox and opusenc are needed to make the Opus clips";
  struct Case {
    const char* args;  // sox's output format, before opusenc
    const char* bitrate;
    uint64_t range;
  };
  // Ranges that end inside Opus packets and Ogg pages, and a mono clip.
  const Case cases[] = {{"-r 44100 -c 2", "128", 10007}, {"-r 48000 -c 1", "48", 48000}, {"-r 22050 -c 2", "96", 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string wav = dir_.file("long.wav");
    const std::string path = clips() + "long.opus";
    ASSERT_TRUE(makeSound(sox, std::string(c.args) + " -b 16", wav, 6));
    ASSERT_EQ(runCommand(shellQuote(opusenc) + " --quiet --bitrate " + c.bitrate + " " + shellQuote(wav) + " " +
                         shellQuote(path))
                  .exitCode,
              0);
    std::vector<uint8_t> onePass, ranged;
    const std::string entry = decodeBothWays(path, c.range, onePass, ranged);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(0, std::memcmp(ranged.data(), onePass.data(), 44));  // the same header: rate, channels, frames
    int worst = 0;
    for (std::size_t i = 44; i + 1 < onePass.size(); i += 2)
      worst = std::max(worst, std::abs(getI16(ranged.data() + i) - getI16(onePass.data() + i)));
    EXPECT_LE(worst, 1);
    RecordProperty(std::string("max_difference_") + c.bitrate, worst);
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
      {{"x.mp3", "x.flac"}, "x.flac"},
      {{"x.mp3", "x.WAV"}, "x.WAV"},
      {{"x.Opus", "x.OPUS", "x.ogg"}, "x.ogg"},
      {{"x.OPUS", "x.Opus"}, "x.OPUS"},
      {{"x.aif", "x.AIFF"}, "x.AIFF"},
      {{"x.m4a", "x.aac", "x.oga"}, "x.m4a"},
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
  for (const char* f : {"opus_stereo_44100.opus", "opus_mono_48000.opus", "flac24_mono_48000.flac",
                        "mp3_noxing_stereo_24000.mp3"}) {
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
  ASSERT_EQ(runCommand(shellQuote(opusenc) + " --quiet --bitrate 64 " + shellQuote(wav) + " " + shellQuote(path))
                .exitCode,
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
