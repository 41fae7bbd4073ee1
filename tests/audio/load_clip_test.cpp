/*
 * Drives the WAV loader with files built in memory, and with files in a temporary folder, and
 * checks the result code, the 44-byte header and the samples it hands back. A test describes a
 * file in a WavSpec, buildWav turns it into bytes, and loadBytes, loadClipFrom or loadClip fills a
 * WavImage in mode 1, 2 or 3. The cases run from PCM through damaged or refused headers, short
 * data, A-law, µ-law and IMA ADPCM to the lookup of files by name. Expected sizes and samples are
 * worked out by hand, so a change to rounding, halving or block arithmetic has to be matched in
 * the numbers here. Refusal tests start from an image that already holds a clip and compare its
 * data pointer before and after the call.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <tuple>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "audio/loader_wav_builder.h"

namespace kestrova {
namespace {

using general_test::s16;
using loader_test::buildWav;
using loader_test::callerImage;
using loader_test::g711Extra;
using loader_test::loadBytes;
using loader_test::samples16;
using loader_test::samples8;
using loader_test::WavSpec;

// 16-bit stereo 44 100 Hz, 1 001 frames: left 3i, right -i.
WavSpec stereo44k1001() {
  // The odd count matters: 1001 frames make 500 whole pairs, so frame 1000 has no partner and must
  // be dropped when the rate is halved. The mean of the two channels is (3i - i) / 2 = i, which
  // makes each mode's output tell which source frame it came from.
  std::vector<int16_t> s;
  for (int i = 0; i < 1001; ++i) {
    s.push_back(static_cast<int16_t>(3 * i));
    s.push_back(static_cast<int16_t>(-i));
  }
  WavSpec desc;
  desc.channels = 2;
  desc.sampleRate = 44100;
  desc.data = s16(s);
  return desc;
}

// --- PCM conversions -----------------------------------------------------------

TEST(LoadClipPcm, StereoAt44100TakesEvenFramesInEveryMode) {
  const auto bytes = buildWav(stereo44k1001());
  struct Case {
    int mode;
    uint16_t channels, blockAlign;
    uint32_t byteRate, dataSize;
  };
  // The 500 frames kept take 4 bytes each in mode 1, hence 2000 bytes, and 2 bytes each in modes 2
  // and 3, hence 1000. byteRate follows from the new rate: 22050 * 4 = 88200 for stereo and 22050
  // * 2 = 44100 for mono.
  for (const Case c : {Case{1, 2, 4, 88200, 2000}, Case{2, 1, 2, 44100, 1000}, Case{3, 1, 2, 44100, 1000}}) {
    SCOPED_TRACE(c.mode);
    WavImage image;
    ASSERT_EQ(loadBytes(bytes, image, c.mode), static_cast<int32_t>(44 + c.dataSize));
    const WavHeader h = image.header();
    EXPECT_EQ(h.formatTag, 1);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.sampleRate, 22050u);
    EXPECT_EQ(h.blockAlign, c.blockAlign);
    EXPECT_EQ(h.byteRate, c.byteRate);
    EXPECT_EQ(h.dataSize, c.dataSize);
    EXPECT_EQ(h.riffSize, c.dataSize + 36);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(image.blockSize(), 44u + c.dataSize);
    const auto s = samples16(image);
    for (int k = 0; k < 500; ++k) {
      const int i = 2 * k;  // frame of the file
      if (c.mode == 1) {
        ASSERT_EQ(s[2 * k], 3 * i);
        ASSERT_EQ(s[2 * k + 1], -i);
      } else {
        ASSERT_EQ(s[k], c.mode == 2 ? 3 * i : i);
      }
    }
  }
}

// With one channel there is nothing to pick or mix, so the three modes must give the same image
// byte for byte, whether or not the rate is halved. 2100 bytes divide evenly at both sample sizes:
// 1050 frames of 16 bits or 2100 of 8 bits, both even counts.
TEST(LoadClipPcm, MonoFileIgnoresTheMode) {
  for (uint32_t rate : {22050u, 44100u}) {
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
      WavSpec desc;
      desc.sampleRate = rate;
      desc.bitsPerSample = bits;
      for (int i = 0; i < 2100; ++i) desc.data.push_back(static_cast<uint8_t>(i * 7));
      const auto bytes = buildWav(desc);
      WavImage one, two, three;
      const int32_t r = loadBytes(bytes, one, 1);
      ASSERT_GT(r, 0);
      EXPECT_EQ(loadBytes(bytes, two, 2), r);
      EXPECT_EQ(loadBytes(bytes, three, 3), r);
      // The result r counts the header as well as the sound, so this copy compares header fields
      // and samples at once.
      const std::vector<uint8_t> a(one.data(), one.data() + r);
      EXPECT_EQ(a, std::vector<uint8_t>(two.data(), two.data() + r));
      EXPECT_EQ(a, std::vector<uint8_t>(three.data(), three.data() + r));
    }
  }
}

// Signed means truncate toward zero: -3 / 2 gives -1, 3 / 2 gives 1 and -1 / 2 gives 0, where an
// arithmetic shift would give -2, 1 and -1. The pairs of equal extremes need a sum wider than 16
// bits, since -32768 + -32768 does not fit in one sample.
TEST(LoadClipPcm, MeanRounding) {
  {
    WavSpec desc;
    desc.channels = 2;
    desc.data = s16({-3, 0, 3, 0, -32768, -32768, 32767, 32767, -1, 0});
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(desc), image, 3), 44 + 10);
    EXPECT_EQ(samples16(image), (std::vector<int16_t>{-1, 1, -32768, 32767, 0}));
  }
  {
    WavSpec desc;
    desc.channels = 2;
    desc.bitsPerSample = 8;
    // Unsigned means round down: 0x7F + 0x80 = 255 gives 0x7F, and 0x00 + 0x01 gives 0x00. The
    // pair 0xFF, 0xFF sums to 510, so the sum must be held in more than 8 bits.
    desc.data = {0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x01, 0x10, 0x20};
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(desc), image, 3), 44 + 4);
    EXPECT_EQ(samples8(image), (std::vector<uint8_t>{0xFF, 0x7F, 0x00, 0x18}));
    EXPECT_EQ(image.header().bitsPerSample, 8);
    EXPECT_EQ(image.header().blockAlign, 1);
    EXPECT_EQ(image.header().byteRate, 22050u);
  }
}

TEST(LoadClipPcm, MeansOfLongStereoRunsAtBothRates) {
  // Runs long enough for the averaging to take many frames at a time, of
  // every length around its width: extremes and odd sums of either sign,
  // at 22 050 Hz (every frame) and 44 100 Hz (the even ones, of whole
  // pairs).
  const int16_t pattern[] = {-32768, -32768, 32767, 32767, -3, 0, 3, 0, -1, 0, 1, 0, -32768, 32767, 12345, -23456};
  for (uint32_t rate : {22050u, 44100u}) {
    for (std::size_t frames : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
      std::vector<int16_t> values;
      std::vector<int16_t> expected;
      for (std::size_t f = 0; f < frames; ++f) {
        // The pattern repeats every 8 frames, so each fifth frame is moved by one to vary the
        // sums: up when f is a multiple of 3, down otherwise. This can leave the 16-bit range,
        // which the clamp below catches: frame 9 takes 32767 + 1 = 32768 and goes back to 32767,
        // and frame 14 takes -32768 - 1 and goes back to -32768.
        const int l = pattern[(2 * f) % 16] + (f % 5 == 4 ? 1 : 0) * (f % 3 ? -1 : 1);
        // f / 16 is 0 for the first 16 frames and then changes the low bits of the right channel,
        // so later stretches of a long run are not copies of the first.
        const int r = pattern[(2 * f + 1) % 16] ^ static_cast<int>(f / 16);
        const int16_t left = static_cast<int16_t>(std::clamp(l, -32768, 32767));
        const int16_t right = static_cast<int16_t>(std::clamp(r, -32768, 32767));
        values.push_back(left);
        values.push_back(right);
        // At 44 100 Hz an even frame counts only if its partner exists. Seven frames give the
        // means of frames 0, 2 and 4, while frame 6 is dropped; a single frame gives no sample at
        // all and a result of 44.
        if (rate == 22050 || (f % 2 == 0 && f + 1 < frames))
          expected.push_back(static_cast<int16_t>((left + right) / 2));
      }
      WavSpec desc;
      desc.channels = 2;
      desc.sampleRate = rate;
      desc.data = s16(values);
      WavImage image;
      ASSERT_EQ(loadBytes(buildWav(desc), image, 3), static_cast<int32_t>(44 + 2 * expected.size()));
      EXPECT_EQ(samples16(image), expected);
    }
  }
}

TEST(LoadClipPcm, UnchangedFileKeepsItsHeaderFields) {
  // 18-byte format chunk, odd riffSize and byteRate: only fmtSize and the
  // place of "data" change.
  WavSpec desc;
  // Mono at 22 050 Hz needs no conversion even in mode 3, so this file takes the path that keeps
  // its header. The values 12345 and 777 fit no computed size or rate, which shows that the loader
  // copies them and does not work them out again.
  desc.fmtSize = 18;
  desc.fmtExtra = {0, 0};
  desc.riffSize = 12345;
  desc.byteRate = 777;
  desc.data = s16({1, -2, 300, -32768, 32767});
  const auto bytes = buildWav(desc);
  WavImage image;
  ASSERT_EQ(loadBytes(bytes, image, 3), 44 + 10);
  const WavHeader h = image.header();
  EXPECT_EQ(h.riffSize, 12345u);
  EXPECT_EQ(h.byteRate, 777u);
  EXPECT_EQ(h.fmtSize, 16u);
  EXPECT_EQ(h.sampleRate, 22050u);
  EXPECT_EQ(h.dataSize, 10u);
  EXPECT_TRUE(hasId(image.data() + 36, "data"));
  // Bytes 0 to 15 and 20 to 35 must match the file. The gap between them, bytes 16 to 19, is
  // fmtSize, which goes from 18 to 16 because the two extra format bytes are left out and "data"
  // moves from 38 to 36.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, image.data()));
  EXPECT_TRUE(std::equal(bytes.begin() + 20, bytes.begin() + 36, image.data() + 20));
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{1, -2, 300, -32768, 32767}));
}

TEST(LoadClipPcm, OtherRatesAndEightBitsStay) {
  // Only 44 100 Hz is halved; a rate of 0 is carried through like the others and is not refused.
  // For 8-bit mono output one frame is one byte, so byteRate equals the rate. Mode 2 keeps the
  // left bytes 1, 3 and 5 of the three frames.
  for (uint32_t rate : {8000u, 11025u, 48000u, 0u}) {
    SCOPED_TRACE(rate);
    WavSpec desc;
    desc.sampleRate = rate;
    desc.bitsPerSample = 8;
    desc.channels = 2;
    desc.data = {1, 2, 3, 4, 5, 6};
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(desc), image, 2), 44 + 3);
    EXPECT_EQ(image.sampleRate(), rate);
    EXPECT_EQ(image.bitsPerSample(), 8);
    EXPECT_EQ(image.header().byteRate, rate);
    EXPECT_EQ(samples8(image), (std::vector<uint8_t>{1, 3, 5}));
  }
}

// --- Layouts -------------------------------------------------------------------

TEST(LoadClipPcm, DataChunkPlaces) {
  const std::vector<uint8_t> data = s16({11, 22});
  struct Case {
    const char* what;
    uint32_t fmtSize;
    std::size_t extra;
    const char* before;
    int32_t result;
  };
  // The format fields start at byte 20, so "data" is expected at 20 plus the format size: 36 for
  // 16, 38 for 18, 76 for 56. A "fact" chunk pushes it 12 bytes further, 38 to 50. The size 0x110
  // has the low byte 0x10 and is read as 16. In the last case the size field says 18 while no
  // extra bytes were written, so the place it points to does not hold the id. Each success is 44 +
  // 4 bytes.
  const Case cases[] = {
      {"usual", 16, 0, nullptr, 48},
      {"18-byte format", 18, 2, nullptr, 48},
      {"18-byte format and fact: data at 50", 18, 2, "fact", 48},
      {"fact after a 16-byte format", 16, 0, "fact", 48},
      {"only the low byte of the size counts", 0x110, 0, nullptr, 48},
      {"data at 76, its size past the first 80 bytes", 56, 40, nullptr, 48},
      {"data at 80, found by the chunk walk", 60, 44, nullptr, 48},
      {"another chunk before data", 16, 0, "LIST", kWavNotFound},
      {"size says 18 but data at 36", 18, 0, nullptr, kWavNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavSpec desc;
    desc.fmtSize = c.fmtSize;
    desc.fmtExtra.assign(c.extra, 0);
    if (c.before) desc.chunkBeforeData = c.before;
    desc.data = data;
    // The image starts out holding a clip, so a refusal that released or replaced its buffer would
    // show as a changed data pointer.
    WavImage image = callerImage();
    const uint8_t* before = image.data();
    ASSERT_EQ(loadBytes(buildWav(desc), image, 1), c.result);
    if (c.result > 0) {
      EXPECT_EQ(samples16(image), (std::vector<int16_t>{11, 22}));
      EXPECT_EQ(image.header().fmtSize, 16u);
    } else {
      EXPECT_EQ(image.data(), before);
    }
  }
}

TEST(LoadClip, RefusedHeadersLeaveTheImage) {
  auto pcm = [](uint16_t channels, uint16_t bits) {
    WavSpec s;
    s.channels = channels;
    s.bitsPerSample = bits;
    s.data.assign(24, 0);
    return s;
  };
  // The extra format bytes and the 18-byte size make these headers well formed for A-law and
  // µ-law, so that the bit depth or channel count under test is the only reason to refuse them.
  auto coded = [](uint16_t tag, uint16_t channels, uint16_t bits) {
    WavSpec s;
    s.formatTag = tag;
    s.channels = channels;
    s.bitsPerSample = bits;
    s.fmtSize = 18;
    s.fmtExtra = g711Extra();
    s.data.assign(24, 0xFF);
    return s;
  };
  struct Case {
    const char* what;
    WavSpec desc;
    int32_t result;
  };
  WavSpec tag85 = pcm(1, 16);
  tag85.formatTag = 85;
  WavSpec tag0 = pcm(1, 16);
  tag0.formatTag = 0;
  WavSpec tag3 = pcm(1, 16);
  tag3.formatTag = 3;
  // An unknown format tag gives kWavBadFormat. For a known tag, a channel count out of range gives
  // the same kWavBadBitDepth as a wrong bit depth, so callers cannot tell the two apart by the
  // code.
  const Case cases[] = {
      {"tag 85", tag85, kWavBadFormat},
      {"tag 0", tag0, kWavBadFormat},
      {"tag 3 (float)", tag3, kWavBadFormat},
      {"PCM 9 channels", pcm(9, 16), kWavBadBitDepth},
      {"PCM 0 channels", pcm(0, 16), kWavBadBitDepth},
      {"PCM 0 bits", pcm(1, 0), kWavBadBitDepth},
      {"mu-law 16 bits", coded(kFormatMuLaw, 1, 16), kWavBadBitDepth},
      {"A-law 4 bits", coded(kFormatALaw, 1, 4), kWavBadBitDepth},
      {"A-law 0 channels", coded(kFormatALaw, 0, 8), kWavBadBitDepth},
      {"mu-law 3 channels", coded(kFormatMuLaw, 3, 8), kWavBadBitDepth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal may not depend on the mode, even though modes 2 and 3 would reduce the channels of
    // a valid clip.
    for (int mode : {1, 2, 3}) {
      WavImage image = callerImage();
      const uint8_t* before = image.data();
      EXPECT_EQ(loadBytes(buildWav(c.desc), image, mode), c.result);
      EXPECT_EQ(image.data(), before);
    }
  }
}

TEST(LoadClip, FileShorterThanItsHeader) {
  struct Case {
    const char* what;
    WavSpec desc;
    std::size_t keep;
  };
  WavSpec pcmFact;
  pcmFact.chunkBeforeData = "fact";
  WavSpec mu;
  mu.formatTag = kFormatMuLaw;
  mu.bitsPerSample = 8;
  mu.fmtSize = 18;
  mu.fmtExtra = g711Extra();
  WavSpec muFact = mu;
  muFact.chunkBeforeData = "fact";
  // The lengths stop just short of a field the loader needs. In a plain file the bit depth ends at
  // 36, the "data" id at 40 and its size at 44, so 35, 39 and 43 each lack one byte. For µ-law
  // "data" is at 38 and its size ends at 46; behind "fact" it is at 50 and the size ends at 58,
  // hence 45 and 57.
  const Case cases[] = {
      {"empty", WavSpec{}, 0},
      {"format tag only", WavSpec{}, 22},
      {"format fields cut", WavSpec{}, 35},
      {"no data id", WavSpec{}, 36},
      {"data id cut", WavSpec{}, 39},
      {"data size cut", WavSpec{}, 43},
      {"fact, data id missing", pcmFact, 48},
      {"mu-law data size cut", mu, 45},
      {"mu-law fact, data size cut", muFact, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavSpec desc = c.desc;
    desc.data = s16({5, 6, 7});
    auto bytes = buildWav(desc);
    bytes.resize(c.keep);
    WavImage image = callerImage();
    const uint8_t* before = image.data();
    EXPECT_EQ(loadBytes(bytes, image, 1), kWavNotFound);
    EXPECT_EQ(image.data(), before);
  }
}

// --- Data that ends before its declared size -------------------------------------

TEST(LoadClip, DataCutShortKeepsWhatTheFileHolds) {
  // The declared size and the number of bytes really written are set apart, as in a file whose
  // writer was streaming or was stopped early.
  auto pcm = [](uint16_t channels, uint32_t rate, uint32_t declared, std::size_t bytes) {
    WavSpec s;
    s.channels = channels;
    s.sampleRate = rate;
    s.dataSize = declared;
    for (std::size_t i = 0; i < bytes; ++i) s.data.push_back(static_cast<uint8_t>(i));
    return s;
  };
  auto mu = [](uint16_t channels, uint32_t declared, std::size_t bytes) {
    WavSpec s;
    s.formatTag = kFormatMuLaw;
    s.channels = channels;
    s.bitsPerSample = 8;
    s.fmtSize = 18;
    s.fmtExtra = g711Extra();
    s.dataSize = declared;
    s.data.assign(bytes, 0xFE);  // each expands to 8
    return s;
  };
  struct Case {
    const char* what;
    WavSpec desc;
    int mode;
    uint32_t dataSize;
  };
  // The loader takes the smaller of the declared and the held bytes, then only whole frames. For
  // the 44 100 Hz mean, 4003 bytes hold 1000 stereo frames, which make 500 pairs and so 500 means
  // of 2 bytes. For µ-law stereo, 301 codes make 150 frames: 600 bytes in mode 1 and 300 as a
  // mean. A declared 0 is taken at its word, whatever follows.
  const Case cases[] = {
      {"mono, unchanged, streaming size", pcm(1, 22050, 0xFFFFFFFF, 101), 1, 100},
      {"stereo, unchanged", pcm(2, 22050, 0x7FFFF000, 1003), 1, 1000},
      {"stereo 44 100 Hz, mean", pcm(2, 44100, 0xFFFFFFFF, 4003), 3, 1000},
      {"stereo, left", pcm(2, 11025, 0x7FFFF000, 4003), 2, 2000},
      {"nothing held", pcm(1, 22050, 0xFFFFFFFF, 0), 1, 0},
      {"declared 0 with bytes after it", pcm(1, 44100, 0, 10), 1, 0},
      {"mu-law mono", mu(1, 0xFFFFFFFF, 301), 1, 602},
      {"mu-law stereo", mu(2, 0xFFFFFFFF, 301), 1, 600},
      {"mu-law stereo, mean", mu(2, 0x7FFFF000, 301), 3, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(c.desc), image, c.mode), static_cast<int32_t>(44 + c.dataSize));
    EXPECT_EQ(image.dataSize(), c.dataSize);
    // When the data is cut short riffSize is computed afresh, even for a clip that is otherwise
    // copied unchanged; a complete unchanged file keeps the one it had.
    EXPECT_EQ(image.header().riffSize, c.dataSize + 36);
    EXPECT_EQ(image.blockSize(), 44u + c.dataSize);
  }
}

TEST(LoadClip, UnchangedFileCutShortHasItsPcmBytes) {
  WavSpec desc;
  desc.dataSize = 0xFFFFFFFF;
  desc.data = s16({1, 2, 3});
  desc.data.push_back(9);  // half a frame
  WavImage image;
  // Seven bytes hold three whole 16-bit samples, so the odd byte 9 is left out of both the samples
  // and the size.
  ASSERT_EQ(loadBytes(buildWav(desc), image, 1), 44 + 6);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(image.header().byteRate, 44100u);
}

// A source that claims more bytes than a load result can count, all zero
// after a PCM header: the loader refuses it without allocating.
class HugeSource final : public ByteSource {
 public:
  explicit HugeSource(std::vector<uint8_t> head) : head_(std::move(head)) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override {
    // Every read succeeds in full, with the header bytes first and zeros after them, so no short
    // read can end the load before its size check.
    for (std::size_t i = 0; i < n; ++i) dst[i] = offset + i < head_.size() ? head_[offset + i] : 0;
    return n;
  }
  // 3 GiB is 3221225472 bytes, above 2147483647, the largest value an int32_t result can hold.
  uint64_t size() const override { return uint64_t{3} << 30; }

 private:
  std::vector<uint8_t> head_;
};

TEST(LoadClip, ImageTooLargeForTheResultIsNoMemory) {
  WavSpec desc;
  // The declared size must also be huge: the loader takes the smaller of this and what the source
  // holds, and a small one would let the load succeed.
  desc.dataSize = 0xFFFFFF00;
  HugeSource source(buildWav(desc));
  WavImage image = callerImage();
  EXPECT_EQ(loadClipFrom(source, image, 1), kWavNoMemory);
  // Unlike the header refusals, kWavNoMemory leaves the caller's image empty, so the earlier clip
  // is gone.
  EXPECT_TRUE(image.empty());
}

// --- A-law and µ-law -----------------------------------------------------------

WavSpec g711Spec(uint16_t tag, uint16_t channels, std::vector<uint8_t> data) {
  WavSpec s;
  s.formatTag = tag;
  s.channels = channels;
  s.bitsPerSample = 8;
  s.sampleRate = 8000;
  // A-law and µ-law files are accepted only with "data" after an 18-byte format chunk, so the size
  // and the extra bytes have to be set together.
  s.fmtSize = 18;
  s.fmtExtra = g711Extra();
  s.data = std::move(data);
  return s;
}

TEST(LoadClipG711, StereoMuLawInEachMode) {
  // The codes expand to 0x80 = 32124, 0x00 = -32124, 0xFE = 8 and 0xFF = 0. Means are taken after
  // the expansion, not on the codes: the first frame gives (32124 + 8) / 2 = 16066 and the second
  // (-32124 + 0) / 2 = -16062.
  const std::vector<uint8_t> data = {0x80, 0xFE, 0x00, 0xFF, 0xFE, 0xFE, 0x80, 0x00};
  const auto bytes = buildWav(g711Spec(kFormatMuLaw, 2, data));
  struct Case {
    int mode;
    uint16_t channels;
    std::vector<int16_t> samples;
  };
  const Case cases[] = {
      {1, 2, {32124, 8, -32124, 0, 8, 8, 32124, -32124}},
      {2, 1, {32124, -32124, 8, 32124}},
      {3, 1, {16066, -16062, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WavImage image;
    const uint32_t dataSize = static_cast<uint32_t>(c.samples.size() * 2);
    ASSERT_EQ(loadBytes(bytes, image, c.mode), static_cast<int32_t>(44 + dataSize));
    const WavHeader h = image.header();
    EXPECT_EQ(h.formatTag, 1);
    EXPECT_EQ(h.bitsPerSample, 16);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.blockAlign, 2 * c.channels);
    EXPECT_EQ(h.sampleRate, 8000u);
    EXPECT_EQ(h.byteRate, 8000u * 2 * c.channels);
    EXPECT_EQ(h.dataSize, dataSize);
    EXPECT_EQ(h.riffSize, dataSize + 36);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(samples16(image), c.samples);
  }
}

TEST(LoadClipG711, ALawMonoWithFactAndLongData) {
  // More than one 1 000-byte piece, behind a "fact" chunk (data at 50).
  std::vector<uint8_t> data;
  const uint8_t codes[] = {0xD5, 0x55, 0xAA, 0x2A};
  for (int i = 0; i < 2501; ++i) data.push_back(codes[i % 4]);
  WavSpec desc = g711Spec(kFormatALaw, 1, data);
  desc.chunkBeforeData = "fact";
  // The chunk after the sound must not be decoded: the result stays at 2 bytes for each of the
  // 2501 codes.
  desc.trailer = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4};
  for (int mode : {1, 2, 3}) {
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(desc), image, mode), 44 + 2 * 2501);
    const auto s = samples16(image);
    const int16_t expanded[] = {8, -8, 32256, -32256};
    for (int i = 0; i < 2501; ++i) ASSERT_EQ(s[i], expanded[i % 4]) << i;
  }
}

TEST(LoadClipG711, OddStereoDataMixesWholePairs) {
  WavImage image;
  // Three codes hold one whole stereo pair; the third has no right-hand partner and is dropped,
  // which leaves one left sample.
  ASSERT_EQ(loadBytes(buildWav(g711Spec(kFormatMuLaw, 2, {0x80, 0x80, 0xFE})), image, 2), 44 + 2);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{32124}));
}

TEST(LoadClipG711, DataNotInItsPlace) {
  WavSpec other = g711Spec(kFormatMuLaw, 1, {1, 2});
  other.chunkBeforeData = "LIST";
  WavSpec shortFormat = g711Spec(kFormatMuLaw, 1, {1, 2});
  shortFormat.fmtSize = 16;
  shortFormat.fmtExtra.clear();  // "data" at 36, not where A-law and µ-law have it
  for (const WavSpec& desc : {other, shortFormat}) {
    WavImage image = callerImage();
    const uint8_t* before = image.data();
    EXPECT_EQ(loadBytes(buildWav(desc), image, 1), kWavNotFound);
    EXPECT_EQ(image.data(), before);
  }
}

// --- IMA ADPCM -----------------------------------------------------------------

// A block of `bytes` bytes whose channels start at the given samples with
// step index 0 and carry only zero codes: at that step a zero code leaves the
// predictor where it is, so every sample of a channel repeats its first one.
std::vector<uint8_t> flatBlock(std::size_t bytes, std::vector<int16_t> starts) {
  // The 4-byte header of each channel starts with its first sample; the zeros after it are step
  // index 0. The first step is 7, so a zero code adds 7 / 8 = 0 in whole numbers, and its index
  // change of -1 stops at 0. The loop condition keeps a header from being written past the end of
  // a very small block.
  std::vector<uint8_t> b(bytes, 0);
  for (std::size_t ch = 0; ch < starts.size() && 4 * ch + 4 <= bytes; ++ch) putI16(b.data() + 4 * ch, starts[ch]);
  return b;
}

WavSpec imaSpec(uint16_t channels, uint16_t samplesPerBlock, std::vector<uint8_t> data) {
  WavSpec s;
  s.formatTag = kFormatImaAdpcm;
  s.channels = channels;
  s.bitsPerSample = 4;
  s.fmtSize = 20;
  s.fmtExtra = loader_test::imaExtra(samplesPerBlock);
  // The loader works out the block size from the samples per block, as channels * ((s + 7) / 2):
  // 505 mono samples give 256 bytes, and 249 stereo frames give 2 * 128 = 256. Data passed to this
  // helper must be cut into blocks of that size.
  s.blockAlign = 0;  // not read
  s.data = std::move(data);
  return s;
}

// Mono, 505 samples per block, three 256-byte blocks and a short one of 36.
WavSpec ima804() {
  std::vector<uint8_t> data;
  for (int16_t v : {100, -200, 300}) {
    const auto b = flatBlock(256, {v});
    data.insert(data.end(), b.begin(), b.end());
  }
  const auto last = flatBlock(36, {-400});
  data.insert(data.end(), last.begin(), last.end());
  return imaSpec(1, 505, data);
}

std::vector<int16_t> repeated(std::initializer_list<std::pair<int16_t, std::size_t>> runs) {
  std::vector<int16_t> out;
  for (const auto& [v, n] : runs) out.insert(out.end(), n, v);
  return out;
}

TEST(LoadClipIma, MonoBlocksAndAShortOne) {
  WavSpec followed = ima804();
  // The bytes 0x77 are large codes, so reading past the data chunk would add samples that are
  // plainly not flat.
  followed.trailer = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 0x77, 0x77, 0x77, 0x77};
  WavSpec cut = ima804();
  cut.dataSize = 0xFFFFFFFF;
  WavSpec withFact = ima804();
  withFact.chunkBeforeData = "fact";
  for (const WavSpec& desc : {ima804(), followed, cut, withFact}) {
    for (int mode : {1, 2, 3}) {
      WavImage image;
      // The result and blockSize count room for whole blocks, while dataSize counts the samples
      // decoded. Four blocks of 505 samples take 4 * 505 * 2 = 4040 bytes, plus 44 gives 4084. The
      // short block of 36 bytes yields only 8 * (36 / 4) - 7 = 65 samples, so dataSize is (3 * 505
      // + 65) * 2 = 3160.
      ASSERT_EQ(loadBytes(buildWav(desc), image, mode), 4084);
      ASSERT_EQ(image.blockSize(), 4084u);
      const WavHeader h = image.header();
      EXPECT_EQ(h.formatTag, 1);
      EXPECT_EQ(h.bitsPerSample, 16);
      EXPECT_EQ(h.channels, 1);
      EXPECT_EQ(h.blockAlign, 2);
      EXPECT_EQ(h.byteRate, 44100u);
      EXPECT_EQ(h.sampleRate, 22050u);
      EXPECT_EQ(h.fmtSize, 16u);
      EXPECT_EQ(h.dataSize, 3160u);
      EXPECT_EQ(h.riffSize, 3196u);
      EXPECT_EQ(samples16(image), repeated({{100, 505}, {-200, 505}, {300, 505}, {-400, 65}}));
    }
  }
}

TEST(LoadClipIma, StereoInEachMode) {
  // 249 frames per 256-byte block; two blocks and a short one of 20 bytes
  // (9 frames).
  std::vector<uint8_t> data;
  for (const auto& b : {flatBlock(256, {-3, 0}), flatBlock(256, {1000, -2000}), flatBlock(20, {7, 8})})
    data.insert(data.end(), b.begin(), b.end());
  const auto bytes = buildWav(imaSpec(2, 249, data));
  struct Case {
    int mode;
    uint16_t channels;
    int32_t result;
    std::vector<int16_t> samples;
  };
  std::vector<int16_t> interleaved;
  for (const auto& [l, r, n] : {std::tuple{-3, 0, 249}, {1000, -2000, 249}, {7, 8, 9}})
    for (int i = 0; i < n; ++i) {
      interleaved.push_back(static_cast<int16_t>(l));
      interleaved.push_back(static_cast<int16_t>(r));
    }
  // Each result again has room for three full blocks of 249 frames, though the last one gives 8 *
  // (20 / 8) - 7 = 9. The means truncate toward zero as for PCM: (-3 + 0) / 2 = -1, (1000 - 2000)
  // / 2 = -500 and (7 + 8) / 2 = 7.
  const Case cases[] = {
      {1, 2, 44 + 2 * 2 * 3 * 249, interleaved},
      {2, 1, 44 + 2 * 3 * 249, repeated({{-3, 249}, {1000, 249}, {7, 9}})},
      {3, 1, 44 + 2 * 3 * 249, repeated({{-1, 249}, {-500, 249}, {7, 9}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WavImage image;
    ASSERT_EQ(loadBytes(bytes, image, c.mode), c.result);
    const WavHeader h = image.header();
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.blockAlign, 2 * c.channels);
    EXPECT_EQ(h.byteRate, 22050u * 2 * c.channels);
    EXPECT_EQ(h.dataSize, c.samples.size() * 2);
    EXPECT_EQ(h.riffSize, c.samples.size() * 2 + 36);
    EXPECT_EQ(samples16(image), c.samples);
  }
}

TEST(LoadClipIma, BlocksLargerThanAThousandBytes) {
  struct Case {
    uint16_t channels, samplesPerBlock;
    std::size_t blockBytes;
  };
  // Each count is one more than a multiple of 8, so the codes fill the block exactly and dataSize
  // equals the room reserved. The stereo cases put the negated value on the right, and mode 2 must
  // return the left channel alone, so a mix-up of the channels shows as a wrong sign.
  for (const Case c :
       {Case{1, 1017, 512}, Case{1, 2041, 1024}, Case{2, 1017, 1024}, Case{2, 2041, 2048}, Case{1, 65529, 32768}}) {
    SCOPED_TRACE(c.blockBytes);
    std::vector<uint8_t> data;
    for (int16_t v : {11, -22}) {
      const auto b =
          c.channels == 1 ? flatBlock(c.blockBytes, {v}) : flatBlock(c.blockBytes, {v, static_cast<int16_t>(-v)});
      data.insert(data.end(), b.begin(), b.end());
    }
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(imaSpec(c.channels, c.samplesPerBlock, data)), image, 2),
              static_cast<int32_t>(44 + 2 * 2 * c.samplesPerBlock));
    EXPECT_EQ(samples16(image), repeated({{11, c.samplesPerBlock}, {-22, c.samplesPerBlock}}));
  }
}

TEST(LoadClipIma, OddBlockRules) {
  struct Case {
    const char* what;
    uint16_t samplesPerBlock;
    std::vector<uint8_t> data;
    uint32_t dataSize;
    int32_t result;
  };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // With one sample per block a block is its 4-byte header alone, so two blocks give two samples.
  // A 253-byte block has 249 bytes after its header, which hold 62 groups of 4 bytes: 1 + 62 * 8 =
  // 497 samples. The result still counts the 500 declared for each block, while dataSize counts
  // 497.
  const Case cases[] = {
      // A short block under one header holds no sample but still gets room.
      {"3-byte short block", 505, cat(flatBlock(256, {5}), {1, 2, 3}), 1010, 44 + 2 * 2 * 505},
      {"no data", 505, {}, 0, 44},
      {"one sample per block", 1, cat(flatBlock(4, {5}), flatBlock(4, {5})), 4, 44 + 4},
      // 500 samples per block means 253-byte blocks, which carry 497.
      {"block carries fewer than declared", 500, cat(flatBlock(253, {5}), flatBlock(253, {5})), 2 * 2 * 497,
       44 + 2 * 2 * 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavImage image;
    ASSERT_EQ(loadBytes(buildWav(imaSpec(1, c.samplesPerBlock, c.data)), image, 1), c.result);
    EXPECT_EQ(image.dataSize(), c.dataSize);
    // samples16 reads dataSize bytes in one run, so the samples of successive blocks must lie back
    // to back, even where a block yields fewer than its room.
    for (int16_t v : samples16(image)) ASSERT_EQ(v, 5);
  }
}

TEST(LoadClipIma, Refusals) {
  WavSpec bits16 = imaSpec(1, 505, flatBlock(256, {1}));
  bits16.bitsPerSample = 16;
  WavSpec noSamples = imaSpec(1, 0, flatBlock(256, {1}));
  WavSpec threeChannels = imaSpec(3, 505, flatBlock(256, {1}));
  WavSpec noChannels = imaSpec(0, 505, flatBlock(256, {1}));
  WavSpec otherChunk = imaSpec(1, 505, flatBlock(256, {1}));
  otherChunk.chunkBeforeData = "LIST";
  WavSpec pcmPlace = imaSpec(1, 505, flatBlock(256, {1}));
  pcmPlace.fmtSize = 16;
  pcmPlace.fmtExtra.clear();
  auto headerCut = buildWav(imaSpec(1, 505, {}));
  // With a 20-byte format chunk "data" is at 40 and its size ends at 48, so 47 bytes lack the last
  // byte of the size.
  headerCut.resize(47);
  const std::pair<std::vector<uint8_t>, int32_t> cases[] = {
      {buildWav(bits16), kWavBadBitDepth},
      {buildWav(noSamples), kWavBadBitDepth},
      {buildWav(threeChannels), kWavBadBitDepth},
      {buildWav(noChannels), kWavBadBitDepth},
      {buildWav(otherChunk), kWavNotFound},
      {buildWav(pcmPlace), kWavNotFound},
      {headerCut, kWavNotFound},
  };
  for (const auto& [bytes, result] : cases) {
    WavImage image = callerImage();
    const uint8_t* before = image.data();
    EXPECT_EQ(loadBytes(bytes, image, 1), result);
    EXPECT_EQ(image.data(), before);
  }
}

TEST(LoadClipIma, CutFileWithHugeBlocksTakesOnlyWhatItHolds) {
  // A stereo block of 65535 frames takes 2 * ((65535 + 7) / 2) = 65542 bytes, and the file holds
  // only 40 of them. The declared size would call for thousands of such blocks, so the room must
  // come from the bytes held.
  WavSpec desc = imaSpec(2, 65535, flatBlock(40, {9, -9}));
  desc.dataSize = 0x7FFFF000;
  WavImage image;
  // 40 bytes of a stereo block: 8 * (40 / 8) - 7 = 33 frames, in one block's room.
  ASSERT_EQ(loadBytes(buildWav(desc), image, 1), 44 + 2 * 2 * 65535);
  EXPECT_EQ(image.dataSize(), 33u * 4);
  EXPECT_EQ(image.header().riffSize, 33u * 4 + 36);
}

// --- Files -----------------------------------------------------------------------

class LoadClipFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  void write(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    testing::writeBytes(folder_ + fileName, bytes);
  }
  // A clip of one sample, whose value tells which file was loaded. Its image is 44 + 2 = 46 bytes,
  // the result the tests below expect.
  static std::vector<uint8_t> clip(int16_t value) {
    WavSpec desc;
    desc.data = s16({value});
    return buildWav(desc);
  }

  testing::TempFolder dir_;
  // A reference into dir_, so dir_ must stay declared before it: members are initialised in that
  // order. File names are appended to it directly, with no separator added.
  const std::string& folder_ = dir_.path();
};

TEST_F(LoadClipFiles, FolderAndNameFindTheClipInAnyCaseOfExtension) {
  write("a.wav", clip(1));
  write("b.WAV", clip(2));
  write("c.Wav", clip(3));
  // This pair needs a file system that tells upper from lower case; elsewhere the second write
  // would replace the first and the value 4 would be lost.
  write("d.wav", clip(4));
  write("d.WAV", clip(5));  // the exact ".wav" wins
  // A folder is no clip file, even where it comes first in byte order.
  std::filesystem::create_directory(folder_ + "e.WAV");
  write("e.Wav", clip(6));
  const std::pair<const char*, int16_t> cases[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 6}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    WavImage image;
    ASSERT_EQ(loadClip(folder_, name, image, 1), 46);
    EXPECT_EQ(samples16(image), std::vector<int16_t>{value});
  }
}

TEST_F(LoadClipFiles, EqualsFolderTakesTheNameAsThePath) {
  write("take.one", clip(7));
  WavImage image;
  ASSERT_EQ(loadClip("=", folder_ + "take.one", image, 1), 46);
  EXPECT_EQ(samples16(image), std::vector<int16_t>{7});
  // No extension is added.
  write("plain.wav", clip(8));
  WavImage other = callerImage();
  EXPECT_EQ(loadClip("=", folder_ + "plain", other, 1), kWavNotFound);
}

TEST_F(LoadClipFiles, MissingFileOrFolderLeavesTheImage) {
  // The folder carries the very name that a lookup of "sub" would find, so the loader has to check
  // what kind of entry it is, not only that it exists.
  std::filesystem::create_directory(folder_ + "sub.wav");
  for (const char* name : {"absent", "sub"}) {
    SCOPED_TRACE(name);
    WavImage image = callerImage();
    const uint8_t* before = image.data();
    EXPECT_EQ(loadClip(folder_, name, image, 1), kWavNotFound);
    EXPECT_EQ(image.data(), before);
    EXPECT_EQ(image.dataSize(), 4u);
  }
}

TEST_F(LoadClipFiles, NamedPipeIsNoClipAndIsNotWaitedFor) {
  // A named pipe listed as a clip: opening it for reading the usual way
  // waits for a writer that never comes, and the window would hang.
  const std::string pipe = folder_ + "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The calls run on another thread so that the test can give up on them after a time limit. All
  // three ways of loading and the duration probe are covered, since each has to avoid the blocking
  // open.
  auto results = std::async(std::launch::async, [&] {
    WavImage byName = callerImage(), byPath = callerImage(), forMix = callerImage();
    int32_t duration = -1;
    const int32_t probed = probeClipDuration(folder_, "pipe", duration);
    return std::vector<int32_t>{loadClip(folder_, "pipe", byName, 1), loadClip("=", pipe, byPath, 1),
                                loadClipForMix(folder_, "pipe", forMix, 1), probed, duration};
  });
  if (results.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the waiting opens go on, so that the test ends with its failure.
    while (results.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      // Opening the write end lets a blocked reader go on, and closing it at once gives that
      // reader an end of file. With no reader waiting the open fails and the loop tries again, as
      // several calls may block one after another. Without this the future's destructor would wait
      // for the thread for ever and the failure would never be reported.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    FAIL() << "opening a named pipe waited for a writer";
  }
  // The probe reports failure as 0, not as kWavNotFound, and also sets the duration to 0, which
  // started at -1.
  EXPECT_EQ(results.get(), (std::vector<int32_t>{kWavNotFound, kWavNotFound, kWavNotFound, 0, 0}));
}

TEST_F(LoadClipFiles, StreamingWriterSizeOnDisk) {
  WavSpec desc;
  desc.channels = 2;
  desc.sampleRate = 44100;
  desc.dataSize = 0xFFFFFFFF;
  desc.riffSize = 0xFFFFFFFF;
  std::vector<int16_t> s;
  for (int i = 0; i < 2501; ++i) {
    s.push_back(static_cast<int16_t>(i));
    s.push_back(static_cast<int16_t>(i + 2));
  }
  desc.data = s16(s);
  write("spoken.wav", buildWav(desc));
  WavImage image;
  // 2501 frames make 1250 pairs, and the frame kept from pair k is 2k, with channels 2k and 2k +
  // 2. Their mean is 2k + 1, so a frame taken from the wrong place gives a different number.
  ASSERT_EQ(loadClip(folder_, "spoken", image, 3), 44 + 1250 * 2);
  const auto out = samples16(image);
  ASSERT_EQ(out.size(), 1250u);
  for (int k = 0; k < 1250; ++k) ASSERT_EQ(out[k], 2 * k + 1);
}

}  // namespace
}  // namespace kestrova
