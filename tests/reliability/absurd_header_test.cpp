// Clips whose headers declare absurd values: a data size of 0xFFFFFFFF, a
// rate of 0, no channel, 3 channels, 0 bits, and for IMA ADPCM 0 or 65 535
// samples per block. For every format the loader either refuses clearly or
// loads what the file really holds, with a block no larger than those bytes
// need; the probe never reports a duration the bytes do not hold; and the
// build, with such a clip as a comment or as the music, refuses with a
// message or builds, never crashing and writing nothing when it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "audio/wav/adpcm.h"
#include "base/byteio.h"
#include "fault_tools.h"
#include "resources/strings.h"

namespace kestrova::reliability {
namespace {

constexpr std::size_t kDataBytes = 1000;  // sample bytes held by every test file

// A clip of format `tag` in its usual layout (16-byte format chunk for PCM,
// 18 for G.711, 20 for IMA ADPCM), mono, 22 050 Hz, holding kDataBytes.
struct ClipFile {
  uint16_t tag;
  std::string bytes;
  std::size_t fmtAt = 20;  // the format fields
  std::size_t dataSizeAt;  // the "data" chunk's size field

  void set16(std::size_t at, uint16_t v) { putU16(reinterpret_cast<uint8_t*>(bytes.data()) + at, v); }
  void set32(std::size_t at, uint32_t v) { putU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, v); }
};

ClipFile makeClip(uint16_t tag) {
  const std::size_t fmtSize = tag == kFormatPcm ? 16 : (tag == kFormatImaAdpcm ? 20 : 18);
  const uint16_t bits = tag == kFormatPcm ? 16 : (tag == kFormatImaAdpcm ? 4 : 8);
  ClipFile c{tag, std::string(20 + fmtSize + 8 + kDataBytes, '\0'), 20, 20 + fmtSize + 4};
  auto* p = reinterpret_cast<uint8_t*>(c.bytes.data());
  std::memcpy(p, "RIFF", 4);
  putU32(p + 4, static_cast<uint32_t>(c.bytes.size() - 8));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  putU32(p + 16, static_cast<uint32_t>(fmtSize));
  putU16(p + 20, tag);
  putU16(p + 22, 1);
  putU32(p + 24, 22050);
  putU32(p + 28, tag == kFormatImaAdpcm ? 11177 : 22050 * (bits / 8u));
  putU16(p + 32, tag == kFormatImaAdpcm ? 256 : bits / 8u);
  putU16(p + 34, bits);
  if (tag == kFormatImaAdpcm) {
    putU16(p + 36, 2);
    putU16(p + 38, 505);
  }
  std::memcpy(p + 20 + fmtSize, "data", 4);
  putU32(p + c.dataSizeAt, kDataBytes);
  uint8_t* d = p + c.dataSizeAt + 4;
  for (std::size_t i = 0; i < kDataBytes; ++i) d[i] = static_cast<uint8_t>(i * 37 + 11);
  if (tag == kFormatImaAdpcm) {
    for (std::size_t b = 0; b < kDataBytes; b += 256) d[b + 2] = 40, d[b + 3] = 0;  // step index
  }
  return c;
}

enum class Expect { Refused, LoadsHeldBytes, Loads };

struct Absurdity {
  const char* what;
  std::function<void(ClipFile&)> apply;
  // The loader's answer for PCM, A-law/mu-law, IMA ADPCM.
  Expect pcm, g711, ima;
  bool probeGivesZero;  // no duration can be read from such a header
};

const Absurdity kAbsurdities[] = {
    {"data size 0xFFFFFFFF", [](ClipFile& c) { c.set32(c.dataSizeAt, 0xFFFFFFFFu); }, Expect::LoadsHeldBytes,
     Expect::LoadsHeldBytes, Expect::LoadsHeldBytes, false},
    {"rate 0", [](ClipFile& c) { c.set32(24, 0); }, Expect::Loads, Expect::Loads, Expect::Loads, true},
    {"channels 0", [](ClipFile& c) { c.set16(22, 0); }, Expect::Refused, Expect::Refused, Expect::Refused, true},
    // More than two PCM channels are folded down to stereo; past eight, or coded, refused.
    {"3 channels", [](ClipFile& c) { c.set16(22, 3); }, Expect::Loads, Expect::Refused, Expect::Refused, false},
    {"9 channels", [](ClipFile& c) { c.set16(22, 9); }, Expect::Refused, Expect::Refused, Expect::Refused, false},
    {"bits 0", [](ClipFile& c) { c.set16(34, 0); }, Expect::Refused, Expect::Refused, Expect::Refused, false},
};

// The block an honest file of the same bytes gets, at most: PCM as held,
// G.711 twice, IMA ADPCM whole blocks of s samples.
std::size_t largestBlock(const ClipFile& c, std::size_t held) {
  if (c.tag == kFormatPcm) return kWavHeaderSize + held;
  if (c.tag != kFormatImaAdpcm) return kWavHeaderSize + 2 * held;
  const uint32_t s = getU16(reinterpret_cast<const uint8_t*>(c.bytes.data()) + 38);
  const std::size_t k = adpcmBlockBytes(s, 1);
  return kWavHeaderSize + 2 * ((held + k - 1) / k) * s;
}

int32_t loadBytes(const std::string& bytes, WavImage& image, int mode) {
  MemoryByteSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return loadClipFrom(source, image, mode);
}

class AbsurdHeaderTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(AbsurdHeaderTest, LoaderRefusesOrLoadsWhatTheFileHolds) {
  const uint16_t tag = GetParam();
  const ClipFile honest = makeClip(tag);
  for (const Absurdity& a : kAbsurdities) {
    ClipFile clip = makeClip(tag);
    a.apply(clip);
    const Expect expect = tag == kFormatPcm ? a.pcm : (tag == kFormatImaAdpcm ? a.ima : a.g711);
    for (int mode : {kModeAsStored, kModeLeft, kModeAverage}) {
      SCOPED_TRACE(std::string(a.what) + ", tag " + std::to_string(tag) + ", mode " + std::to_string(mode));
      WavImage image;
      const int32_t result = loadBytes(clip.bytes, image, mode);
      if (expect == Expect::Refused) {
        EXPECT_EQ(result, kWavBadBitDepth);
        EXPECT_TRUE(image.empty());
        continue;
      }
      ASSERT_GT(result, 0);
      EXPECT_EQ(static_cast<std::size_t>(result), image.blockSize());
      EXPECT_LE(image.blockSize(), largestBlock(clip, kDataBytes));
      EXPECT_LE(kWavHeaderSize + image.dataSize(), image.blockSize());
      if (expect == Expect::LoadsHeldBytes) {
        // Exactly what the same file with its true size gives.
        WavImage reference;
        ASSERT_EQ(loadBytes(honest.bytes, reference, mode), result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), image.blockSize()),
                  std::string(reinterpret_cast<const char*>(reference.data()), reference.blockSize()));
      }
    }
  }
}

