// Music pieces read in ranges: each range holds the samples of the same
// stretch of the whole load, for every layout read in ranges; the others are
// read whole; the stream of parts follows the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../audio/interop_tools.h"
#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"
#include "assembly/music_parts.h"
#include "audio/compressed/decode_compressed.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;
using test::writePcmFile;

const auto noise = test::noiseBytes;

std::vector<int32_t> samplesOf(const WavImage& clip, uint64_t first, uint64_t n) {
  std::vector<int32_t> v(n);
  fetchSamples(clip, first, n, v.data());
  return v;
}

TEST(MusicRanges, EachRangeHoldsTheWholeLoadsSamples) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Kind {
    uint32_t rate;
    uint16_t bits, channels;
    uint64_t frames;
    uint32_t extraBytes;  // a last partial frame, or bytes declared past the file's end (cut)
    bool cut;
  } kinds[] = {
      {44100, 16, 2, 2 * kMusicRangeSamples + 12345, 0, false},
      {44100, 16, 2, 3 * kMusicRangeSamples + 1, 3, true},  // odd frames, cut in the middle of a frame
      {44100, 8, 1, 1200001, 0, false},
      {22050, 16, 1, 600001, 1, false},  // an odd byte after the last sample
      {22050, 8, 2, 555555, 0, false},
      {11025, 16, 2, 300001, 0, false},
      {11025, 8, 1, 140000, 0, true},
  };
  int k = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(std::to_string(kind.rate) + " Hz " + std::to_string(kind.bits) + " bits " +
                 std::to_string(kind.channels) + " channels");
    const std::string name = "m" + std::to_string(k++);
    const std::size_t bytes = kind.frames * kind.channels * (kind.bits / 8u) + (kind.cut ? 0 : kind.extraBytes);
    const std::vector<uint8_t> data = noise(bytes, 7u + static_cast<uint32_t>(k));
    writePcmFile(dir / (name + ".wav"), kind.rate, kind.bits, kind.channels, data);
    if (kind.cut) {  // the header claims more than the file holds
      std::fstream f(dir / (name + ".wav"), std::ios::in | std::ios::out | std::ios::binary);
      const uint32_t declared = static_cast<uint32_t>(bytes + 1000 + kind.extraBytes);
      f.seekp(40);
      const uint8_t le[4] = {static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
                             static_cast<uint8_t>(declared >> 16), static_cast<uint8_t>(declared >> 24)};
      f.write(reinterpret_cast<const char*>(le), 4);
    }
    WavImage whole;
    ASSERT_TRUE(loadMusicPiece(dir.path() + "/", name, whole).ok());
    const MusicFile file = musicFileOf(dir.path() + "/", name);
    ASSERT_TRUE(file.ranged);
    const uint64_t length = clipSampleCount(whole);
    EXPECT_EQ(file.samples, length);
    for (uint64_t first = 0; first < length; first += kMusicRangeSamples) {
      WavImage range;
      ASSERT_TRUE(loadMusicRange(file, first, kMusicRangeSamples, range).ok());
      const uint64_t n = std::min(kMusicRangeSamples, length - first);
      ASSERT_EQ(clipSampleCount(range), n) << first;
      ASSERT_EQ(samplesOf(range, 0, n), samplesOf(whole, first, n)) << first;
    }
  }
}

// A compressed piece is read in ranges too, from its decoded WAV: as it is
// decoded (the cache off), from its entry (warm), at a rate the mix takes
// (FLAC 44.1 kHz) and at one it resamples (Opus, 48 kHz): the same samples
// as the whole load, range by range and as the stream of parts.
TEST(MusicRanges, CompressedPiecesAreReadInRangesAsTheyDecode) {
  const std::string ffmpeg = interop::findOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is needed to make the clips";
  TempDir dir;
  const std::string folder = dir.path() + "/";
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  struct Made {
    const char* name;
    const char* codec;
  } made[] = {{"flac.flac", "-c:a flac"}, {"opus.opus", "-c:a libopus -b:a 64k"}};
  for (const Made& m : made)
    ASSERT_EQ(interop::runCommand(interop::shellQuote(ffmpeg) +
                                  " -nostdin -v error -y -f lavfi -i anoisesrc=d=30:r=44100:a=0.3 -ac 2 " + m.codec +
                                  " " + interop::shellQuote(dir / m.name) + " 2>&1")
                  .exitCode,
              0);
  for (const char* cache : {"0", "2G"}) {
    setenv("KESTROVA_CACHE_MAX", cache, 1);
    for (const char* name : {"flac", "opus"}) {
      SCOPED_TRACE(std::string(name) + " cache " + cache);
      WavImage whole;  // with the cache on, the entries are made here: then read warm
      ASSERT_TRUE(loadMusicPiece(folder, name, whole).ok());
      const MusicFile file = musicFileOf(folder, name);
      ASSERT_TRUE(file.ranged);
      ASSERT_TRUE(file.decoded);
      const uint64_t length = clipSampleCount(whole);
      ASSERT_EQ(file.samples, length);
      ASSERT_GT(length, 2 * kMusicRangeSamples);
      WavImage range;
      for (uint64_t first = 0; first < length; first += kMusicRangeSamples) {
        ASSERT_TRUE(loadMusicRange(file, first, kMusicRangeSamples, range).ok());
        const uint64_t n = std::min(kMusicRangeSamples, length - first);
        ASSERT_EQ(clipSampleCount(range), n) << first;
        ASSERT_EQ(samplesOf(range, 0, n), samplesOf(whole, first, n)) << first;
      }
    }
    // The stream of parts over both, from a place inside the first: each
    // part the whole loads' samples there, the first piece's decoding let
    // go once its parts are taken.
    std::vector<PlannedPiece> pieces(2);
    pieces[0].name = "flac";
    pieces[1].name = "opus";
    std::vector<WavImage> wholes(2);
    ASSERT_TRUE(loadMusicPiece(folder, "flac", wholes[0]).ok());
    ASSERT_TRUE(loadMusicPiece(folder, "opus", wholes[1]).ok());
    const uint64_t first = clipSampleCount(wholes[0]);
    MusicParts parts(folder, pieces, UINT64_MAX);
    ASSERT_TRUE(parts.seek(kMusicRangeSamples + 17).ok());
    uint64_t at = kMusicRangeSamples;
    for (;;) {
      parts.loadAhead(true);
      MusicPart part;
      ASSERT_TRUE(parts.take(part).ok());
      if (parts.usedUp()) break;
      ASSERT_EQ(part.piece.start, at);
      const std::size_t k = at < first ? 0 : 1;
      const uint64_t inPiece = at - (k == 0 ? 0 : first);
      ASSERT_EQ(samplesOf(part.clip, 0, part.piece.length), samplesOf(wholes[k], inPiece, part.piece.length)) << at;
      at += part.piece.length;
    }
    EXPECT_EQ(at, first + clipSampleCount(wholes[1]));
  }
  unsetenv("KESTROVA_CACHE_MAX");
  unsetenv("XDG_CACHE_HOME");
}

