#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "audio/audio.h"
#include "audio/loader_wav_builder.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using loader_test::buildWav;
using loader_test::WavSpec;

// Each refusal of the loader: its kind, its place in the file, and the
// documented integer the same answer gives.
TEST(AudioResult, LoaderRefusalsNameTheirKindAndPlace) {
  const auto wavWith = [](auto change) {
    WavSpec s;
    s.data = {1, 0, 2, 0};
    change(s);
    return buildWav(s);
  };
  // A "LIST" chunk at byte 36, where "data" should stand, and the file cut
  // after it: neither layout finds "data".
  std::vector<uint8_t> noData = wavWith([](WavSpec& s) { s.chunkBeforeData = "LIST"; });
  const std::vector<uint8_t> cutHeader(noData.begin(), noData.begin() + 20);
  noData.resize(48);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    AudioFailure kind;
    AudioField field;
    uint64_t byte;
    int32_t code;
  } cases[] = {
      {"empty", {}, AudioFailure::NotASoundFile, AudioField::Header, 0, kWavNotFound},
      {"cut header", cutHeader, AudioFailure::Truncated, AudioField::Header, 20, kWavNotFound},
      {"unknown tag", wavWith([](WavSpec& s) { s.formatTag = 85; }), AudioFailure::UnsupportedCoding,
       AudioField::FormatTag, 20, kWavBadFormat},
      {"12 bits", wavWith([](WavSpec& s) { s.bitsPerSample = 12; }), AudioFailure::UnsupportedCoding,
       AudioField::BitsPerSample, 34, kWavBadBitDepth},
      {"9 channels", wavWith([](WavSpec& s) { s.channels = 9; }), AudioFailure::UnsupportedCoding, AudioField::Channels,
       22, kWavBadBitDepth},
      {"IMA without samples per block", wavWith([](WavSpec& s) {
         s.formatTag = kFormatImaAdpcm;
         s.bitsPerSample = 4;
         s.fmtSize = 20;
         s.fmtExtra = loader_test::imaExtra(0);
       }),
       AudioFailure::UnsupportedCoding, AudioField::SamplesPerBlock, 38, kWavBadBitDepth},
      {"no data chunk", noData, AudioFailure::NotASoundFile, AudioField::DataChunk, 36, kWavNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteSource source(c.bytes.data(), c.bytes.size());
    WavImage image;
    const AudioResult r = loadClipFrom(source, image, LoadMode::AsStored);
    EXPECT_EQ(r.kind, c.kind) << r.describe();
    EXPECT_EQ(r.field, c.field) << r.describe();
    EXPECT_EQ(r.byte, c.byte) << r.describe();
    EXPECT_EQ(resultCode(r, AudioCall::Load), c.code);
    EXPECT_TRUE(image.empty());
  }
}

