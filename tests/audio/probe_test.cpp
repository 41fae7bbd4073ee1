/*
 * Checks the duration probe for WAV files, both through a folder and name (probeClipDuration) and
 * straight from a byte source (probeClipFrom). Small builders describe a file as a WavSpec,
 * buildWav turns that into bytes, and the tests compare the returned code and the duration.
 * Durations are in tenths of a millisecond, rounded down, so one second is 10000. The cases cover
 * formats, header layouts, cut files, name lookup and how little of the source is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "audio/loader_wav_builder.h"
#include "base/byte_source.h"

namespace kestrova {
namespace {

using general_test::Bytes;
using general_test::chunk;
using loader_test::buildWav;
using loader_test::WavSpec;
using testing::TempFolder;
using testing::writeBytes;

// The size is in bytes, not frames. The samples are all zero because the expected durations rest
// on the header fields and the data length alone.
WavSpec pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize) {
  WavSpec s;
  s.channels = channels;
  s.sampleRate = rate;
  s.bitsPerSample = bits;
  s.data.assign(dataSize, 0);
  return s;
}

// The format chunk grows from 16 to 18 bytes for the extra field, which moves the data id from 36
// to 38. fmtSize and fmtExtra are set together here and in the tests below.
WavSpec g711(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t dataSize) {
  WavSpec s = pcm(channels, rate, 8, dataSize);
  s.formatTag = tag;
  s.fmtSize = 18;
  s.fmtExtra = loader_test::g711Extra();
  return s;
}

WavSpec ima(uint16_t channels, uint32_t rate, uint16_t samplesPerBlock, uint32_t dataSize) {
  WavSpec s = pcm(channels, rate, 4, dataSize);
  s.formatTag = kFormatImaAdpcm;
  s.fmtSize = 20;
  s.fmtExtra = loader_test::imaExtra(samplesPerBlock);
  return s;
}

// Takes the spec by value and returns the changed copy, so a variation can be written inline in a
// case table.
template <typename F>
WavSpec with(WavSpec s, F change) {
  change(s);
  return s;
}

// Whole chunks of 4 bytes, as a chunk walk reads them.
Bytes smallChunks(std::initializer_list<const char*> ids) {
  // Each id adds 12 bytes, an 8-byte chunk header and 4 zero bytes, and so moves the data chunk 12
  // bytes further on.
  Bytes out;
  for (const char* id : ids) general_test::append(out, chunk(id, Bytes(4, 0)));
  return out;
}

struct ProbeCase {
  const char* what;
  WavSpec desc;
  // 1 when the probe gives a duration, which may be 0, and 0 when it refuses the file.
  int32_t result;
  int32_t duration;
};

// Two worked cases. The mono IMA file has 804 bytes: three 256-byte blocks of 505 samples, then 36
// bytes holding a 4-byte header with one sample and 32 bytes with 64 more, so 1580 samples and
// 1580 * 10000 / 22050 = 716. In the overflow case 500000 frames times 10000 is 5000000000, more
// than 32 bits hold, so the product must be formed in a wider type.
TEST(ProbeClipDuration, FilesOfEveryLayout) {
  const ProbeCase cases[] = {
      {"pcm 22050 mono 16", pcm(1, 22050, 16, 44100), 1, 10000},
      {"pcm 44100 stereo 16, 44101 frames", pcm(2, 44100, 16, 176404), 1, 10000},
      {"mu-law 8000 mono", g711(7, 1, 8000, 12345), 1, 15431},
      {"pcm 11025 stereo 8", pcm(2, 11025, 8, 22050), 1, 10000},
      {"ima 22050 mono 505/block, 1580 samples", ima(1, 22050, 505, 804), 1, 716},
      {"a-law stereo", g711(6, 2, 11025, 22050), 1, 10000},
      {"ima stereo 2041/block, two blocks and 89 more", ima(2, 44100, 2041, 2 * 2048 + 100), 1,
       (2 * 2041 + 89) * 10000 / 44100},
      {"ima 506/block: a 256-byte block still carries 505", ima(1, 22050, 506, 512), 1, 1010 * 10000 / 22050},
      {"ima short block below one header", ima(1, 22050, 505, 256 + 3), 1, 505 * 10000 / 22050},
      {"tag 85", with(pcm(1, 22050, 16, 100), [](WavSpec& s) { s.formatTag = 85; }), 0, 0},
      // Another chunk before "data" is outside the fixed layouts: the chunk
      // walk finds the data.
      {"another chunk before data", with(pcm(1, 22050, 16, 100), [](WavSpec& s) { s.chunks = smallChunks({"LIST"}); }),
       1, 22},
      {"pcm, 18-byte fmt and fact: data at 50",
       with(pcm(1, 22050, 16, 4410),
            [](WavSpec& s) {
              // The data id lands at 12 + 8 + 18 + 12 = 50: RIFF header, format chunk header, its
              // body, then the fact chunk.
              s.fmtSize = 18;
              s.fmtExtra = loader_test::g711Extra();
              s.chunkBeforeData = "fact";
            }),
       1, 1000},
      {"mu-law with fact", with(g711(7, 1, 8000, 800), [](WavSpec& s) { s.chunkBeforeData = "fact"; }), 1, 1000},
      {"ima with fact: data at 52", with(ima(1, 22050, 505, 804), [](WavSpec& s) { s.chunkBeforeData = "fact"; }), 1,
       716},
      {"fact then another chunk",
       with(pcm(1, 22050, 16, 100),
            [](WavSpec& s) {
              s.chunks = smallChunks({"fact", "LIST"});
            }),
       1, 22},
      {"a rate above 16 bits counts whole", pcm(1, 65536 + 22050, 16, 44100), 1, 22050 * 10000 / (65536 + 22050)},
      {"96 000 Hz", pcm(1, 96000, 16, 192000), 1, 10000},
      {"no 32-bit overflow in F x 10000", pcm(1, 8000, 8, 500000), 1, 625000},
      // Data that ends before its declared size.
      {"streaming size 0xFFFFFFFF", with(pcm(1, 22050, 16, 44100), [](WavSpec& s) { s.dataSize = 0xFFFFFFFFu; }), 1,
       10000},
      {"streaming size 0x7FFFF000", with(pcm(1, 22050, 16, 22051), [](WavSpec& s) { s.dataSize = 0x7FFFF000u; }), 1,
       5000},
      {"cut ima file counts its whole blocks and short block",
       with(ima(1, 22050, 505, 804), [](WavSpec& s) { s.dataSize = 100000; }), 1, 716},
      {"header without any sample", with(pcm(1, 22050, 16, 0), [](WavSpec& s) { s.dataSize = 44100; }), 1, 0},
      // Fields that would divide by zero.
      {"pcm 4 bits", pcm(1, 22050, 4, 1000), 0, 0},
      {"pcm 0 channels", pcm(0, 22050, 16, 1000), 0, 0},
      {"mu-law 0 channels", g711(7, 0, 8000, 1000), 0, 0},
      {"ima 0 channels", ima(0, 22050, 505, 1000), 0, 0},
      {"rate 65536 counts whole", pcm(1, 65536, 16, 1000), 1, 500 * 10000 / 65536},
      {"rate 0", pcm(1, 0, 16, 1000), 0, 0},
      {"ima 0 samples per block", ima(1, 22050, 0, 1000), 1, 0},
  };
  TempFolder dir;
  // With an empty path the files below would be written to the working directory.
  ASSERT_FALSE(dir.path().empty());
  int n = 0;
  for (const ProbeCase& c : cases) {
    std::string name = "clip" + std::to_string(n++);
    writeBytes(dir.path() + name + ".WAV", buildWav(c.desc));
    // A value no case expects, so the check also shows that a refused file sets the duration to 0
    // rather than leaving it alone.
    int32_t duration = -99;
    EXPECT_EQ(probeClipDuration(dir.path(), name, duration), c.result) << c.what;
    EXPECT_EQ(duration, c.duration) << c.what;
  }
}

TEST(ProbeClipDuration, NamesAndPaths) {
  TempFolder dir;
  writeBytes(dir.path() + "upper.WAV", buildWav(pcm(1, 22050, 16, 44100)));
  writeBytes(dir.path() + "lower.wav", buildWav(pcm(1, 22050, 16, 22050)));
  // The extension is found in upper, lower and mixed case. Each file has its own length, so the
  // duration tells which one was opened.
  writeBytes(dir.path() + "mixed.Wav", buildWav(pcm(1, 22050, 16, 4410)));
  int32_t d = -1;
  EXPECT_EQ(probeClipDuration(dir.path(), "upper", d), 1);
  EXPECT_EQ(d, 10000);
  EXPECT_EQ(probeClipDuration(dir.path(), "lower", d), 1);
  EXPECT_EQ(d, 5000);
  EXPECT_EQ(probeClipDuration(dir.path(), "mixed", d), 1);
  EXPECT_EQ(d, 1000);

  d = -1;
  // An empty name succeeds with duration 0, even when the folder does not exist, while a name with
  // no file gives 0.
  EXPECT_EQ(probeClipDuration(dir.path(), "", d), 1);
  EXPECT_EQ(d, 0);
  d = -1;
  EXPECT_EQ(probeClipDuration("/no/such/folder/", "", d), 1);
  EXPECT_EQ(d, 0);
  d = -1;
  EXPECT_EQ(probeClipDuration(dir.path(), "missing", d), 0);
  EXPECT_EQ(d, 0);
  // The "=" folder is a plain prefix here, not a whole-path marker.
  d = -1;
  EXPECT_EQ(probeClipDuration("=", dir.path() + "upper.WAV", d), 0);
  EXPECT_EQ(d, 0);
  // A folder is not a clip.
  std::filesystem::create_directory(dir.path() + "sub.wav");
  EXPECT_EQ(probeClipDuration(dir.path(), "sub", d), 0);
}

// A source that records how far it was read.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const std::vector<uint8_t>& bytes) : inner_(bytes.data(), bytes.size()) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override {
    // Counts the bytes requested, not those delivered, so reads past the end and repeated reads
    // count in full.
    bytesAsked += n;
    furthest = std::max<uint64_t>(furthest, offset + n);
    return inner_.readAt(offset, dst, n);
  }
  uint64_t size() const override { return inner_.size(); }
  uint64_t bytesAsked = 0;
  uint64_t furthest = 0;

 private:
  MemoryByteSource inner_;
};

TEST(ProbeClipFrom, ReadsTheHeaderOnly) {
  // Data id as far on as the 64 bytes allow (at 60: its size lies past them).
  WavSpec far = with(pcm(1, 22050, 16, 44100), [](WavSpec& s) {
    // 12 extra bytes on the 16-byte format chunk: 12 + 8 + 28 + 12 puts the data id at 60 and its
    // size at 64.
    s.fmtSize = 28;
    s.fmtExtra.assign(12, 0);
    s.chunkBeforeData = "fact";
  });
  for (const WavSpec& desc : {pcm(2, 44100, 16, 176404), far}) {
    std::vector<uint8_t> bytes = buildWav(desc);
    CountingSource src(bytes);
    int32_t d = 0;
    EXPECT_EQ(probeClipFrom(src, d), 1);
    EXPECT_EQ(d, 10000);
    // Both limits are needed: the total catches repeated reads near the start, the furthest offset
    // a single small read deep in the samples.
    EXPECT_LE(src.bytesAsked, 72u);
    EXPECT_LE(src.furthest, 72u);
  }
}

TEST(ProbeClipFrom, DataIdPastTheFirst64BytesIsFoundByTheChunkWalk) {
  // 30-byte format chunk and fact: "data" at 62, past the 64 bytes the
  // fixed layouts look at; the chunk walk still finds it.
  std::vector<uint8_t> bytes = buildWav(with(pcm(1, 22050, 16, 100), [](WavSpec& s) {
    s.fmtSize = 30;
    s.fmtExtra.assign(14, 0);
    s.chunks = smallChunks({"fact"});
  }));
  MemoryByteSource src(bytes.data(), bytes.size());
  int32_t d = -1;
  EXPECT_EQ(probeClipFrom(src, d), 1);
  EXPECT_EQ(d, 22);
}

TEST(ProbeClipFrom, FilesCutInsideTheirHeader) {
  const std::vector<uint8_t> full = buildWav(pcm(1, 22050, 16, 44100));
  struct Cut {
    std::size_t keep;
    int32_t result;
  };
  // The data id spans bytes 36..39 and its size 40..43.
  const Cut cuts[] = {{0, -1}, {10, -1}, {17, -1}, {30, -1}, {39, -1}, {40, 1}, {42, 1}, {44, 1}};
  for (const Cut& c : cuts) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(c.keep));
    MemoryByteSource src(bytes.data(), bytes.size());
    int32_t d = -1;
    EXPECT_EQ(probeClipFrom(src, d), c.result) << c.keep << " bytes";
    EXPECT_EQ(d, 0) << c.keep << " bytes";
  }
  // A tiny format chunk size puts "data" over the format fields themselves:
  // the fields the file lacks are never invented.
  std::vector<uint8_t> odd(28, 0);
  // The format body starts at 20, so a size of 4 puts the next chunk at 24, where the sample rate
  // would lie. The file ends at 28, before the bit depth at 34.
  putU32(&odd[16], 4);
  std::copy_n("data", 4, odd.begin() + 24);
  putU16(&odd[20], 1);
  putU16(&odd[22], 1);
  MemoryByteSource src(odd.data(), odd.size());
  int32_t d = -1;
  EXPECT_EQ(probeClipFrom(src, d), 0);
  EXPECT_EQ(d, 0);
}

}  // namespace
}  // namespace kestrova
