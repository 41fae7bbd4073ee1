// MP3 and Opus coded in segments side by side: the same bytes whatever the
// number of threads; ffmpeg decodes the file without a complaint to exactly the
// samples given (the info frame's delay and padding); and it sounds as a
// one-pass encode of the same sound: as close to the source, its coding
// error at the segments' joins about the one-pass file's there, and no step
// at a join larger than the sound's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "base/worker_pool.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::CommandResult;
using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;

// Music (chords with a slow vibrato), speech-like noise bursts, pauses of
// silence and a click now and then: what a soundtrack holds.
std::vector<float> makeSoundFrames(uint32_t rate, unsigned channels, std::size_t n) {
  std::vector<float> v(n * channels);
  uint32_t seed = 7;
  double lowpass = 0.0;
  for (std::size_t f = 0; f < n; ++f) {
    const double t = static_cast<double>(f) / rate;
    seed = seed * 1664525u + 1013904223u;
    const double white = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    lowpass += 0.2 * (white - lowpass);
    const double syllable = std::pow(std::sin(3.14159265 * 3.7 * t), 2);
    const bool pause = std::fmod(t, 13.0) > 11.5;
    const double speech = pause ? 0.0 : 0.5 * syllable * lowpass * (1.0 + std::sin(2 * 3.14159265 * 170 * t));
    for (unsigned c = 0; c < channels; ++c) {
      const double vib = 1.0 + 0.003 * std::sin(2 * 3.14159265 * 5 * t);
      const double music = 0.12 * std::sin(2 * 3.14159265 * 220 * (c + 1) * vib * t) +
                           0.06 * std::sin(2 * 3.14159265 * 331 * vib * t) +
                           0.03 * std::sin(2 * 3.14159265 * 2637 * t + c);
      const double click = (f % 50000 == 17) ? 0.6 : 0.0;
      v[f * channels + c] = static_cast<float>(music + speech + click);
    }
  }
  return v;
}

std::vector<float> makeSound(uint32_t rate, unsigned channels, double seconds) {
  return makeSoundFrames(rate, channels, static_cast<std::size_t>(seconds * rate));
}

bool encodeWith(std::unique_ptr<SoundEncoder> e, const std::vector<float>& sound, unsigned channels) {
  if (!e) return false;
  const std::size_t n = sound.size() / channels;
  for (std::size_t at = 0; at < n;) {
    const std::size_t m = std::min<std::size_t>(4096 + at % 3000, n - at);
    if (!e->write(sound.data() + at * channels, m)) return false;
    at += m;
  }
  return e->finish();
}

std::vector<int16_t> decodeWithFfmpeg(const std::string& path, bool& clean) {
  const std::string pcm = path + ".pcm";
  const CommandResult r =
      runCommand("ffmpeg -v error -i " + shellQuote(path) + " -f s16le -y " + shellQuote(pcm) + " 2>&1");
  clean = r.exitCode == 0 && r.out.empty();
  const std::vector<uint8_t> b = readFileBytes(pcm);
  std::vector<int16_t> s(b.size() / 2);
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<int16_t>(b[2 * k] | b[2 * k + 1] << 8);
  return s;
}

