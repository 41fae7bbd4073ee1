// The FLAC encoder coding segments side by side: the file it writes is the
// one a single libFLAC encoder writes (libsndfile's, which wrote the
// soundtracks before, given the same tags), the same bytes whatever the
// number of threads, and decodes with flac and ffmpeg to exactly the
// samples given; its tags and chapters read back with metaflac; what it
// refuses or drops leaves nothing behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_flac.h"
#include "audio/encode/encode_parts.h"
#include "base/worker_pool.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;

struct Sound {
  std::vector<float> frames;    // what the encoder is given
  std::vector<int32_t> stored;  // what the file must hold
};

// A sine under noise, on the grid of `bits`, with a few values the file
// clamps (beyond full scale, a NaN) near the start and the grid's extremes.
Sound makeSound(unsigned bits, unsigned channels, std::size_t frames) {
  const double scale = bits == 24 ? 8388608.0 : 32768.0;
  Sound s;
  uint32_t seed = 12345;
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
      const auto v = static_cast<int32_t>(
          std::lround(scale * (0.4 * std::sin(0.013 * static_cast<double>(f) * (c + 1)) + 0.05 * noise)));
      s.frames.push_back(static_cast<float>(v / scale));
      s.stored.push_back(v);
    }
  }
  const auto set = [&](std::size_t k, float given, int32_t stored) {
    if (k < s.frames.size()) s.frames[k] = given, s.stored[k] = stored;
  };
  const auto top = static_cast<int32_t>(scale) - 1;
  set(3, 1.5f, top);
  set(5, -2.0f, -top - 1);
  set(7, std::numeric_limits<float>::quiet_NaN(), 0);
  set(9, 1.0f, top);
  set(11, -1.0f, -top - 1);
  return s;
}

// Writes `sound` through `encoder` in pieces of changing sizes.
bool feed(SoundEncoder& encoder, const Sound& sound, unsigned channels) {
  static const std::size_t pieces[] = {1, 4095, 10000, 131071, 333, 70000};
  const std::size_t frames = sound.frames.size() / channels;
  std::size_t at = 0;
  for (std::size_t k = 0; at < frames; ++k) {
    const std::size_t n = std::min(pieces[k % std::size(pieces)], frames - at);
    if (!encoder.write(sound.frames.data() + at * channels, n)) return false;
    at += n;
  }
  return encoder.finish();
}

// `file` decoded by flac or ffmpeg, as whole numbers on the file's grid;
// nullopt when the tool fails.
std::optional<std::vector<int32_t>> decoded(const std::string& tool, const std::string& file, unsigned bits) {
  const bool flac = tool == "flac";
  const std::string command = flac
                                  ? "flac -d -s -c --force-raw-format --endian=little --sign=signed " + shellQuote(file)
                                  : "ffmpeg -nostdin -v error -i " + shellQuote(file) + " -f s32le -acodec pcm_s32le -";
  const interop::CommandResult r = runCommand(command + " 2>/dev/null");
  const std::size_t width = flac ? bits / 8 : 4;
  if (r.exitCode != 0 || r.out.size() % width != 0) return std::nullopt;
  std::vector<int32_t> s(r.out.size() / width);
  const auto* p = reinterpret_cast<const uint8_t*>(r.out.data());
  for (std::size_t k = 0; k < s.size(); ++k) {
    uint32_t v = 0;
    for (std::size_t b = 0; b < width; ++b) v |= uint32_t{p[k * width + b]} << (8 * (b + 4 - width));
    s[k] = static_cast<int32_t>(v) >> (32 - bits);  // ffmpeg's 32-bit samples have the file's on top
  }
  return s;
}

EncodeRequest flacRequest(unsigned bits, unsigned channels, uint32_t rate) {
  EncodeRequest r;
  r.format = EncodeFormat::Flac;
  r.bits = bits;
  r.channels = channels;
  r.rate = rate;
  r.title = "bande";
  r.encoder = "Kestrova (test, libsndfile)";  // libsndfile adds its name to a tag without it
  return r;
}