TEST_P(AbsurdHeaderTest, ProbeGivesNoDurationTheBytesDoNotHold) {
  const uint16_t tag = GetParam();
  int32_t honestDuration = 0;
  {
    const ClipFile honest = makeClip(tag);
    MemoryByteSource source(reinterpret_cast<const uint8_t*>(honest.bytes.data()), honest.bytes.size());
    ASSERT_EQ(probeClipFrom(source, honestDuration), 1);
    ASSERT_GT(honestDuration, 0);
  }
  for (const Absurdity& a : kAbsurdities) {
    SCOPED_TRACE(std::string(a.what) + ", tag " + std::to_string(tag));
    ClipFile clip = makeClip(tag);
    a.apply(clip);
    MemoryByteSource source(reinterpret_cast<const uint8_t*>(clip.bytes.data()), clip.bytes.size());
    int32_t duration = -1;
    const int32_t result = probeClipFrom(source, duration);
    EXPECT_TRUE(result == 1 || result == 0 || result == -1);
    if (a.probeGivesZero) {
      EXPECT_EQ(duration, 0);
    }
    EXPECT_GE(duration, 0);
    // One channel of kDataBytes is the longest these bytes can last.
    EXPECT_LE(duration, honestDuration);
  }
}

// IMA ADPCM block sizes out of reason: no sample per block (its block would
// be shorter than its own header) is refused; 65 535 samples per block, a
// 32 771-byte block of which the file holds 1 000 bytes, loads those bytes
// with the room of one block.
TEST(AbsurdImaBlocks, SamplesPerBlockZeroAndLargest) {
  ClipFile none = makeClip(kFormatImaAdpcm);
  none.set16(38, 0);
  WavImage image;
  EXPECT_EQ(loadBytes(none.bytes, image, kModeAsStored), kWavBadBitDepth);

  ClipFile huge = makeClip(kFormatImaAdpcm);
  huge.set16(38, 65535);
  const int32_t result = loadBytes(huge.bytes, image, kModeAsStored);
  ASSERT_GT(result, 0);
  EXPECT_EQ(image.dataSize(), 2u * adpcmBlockSamples(kDataBytes, 1));
  EXPECT_EQ(image.blockSize(), kWavHeaderSize + 2 * 65535u);
}