double snrDb(const std::vector<float>& source, const std::vector<int16_t>& decoded) {
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t k = 0; k < std::min(source.size(), decoded.size()); ++k) {
    const double s = std::clamp(static_cast<double>(source[k]), -1.0, 32767.0 / 32768.0);
    const double d = decoded[k] / 32768.0 - s;
    signal += s * s;
    noise += d * d;
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

struct Case {
  const char* what;
  EncodeFormat format;
  uint32_t rate;
  unsigned channels;
  bool vbr;
  unsigned kbps;
  std::size_t segmentFrames;  // the grid
  std::size_t windowFrames;   // where a join may be, from the grid's boundary
};

// Codes `c` in segments with 0, 2 and 7 workers and once in one pass, and
// holds the segmented file to the one-pass one.
void checkSegmented(const Case& c, const TempDir& dir) {
  SCOPED_TRACE(c.what);
  const double seconds = 5.3 * static_cast<double>(c.segmentFrames) / c.rate;  // five joins and a part
  const std::vector<float> sound = makeSound(c.rate, c.channels, seconds);
  const std::size_t n = sound.size() / c.channels;
  EncodeRequest request;
  request.format = c.format;
  request.rate = c.rate;
  request.channels = c.channels;
  request.mp3Vbr = c.vbr;
  request.bitrateKbps = c.kbps;
  request.title = "bande";
  request.chapters = {{0, 1000, "début"}};
  const std::string ext = c.format == EncodeFormat::Mp3 ? ".mp3" : ".opus";
  const auto segmented = [&](const std::string& path, WorkerPool& pool) {
    return c.format == EncodeFormat::Mp3 ? openSegmentedMp3Encoder(path, request, pool)
                                         : openSegmentedOpusEncoder(path, request, pool);
  };

  std::vector<uint8_t> first;
  for (std::size_t workers : {0, 2, 7}) {
    WorkerPool pool(workers);
    const std::string path = dir.file("seg" + std::to_string(workers) + ext);
    ASSERT_TRUE(encodeWith(segmented(path, pool), sound, c.channels));
    if (first.empty())
      first = readFileBytes(path);
    else
      EXPECT_TRUE(readFileBytes(path) == first) << workers << " workers";
  }
  const std::string onePass = dir.file("one" + ext);
  ASSERT_TRUE(
      encodeWith(c.format == EncodeFormat::Mp3 ? openMp3Encoder(onePass, request) : openOpusEncoder(onePass, request),
                 sound, c.channels));

  bool clean = false;
  const std::vector<int16_t> seg = decodeWithFfmpeg(dir.file("seg0" + ext), clean);
  EXPECT_TRUE(clean) << "ffmpeg complained";
  ASSERT_EQ(seg.size(), sound.size()) << "not the exact sample count";
  const std::vector<int16_t> one = decodeWithFfmpeg(onePass, clean);
  ASSERT_EQ(one.size(), sound.size());

  // As close to the source as the one-pass file.
  const double snrSeg = snrDb(sound, seg);
  const double snrOne = snrDb(sound, one);
  EXPECT_GT(snrSeg, snrOne - 0.5) << snrSeg << " dB against " << snrOne;

  // Around each join (the grid's boundary and the window after it) the
  // coding error is no larger than the one-pass file's at the same place,
  // and the largest step of the sound there no larger than in its
  // neighbourhood; the difference from the one-pass file is reported.
  const std::size_t segment = c.segmentFrames;
  const std::size_t window = c.windowFrames;
  const std::size_t before = 1152;
  const auto rms = [&](const std::vector<int16_t>& a, const std::vector<int16_t>* b, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t k = from * c.channels; k < to * c.channels; ++k) {
      const double ref = b ? (*b)[k] / 32768.0 : std::clamp(static_cast<double>(sound[k]), -1.0, 32767.0 / 32768.0);
      const double d = a[k] / 32768.0 - ref;
      e += d * d;
    }
    return std::sqrt(e / std::max<double>(1.0, static_cast<double>((to - from) * c.channels)));
  };
  const auto step = [&](std::size_t from, std::size_t to) {
    int largest = 0;
    for (std::size_t k = (from + 1) * c.channels; k < to * c.channels; ++k)
      largest = std::max(largest, std::abs(seg[k] - seg[k - c.channels]));
    return largest;
  };
  int joins = 0;
  double worst = 0.0;
  double fromOnePassAtJoins = 0.0;
  double fromOnePassElsewhere = 0.0;
  for (std::size_t b = segment; b + segment / 2 < n; b += segment, ++joins) {
    const double errSeg = rms(seg, nullptr, b - before, b + window);
    const double errOne = rms(one, nullptr, b - before, b + window);
    // (1.25 measured at the worst join of Opus at 32 kbit/s, its SILK
    // layer's prediction starting over; 1.01 for MP3, 1.06 for Opus at 96.)
    EXPECT_LE(errSeg, 1.35 * errOne + 1e-5) << "the join near " << b;
    worst = std::max(worst, errSeg / errOne);
    fromOnePassAtJoins = std::max(fromOnePassAtJoins, rms(seg, &one, b - before, b + window));
    fromOnePassElsewhere = std::max(fromOnePassElsewhere, rms(seg, &one, b + window, b + segment - window));
    EXPECT_LE(step(b - before, b + window), step(b - segment / 4, b + segment / 4) + 1)
        << "a step at the join near " << b;
  }
  ASSERT_GT(joins, 3);
  std::printf(
      "%s: SNR %.2f dB (one pass %.2f dB); coding error at the joins at most %.3f of the one-pass "
      "file's; RMS difference from it at most %.5f at the joins, %.5f elsewhere\n",
      c.what, snrSeg, snrOne, worst, fromOnePassAtJoins, fromOnePassElsewhere);
}