TEST(MusicRanges, OtherCodingsAndRatesAreReadWhole) {
  TempDir dir;
  writePcmFile(dir / "wide.wav", 44100, 24, 2, noise(6 * 1000, 1));
  writePcmFile(dir / "rate.wav", 48000, 16, 2, noise(4 * 1000, 2));
  std::ofstream(dir / "text.wav") << "not a sound";
  for (const char* name : {"wide", "rate", "text", "missing"})
    EXPECT_FALSE(musicFileOf(dir.path() + "/", name).ranged) << name;
}

// The parts of the stream, from the start and from a place inside a piece:
// ranges of the ranged pieces and whole pieces, one after another, with
// their amplifications and places.
TEST(MusicRanges, PartsFollowTheList) {
  TempDir dir;
  writePcmFile(dir / "a.wav", 44100, 16, 2, noise(4 * (kMusicRangeSamples * 3 + 10), 3));  // 1.5 ranges
  writePcmFile(dir / "b.wav", 48000, 16, 1, noise(2 * 48000, 4));                          // read whole
  writePcmFile(dir / "c.wav", 22050, 16, 1, noise(0, 5));                                  // no samples
  writePcmFile(dir / "d.wav", 11025, 8, 1, noise(kMusicRangeSamples, 6));                  // two ranges
  std::vector<PlannedPiece> pieces(4);
  const char* names[] = {"a", "b", "c", "d"};
  for (int k = 0; k < 4; ++k) {
    pieces[k].name = names[k];
    pieces[k].amplification = 50 + k;
  }
  const std::string folder = dir.path() + "/";
  std::vector<uint64_t> lengths;
  for (const char* name : names) {
    WavImage whole;
    ASSERT_TRUE(loadMusicPiece(folder, name, whole).ok());
    lengths.push_back(clipSampleCount(whole));
  }
  EXPECT_EQ(lengths[1], 22050u);  // resampled to the mix rate

  for (uint64_t from :
       {uint64_t{0}, lengths[0] - 5, lengths[0] + 100, lengths[0] + lengths[1] + kMusicRangeSamples + 3}) {
    SCOPED_TRACE(from);
    MusicParts parts(folder, pieces, UINT64_MAX);
    ASSERT_TRUE(parts.seek(from).ok());
    parts.loadAhead(true);
    uint64_t at = 0;
    bool first = true;
    for (;;) {
      MusicPart part;
      ASSERT_TRUE(parts.take(part).ok());
      if (parts.usedUp()) break;
      if (first) {
        EXPECT_LE(part.piece.start, from);
        EXPECT_GT(part.piece.end(), from);
        at = part.piece.start;
        first = false;
      }
      ASSERT_EQ(part.piece.start, at);
      ASSERT_EQ(clipSampleCount(part.clip), part.piece.length);
      // The piece it belongs to, and the samples there.
      std::size_t k = 0;
      uint64_t start = 0;
      while (start + lengths[k] <= at) start += lengths[k++];
      EXPECT_EQ(part.piece.amplification, 50 + static_cast<int>(k));
      EXPECT_EQ(part.whole, k == 1);
      WavImage whole;
      ASSERT_TRUE(loadMusicPiece(folder, names[k], whole).ok());
      EXPECT_EQ(samplesOf(part.clip, 0, part.piece.length), samplesOf(whole, at - start, part.piece.length));
      at += part.piece.length;
      parts.loadAhead(true);
    }
    EXPECT_EQ(at, lengths[0] + lengths[1] + lengths[2] + lengths[3]);
  }
}

}  // namespace
}  // namespace kestrova