TEST(FlacEncoder, OneLibflacEncodersBytesOnAnyThreadsDecodedExactly) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const bool haveFlac = !findOnPath("flac").empty();
  const bool haveFfmpeg = !findOnPath("ffmpeg").empty();
  struct Case {
    unsigned bits, channels;
    uint32_t rate;
    uint64_t frames;
  };
  const uint64_t seg = kFlacSegmentFrames;
  const uint64_t block = kFlacBlockFrames;
  const Case cases[] = {
      {16, 2, 48000, 0},                         // empty
      {16, 1, 44100, 1},                         // one frame
      {24, 2, 48000, block - 1},                 // short of one block
      {16, 1, 48000, block},                     // exactly one block
      {16, 2, 44100, seg},                       // exactly one segment
      {24, 1, 22050, 2 * seg + 3 * block + 17},  // mid-block, mid-segment
      {16, 2, 48000, 3 * seg - 1},               // one short of a whole segment
      {24, 2, 44100, seg + block},               // a segment and one block
  };
  WorkerPool none(0), two(2), seven(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, " + std::to_string(c.rate) +
                 " Hz, " + std::to_string(c.frames) + " frames");
    const Sound sound = makeSound(c.bits, c.channels, c.frames);
    const EncodeRequest request = flacRequest(c.bits, c.channels, c.rate);
    // libsndfile writes nothing at all for an empty stream (no valid file).
    std::optional<std::vector<uint8_t>> expected;
    if (c.frames > 0) {
      const std::string reference = dir.file("one.flac");
      auto single = openSndfileEncoder(reference, request);
      ASSERT_TRUE(single && feed(*single, sound, c.channels));
      expected = readFileBytes(reference);
    }
    for (WorkerPool* pool : {&none, &two, &seven}) {
      const std::string path = dir.file("seg.flac");
      auto encoder = openFlacEncoder(path, request, *pool);
      ASSERT_TRUE(encoder && feed(*encoder, sound, c.channels)) << pool->workers() << " workers";
      if (!expected) expected = readFileBytes(path);  // the same whatever the threads
      EXPECT_TRUE(readFileBytes(path) == *expected) << pool->workers() << " workers";
    }
    const std::string path = dir.file("seg.flac");
    if (haveFlac) {
      EXPECT_EQ(runCommand("flac -t -s " + shellQuote(path) + " 2>&1").exitCode, 0);
      EXPECT_TRUE(decoded("flac", path, c.bits) == sound.stored) << "decoded by flac";
    }
    if (haveFfmpeg) {
      EXPECT_TRUE(decoded("ffmpeg", path, c.bits) == sound.stored) << "decoded by ffmpeg";
    }
  }
  if (!haveFlac || !haveFfmpeg) GTEST_SKIP() << "flac or ffmpeg is not installed: the files were not decoded again";
}

TEST(FlacEncoder, TagsAndChaptersReadBackWithMetaflac) {
  if (findOnPath("metaflac").empty() || findOnPath("flac").empty()) GTEST_SKIP() << "metaflac is not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  EncodeRequest request = flacRequest(16, 2, 48000);
  request.title = "Visite d'été";
  request.chapters = {{0, 1500, "bienvenue"}, {1500, 4000, "la fin"}};
  const std::string path = dir.file("bande.flac");
  WorkerPool pool(3);
  auto encoder = openFlacEncoder(path, request, pool);
  ASSERT_TRUE(encoder && feed(*encoder, makeSound(16, 2, 4 * 48000), 2));
  EXPECT_EQ(runCommand("flac -t -s " + shellQuote(path) + " 2>&1").exitCode, 0);
  // The chapter keys are written in capitals.
  std::string tags = runCommand("metaflac --no-utf8-convert --export-tags-to=- " + shellQuote(path)).out;
  for (char& ch : tags) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* line :
       {"title=visite d'été\n", "software=kestrova (test, libsndfile)\n", "chapter001=00:00:00.000\n",
        "chapter001name=bienvenue\n", "chapter002=00:00:01.500\n", "chapter002name=la fin\n"})
    EXPECT_NE(tags.find(line), std::string::npos) << line << " in\n" << tags;
  const std::string info = runCommand("metaflac --show-total-samples --show-md5sum " + shellQuote(path)).out;
  EXPECT_EQ(info.substr(0, info.find('\n')), std::to_string(4 * 48000));
}

TEST(FlacEncoder, RefusalsAndDroppedEncodersLeaveNothingBehind) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WorkerPool pool(2);
  const std::string target = dir.file("bande.flac");
  const struct {
    const char* what;
    unsigned bits, channels;
    uint32_t rate;
    std::string path;
  } refused[] = {
      {"20 bits", 20, 2, 48000, target},
      {"3 channels", 16, 3, 48000, target},
      {"no rate", 16, 2, 0, target},
      {"a missing folder", 16, 2, 48000, dir.file("absent/bande.flac")},
  };
  for (const auto& r : refused)
    EXPECT_EQ(openFlacEncoder(r.path, flacRequest(r.bits, r.channels, r.rate), pool), nullptr) << r.what;
  EncodeRequest long_title = flacRequest(16, 2, 48000);
  long_title.title.assign(1 << 24, 'x');
  EXPECT_EQ(openFlacEncoder(target, long_title, pool), nullptr) << "a title longer than a metadata block holds";

  // Dropped before finish(), with segments in flight: an earlier file stays.
  interop::writeFileBytes(target, {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
  {
    auto encoder = openFlacEncoder(target, flacRequest(16, 2, 48000), pool);
    ASSERT_NE(encoder, nullptr);
    const Sound sound = makeSound(16, 2, 5 * kFlacSegmentFrames + 100);
    ASSERT_TRUE(encoder->write(sound.frames.data(), sound.frames.size() / 2));
  }
  EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";

  // finish() once only.
  auto encoder = openFlacEncoder(target, flacRequest(16, 1, 44100), pool);
  ASSERT_TRUE(encoder && encoder->finish());
  EXPECT_FALSE(encoder->write(nullptr, 0));
  EXPECT_FALSE(encoder->finish());
}

}  // namespace
}  // namespace kestrova