// A clip's name that is not a file says what it is, whatever its
// extension (the name rule passes over what is not a file, so before a
// pipe "x.mp3" was "not found"), and a named pipe is never read: a writer
// at its other end could hold the reader. The documented integers stay
// those of a file that cannot be opened.
TEST(AudioResult, NamesThatAreNotFilesSayWhatTheyAre) {
  char pattern[] = "/tmp/kestrova-special-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/";
  std::filesystem::create_directory(dir + "folder.flac");
  ASSERT_EQ(::mkfifo((dir + "pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "pipe2.mp3").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "device.ogg");
  std::filesystem::create_symlink("/dev/null", dir + "null.wav");
  // A writer holds the pipe open: a read of it would wait for ever.
  const int writer = ::open((dir + "pipe.wav").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const struct {
    const char* name;
    AudioFailure kind;
  } cases[] = {{"folder", AudioFailure::IsFolder},
               {"pipe", AudioFailure::IsPipe},
               {"pipe2", AudioFailure::IsPipe},
               {"device", AudioFailure::IsDevice},
               {"null", AudioFailure::IsDevice}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavImage image;
    int32_t d = 7;
    const AudioResult load = loadClip(dir, c.name, image, LoadMode::AsStored);
    EXPECT_EQ(load.kind, c.kind);
    EXPECT_EQ(resultCode(load, AudioCall::Load), kWavNotFound);
    EXPECT_EQ(loadClipForMix(dir, c.name, image, LoadMode::Average).kind, c.kind);
    EXPECT_EQ(probeClip(dir, c.name, d).kind, c.kind);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(probeClipDuration(dir, c.name, d), 0);
  }
  ::close(writer);
  std::filesystem::remove_all(dir);
}

TEST(AudioResult, FilesThatCannotBeOpened) {
  char pattern[] = "/tmp/kestrova-result-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/";
  std::filesystem::create_directory(dir + "folder.wav");
  WavImage image;
  int32_t d = 7;
  EXPECT_EQ(loadClip(dir, "absent", image, LoadMode::Left).kind, AudioFailure::NotFound);
  EXPECT_EQ(loadClip(dir, "folder", image, LoadMode::Left).kind, AudioFailure::IsFolder);
  EXPECT_EQ(loadClip(dir + "absent/", "x", image, LoadMode::Left).kind, AudioFailure::NotFound);
  EXPECT_EQ(probeClip(dir, "folder", d).kind, AudioFailure::IsFolder);
  EXPECT_EQ(probeClipDuration(dir, "folder", d), 0);  // the probe's "not opened"
  EXPECT_EQ(d, 0);
  const AudioResult write = writeWavFile(dir, "bande", nullptr, kFormatImaAdpcm);
  EXPECT_EQ(write.kind, AudioFailure::NotASoundFile);
  EXPECT_EQ(resultCode(write, AudioCall::Write), kWavNotFound);
  std::filesystem::remove_all(pattern);
}

TEST(AudioResult, DescribedInAFewWords) {
  EXPECT_EQ(AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::BitsPerSample, 34).describe(),
            "unsupported coding (bit depth at byte 34)");
  EXPECT_EQ(AudioResult::failure(AudioFailure::NotFound).describe(), "not found");
  // A decoder's own words follow, for logs and the command line.
  AudioResult decoded = AudioResult::failure(AudioFailure::Truncated, AudioField::Header, 0);
  decoded.detail = "lost sync";
  EXPECT_EQ(decoded.describe(), "truncated (header at byte 0): lost sync");
  EXPECT_EQ(resultCode(decoded, AudioCall::Load), kWavNotFound);  // the documented integer as before
  EXPECT_EQ(resultCode(AudioResult::success(1234), AudioCall::Load), 1234);
  EXPECT_EQ(resultCode(AudioResult::success(0), AudioCall::Probe), 1);
  EXPECT_EQ(loadModeOf(2), LoadMode::Left);
  EXPECT_EQ(loadModeOf(9), LoadMode::AsStored);
}

// Every kind has its row: English words of its own for describe() and a
// French reason the string table holds. A kind added to the enum without
// its texts fails here (or at the table's static_assert).
TEST(AudioResult, EveryKindHasItsEnglishAndFrenchTexts) {
  std::set<std::string> english;
  for (int i = 0; i < kAudioFailureKinds; ++i) {
    const AudioFailure kind = static_cast<AudioFailure>(i);
    const FailureText& text = failureText(kind);
    SCOPED_TRACE(i);
    EXPECT_EQ(text.kind, kind);
    ASSERT_NE(text.english, nullptr);
    EXPECT_STRNE(text.english, "");
    EXPECT_TRUE(english.insert(text.english).second) << text.english << " names two kinds";
    EXPECT_EQ(AudioResult::failure(kind).describe(), kind == AudioFailure::None ? "ok" : text.english);
    EXPECT_STRNE(loadString(text.frenchId), "") << "no French reason for " << text.english;
  }
  // Each failing kind's French reason is its own, except NotASoundFile's,
  // which None shares (a failure whose kind was lost).
  std::set<int> french;
  for (int i = 1; i < kAudioFailureKinds; ++i)
    EXPECT_TRUE(french.insert(failureText(static_cast<AudioFailure>(i)).frenchId).second) << i;
  // A value past the last kind reads as "not a sound file", never past the table.
  EXPECT_EQ(failureText(static_cast<AudioFailure>(kAudioFailureKinds)).kind, AudioFailure::NotASoundFile);
}

}  // namespace
}  // namespace kestrova