// The build's loading resamples clips at other rates than 11 025, 22 050 and
// 44 100 Hz to 22 050 Hz, so its image grows with 22 050 / rate: unbounded,
// a 20 KB clip that declares 1 Hz would become a 441 MB image. Memory must
// follow the file's bytes: no more than the same bytes at 8 000 Hz, the
// lowest usual rate, get.
TEST(AbsurdRates, LowRateClipForTheMixStaysBoundedByItsBytes) {
  const std::size_t frames = 10000;
  std::string bytes = pcm16MonoFile(22050, frames, [](std::size_t k) { return (k * 1234) % 20000; });
  putU32(reinterpret_cast<uint8_t*>(bytes.data()) + 24, 1);
  putU32(reinterpret_cast<uint8_t*>(bytes.data()) + 28, 2);
  MemoryByteSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  WavImage image;
  const int32_t result = loadClipForMixFrom(source, image, kModeAsStored);
  if (result > 0) {
    EXPECT_LE(image.blockSize(), kWavHeaderSize + 2 * frames * 22050 / 8000 + 2);
  }
}

// The build with each absurd clip as its comment, then as its music: the
// checks or the mix refuse with their message, or the build succeeds; a
// refusal writes nothing.
TEST_P(AbsurdHeaderTest, BuildRefusesOrBuilds) {
  const uint16_t tag = GetParam();
  for (const Absurdity& a : kAbsurdities) {
    for (bool asMusic : {false, true}) {
      SCOPED_TRACE(std::string(a.what) + ", tag " + std::to_string(tag) + (asMusic ? ", music" : ", comment"));
      TempDir dir;
      std::filesystem::create_directory(dir / "comments");
      std::filesystem::create_directory(dir / "music");
      ClipFile clip = makeClip(tag);
      a.apply(clip);
      writeBytes(dir / (asMusic ? "music/odd.wav" : "comments/odd.wav"), clip.bytes);
      writeBytes(dir / "comments/voix.wav",
                 pcm16MonoFile(22050, 2205, [](std::size_t k) { return 5000 * std::sin(k * 0.1); }));
      writeBytes(dir / "music/theme.wav",
                 pcm16MonoFile(22050, 2 * 22050, [](std::size_t k) { return 2000 * std::sin(k * 0.01); }));
      ProjectState state = ProjectState::startupValues();
      state.commentsFolder = dir / "comments/";
      state.musicFolder = dir / "music/";
      state.outputName = "bande";
      state.commentList.entries =
          asMusic ? std::vector<std::string>{"voix(1)"} : std::vector<std::string>{"odd(10)", "voix(1)"};
      state.musicList.entries =
          asMusic ? std::vector<std::string>{"odd(100)", "theme(100)"} : std::vector<std::string>{"theme(100)"};
      const std::set<std::string> before = listTree(dir.path());
      HookObserver observer;
      const BuildOutcome out = buildSoundtrack(state, observer);
      EXPECT_EQ(observer.begins, observer.ends);
      if (out.ok) {
        EXPECT_EQ(readBytes(dir / "comments/bande.wav").size(), static_cast<std::size_t>(out.fileBytes));
        continue;
      }
      EXPECT_FALSE(out.message().empty());
      EXPECT_TRUE(out.messageId == IDS_CLIP_UNREADABLE || out.messageId == IDS_COMMENT_TOO_SHORT ||
                  out.messageId == IDS_MUSIC_TOO_SHORT)
          << out.message();
      if (out.messageId == IDS_CLIP_UNREADABLE) {
        EXPECT_EQ(out.name, "odd");
      }
      EXPECT_EQ(listTree(dir.path()), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AbsurdHeaderTest,
                         ::testing::Values(kFormatPcm, kFormatALaw, kFormatMuLaw, kFormatImaAdpcm),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "tag" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kestrova::reliability
