// Compressed clips read as they are decoded: the bytes are the one pass's
// (or the mix image's), wherever and in whatever order they are read, and
// the decoding never runs further than its window ahead of the readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav_image.h"
#include "cache_folder_test.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;

// The decoded cache off: every clip is decoded as it is read.
class DecodedStreamTest : public interop::CacheFolderTest {
 protected:
  void SetUp() override {
    interop::CacheFolderTest::SetUp();
    setenv("KESTROVA_CACHE_MAX", "0", 1);
  }
  // A clip of `seconds` of stereo noise made by ffmpeg with `codec`; empty
  // without ffmpeg.
  std::string made(const std::string& name, const std::string& codec, int rate, int seconds) {
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) return std::string();
    const std::string path = clips() + name;
    const auto r =
        runCommand(shellQuote(ffmpeg) + " -nostdin -v error -y -f lavfi -i anoisesrc=d=" + std::to_string(seconds) +
                   ":r=" + std::to_string(rate) + ":a=0.3 -ac 2 " + codec + " " + shellQuote(path) + " 2>&1");
    return r.exitCode == 0 ? path : std::string();
  }
};

std::vector<uint8_t> oneFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readFileBytes(path);
  MemoryByteSource source(bytes.data(), bytes.size());
  std::vector<uint8_t> wav;
  EXPECT_TRUE(decodeCompressedToWav(source, wav).ok()) << path;
  return wav;
}

// Read in uneven forward pieces by three readers side by side, then again
// from the start (behind the window: decoded again), the stream gives the
// one pass's WAV byte for byte, with a window far smaller than the clip.
TEST_F(DecodedStreamTest, GivesTheOnePassBytesWhereverItIsRead) {
  const std::string flac = made("long.flac", "-c:a flac", 44100, 30);
  if (flac.empty()) GTEST_SKIP() << "ffmpeg is needed to make the clips";
  const std::string mp3 = made("long.mp3", "-c:a libmp3lame -b:a 96k", 44100, 20);
  ASSERT_FALSE(mp3.empty());
  const std::string noXing = clips() + "noxing.mp3";
  copy("mp3_noxing_stereo_24000.mp3", "noxing.mp3");
  for (const std::string& path : {flac, mp3, noXing, interop::compressedFixture("opus_stereo_44100.opus")}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> expected = oneFile(path);
    AudioResult opened;
    std::shared_ptr<SharedClipSource> stream = openCompressedStream(path, opened);
    ASSERT_TRUE(stream) << opened.describe();
    ASSERT_EQ(stream->size(), expected.size());
    stream->setWindow(std::size_t{1} << 18);
    std::vector<uint8_t> got(expected.size(), 0xAA);
    // Reader k reads pieces k, k + 3, k + 6 … of uneven sizes.
    std::vector<std::pair<uint64_t, std::size_t>> pieces;
    std::mt19937 random(5);
    for (uint64_t at = 0; at < expected.size();) {
      const std::size_t n = std::min<uint64_t>(1 + random() % 40000, expected.size() - at);
      pieces.emplace_back(at, n);
      at += n;
    }
    std::vector<std::thread> readers;
    for (std::size_t k = 0; k < 3; ++k)
      readers.emplace_back([&, k] {
        for (std::size_t p = k; p < pieces.size(); p += 3)
          stream->readAt(pieces[p].first, got.data() + pieces[p].first, pieces[p].second);
      });
    for (std::thread& t : readers) t.join();
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(stream->failure().ok());
    std::vector<uint8_t> again(50000);
    ASSERT_EQ(stream->readAt(100, again.data(), again.size()), again.size());
    EXPECT_EQ(0, std::memcmp(again.data(), expected.data() + 100, again.size()));
  }
}

// The mix's image of a clip at a rate the mix resamples, streamed (from
// the clip decoded as it is read, or from its cache entry before the image
// is kept), is the image the loader makes of it whole, header and samples.
TEST_F(DecodedStreamTest, MixImageIsTheLoadersImage) {
  copy("opus_stereo_44100.opus", "opus.opus");  // decoded at 48 000 Hz
  copy("mp3_noxing_stereo_24000.mp3", "noxing.mp3");
  copy("flac_stereo_44100.flac", "flac.flac");  // at a rate the mix takes: its own WAV
  for (const char* cache : {"0", "2G"})
    for (const char* name : {"opus.opus", "noxing.mp3", "flac.flac"}) {
      for (LoadMode mode : {LoadMode::Average, LoadMode::AsStored}) {
        SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)) + " cache " + cache);
        setenv("KESTROVA_CACHE_MAX", cache, 1);
        ASSERT_TRUE(clearDecodedCache());
        // With the cache on: the clip's entry, and a mix image in another mode only.
        prepareDecodedClips({{clips() + name, LoadMode::Left}});
        WavImage whole;
        AudioResult opened;
        std::shared_ptr<SharedClipSource> stream = openCompressedForMix(clips() + name, mode, 1 << 16, opened);
        ASSERT_TRUE(stream) << opened.describe();
        std::vector<uint8_t> bytes(stream->size());
        ASSERT_EQ(stream->readAt(0, bytes.data(), bytes.size()), bytes.size());
        if (std::string(name) == "flac.flac") {
          EXPECT_TRUE(bytes == oneFile(clips() + name));
          continue;
        }
        ASSERT_TRUE(loadClipForMix("=", clips() + name, whole, mode).ok());
        ASSERT_EQ(bytes.size(), whole.blockSize());
        EXPECT_EQ(0, std::memcmp(bytes.data(), whole.data(), 36));  // the header up to "data"
        EXPECT_EQ(0, std::memcmp(bytes.data() + kWavHeaderSize, whole.samples(), bytes.size() - kWavHeaderSize));
      }
    }
}

// The decoder stops a window ahead of the furthest read: a long clip of
// which the start is read is never decoded whole.
TEST_F(DecodedStreamTest, DecodingStopsAWindowAheadOfTheReaders) {
  const std::string flac = made("long.flac", "-c:a flac", 44100, 60);
  if (flac.empty()) GTEST_SKIP() << "ffmpeg is needed to make the clip";
  AudioResult opened;
  std::shared_ptr<SharedClipSource> stream = openCompressedStream(flac, opened);
  ASSERT_TRUE(stream);
  constexpr std::size_t kWindow = std::size_t{1} << 18;
  stream->setWindow(kWindow);
  std::vector<uint8_t> start(100000);
  ASSERT_EQ(stream->readAt(0, start.data(), start.size()), start.size());
  // Whenever it is looked at: at most the bytes read and the window.
  for (int k = 0; k < 50; ++k) {
    EXPECT_LE(stream->producedBytes(), start.size() + kWindow);
    std::this_thread::yield();
  }
  EXPECT_GT(stream->size(), 10 * (start.size() + kWindow));
}

// A clip cut short is read as far as it goes and then reports it.
TEST_F(DecodedStreamTest, ACutClipReportsWhereItEnds) {
  std::vector<uint8_t> cut = readFileBytes(interop::compressedFixture("flac_stereo_44100.flac"));
  cut.resize(cut.size() * 2 / 3);
  interop::writeFileBytes(clips() + "cut.flac", cut);
  AudioResult opened;
  std::shared_ptr<SharedClipSource> stream = openCompressedStream(clips() + "cut.flac", opened);
  ASSERT_TRUE(stream) << opened.describe();
  std::vector<uint8_t> all(stream->size());
  EXPECT_LT(stream->readAt(0, all.data(), all.size()), all.size());
  EXPECT_EQ(stream->failure().kind, AudioFailure::Truncated);
}

}  // namespace
}  // namespace kestrova