TEST(SegmentedCoders, SameBytesOnAnyThreadsDecodedExactlyAndAsCleanAsOnePass) {
  if (findOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Case cases[] = {
      {"MP3 44.1 kHz stereo 128 kbit/s", EncodeFormat::Mp3, 44100, 2, false, 128, 384 * 1152, 48 * 1152},
      {"MP3 48 kHz mono VBR", EncodeFormat::Mp3, 48000, 1, true, 0, 384 * 1152, 48 * 1152},
      {"MP3 22.05 kHz mono 64 kbit/s", EncodeFormat::Mp3, 22050, 1, false, 64, 384 * 576, 48 * 576},
      {"Opus stereo 96 kbit/s", EncodeFormat::Opus, 48000, 2, false, 96, 500 * 960, 4 * 960},
      {"Opus mono 32 kbit/s", EncodeFormat::Opus, 48000, 1, false, 32, 500 * 960, 4 * 960},
  };
  for (const Case& c : cases) checkSegmented(c, dir);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// Lengths at the edges of the grid: nothing, one frame, one segment and
// the frames around it, the end right where a segment's coder stops: each
// decodes by ffmpeg to exactly its samples (a two-frame MP3 as LAME's own).
TEST(SegmentedCoders, LengthsAtTheGridsEdgesDecodeExactly) {
  if (findOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Edge {
    EncodeFormat format;
    std::size_t segment;  // frames of the grid's segment
    std::size_t past;     // how far past a segment its coder goes
  };
  const Edge edges[] = {{EncodeFormat::Mp3, 384 * 1152, 44 * 1152}, {EncodeFormat::Opus, 500 * 960, 0}};
  WorkerPool pool(3);
  for (const Edge& e : edges) {
    const std::string ext = e.format == EncodeFormat::Mp3 ? ".mp3" : ".opus";
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1151}, e.segment - 1, e.segment, e.segment + 1,
                          e.segment + e.past, e.segment + e.past + 1, 2 * e.segment + e.past}) {
      SCOPED_TRACE(ext + " " + std::to_string(n) + " frames");
      EncodeRequest request;
      request.format = e.format;
      request.rate = 48000;
      request.channels = 2;
      request.bitrateKbps = 96;
      request.title = "bande";
      const std::vector<float> sound = makeSoundFrames(48000, 2, n);
      ASSERT_EQ(sound.size(), 2 * n);
      const std::string path = dir.file("edge" + ext);
      ASSERT_TRUE(encodeWith(e.format == EncodeFormat::Mp3 ? openSegmentedMp3Encoder(path, request, pool)
                                                           : openSegmentedOpusEncoder(path, request, pool),
                             sound, 2));

      bool clean = false;
      const std::vector<int16_t> decoded = decodeWithFfmpeg(path, clean);
      EXPECT_TRUE(clean || n == 0);
      if (e.format == EncodeFormat::Mp3 && n > 0 && n < 2 * 1152) {
        // ffmpeg trims no padding from a file of two frames, LAME's own
        // one-pass file included: the same length as that one.
        ASSERT_TRUE(encodeWith(openMp3Encoder(path + ".one.mp3", request), sound, 2));
        EXPECT_EQ(decoded.size(), decodeWithFfmpeg(path + ".one.mp3", clean).size());
      } else {
        EXPECT_EQ(decoded.size(), 2 * n);
      }
    }
  }
}

}  // namespace
}  // namespace kestrova
