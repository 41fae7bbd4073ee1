// The decoded cache's own guarantees: a damaged entry is never used nor
// blamed on its clip, the key sees a same-size change, the bound is read
// strictly and held, entries cannot vanish under a reader, the index of the
// folder's size survives kills and mistakes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "base/byteio.h"
#include "cache_folder_test.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;
using interop::writeFileBytes;

class DecodedCache : public interop::CacheFolderTest {
 protected:
  uint64_t folderBytes() const {
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".pcm.wav") || name.ends_with(".rec")) total += e.file_size();
    }
    return total;
  }
  static std::vector<uint8_t> image(const std::string& folder, const std::string& name, AudioResult* result = nullptr) {
    WavImage img;
    const AudioResult r = loadClip(folder, name, img, LoadMode::AsStored);
    if (result) *result = r;
    if (!r.ok()) return {};
    return std::vector<uint8_t>(img.data(), img.data() + img.blockSize());
  }
  // Makes a new process's view of the cache: the index is read afresh.
  void forgetTheIndex() {
    std::filesystem::create_directories(dir_.file("elsewhere") + "/kestrova");
    setenv("XDG_CACHE_HOME", dir_.file("elsewhere").c_str(), 1);
    decodedCacheStats();
    setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
  }
};

// Every byte of an entry flipped in turn (header, samples, trailer): the
// clip loads and probes as it decodes, never refused and never wrong.
TEST_F(DecodedCache, EveryByteOfAnEntryFlippedGivesTheClipOrADecodingAgain) {
  for (const char* clip : {"aiff_mono_22050.aiff", "flac_mono_22050.flac"}) {
    SCOPED_TRACE(clip);
    ASSERT_TRUE(clearDecodedCache());
    const std::string ext = std::filesystem::path(clip).extension().string();
    copy(clip, "x" + ext);
    const std::vector<uint8_t> expected = image(clips(), "x");
    int32_t expectedDuration = 0;
    ASSERT_TRUE(probeClip(clips(), "x", expectedDuration).ok());
    ASSERT_EQ(entries().size(), 1u);
    const std::string entry = entries()[0];
    const std::vector<uint8_t> good = readFileBytes(entry);
    int wrong = 0, refused = 0, flips = 0;
    // Every byte of the header and trailer, every 29th of the samples (every
    // byte with KESTROVA_SWEEP_EVERY_BYTE=1).
    const bool everyByte = std::getenv("KESTROVA_SWEEP_EVERY_BYTE") != nullptr;
    const std::size_t trailerAt = 44 + getU32(good.data() + 40);
    for (std::size_t at = 0; at < good.size(); at += everyByte || at < 44 || at >= trailerAt ? 1 : 29) {
      std::vector<uint8_t> bad = good;
      bad[at] ^= static_cast<uint8_t>(1u << (at % 8));
      writeFileBytes(entry, bad);
      ++flips;
      // The probe reads the header only; the load then the samples.
      int32_t duration = 0;
      if (!probeClip(clips(), "x", duration).ok()) {
        ++refused;
      } else if (duration != expectedDuration) {
        ++wrong;
      }
      writeFileBytes(entry, bad);
      AudioResult r;
      const std::vector<uint8_t> got = image(clips(), "x", &r);
      if (!r.ok()) {
        ++refused;
      } else if (got != expected) {
        ++wrong;
      }
    }
    RecordProperty(std::string("flips_") + ext.substr(1), flips);
    EXPECT_EQ(wrong, 0) << "of " << flips << " flips";
    EXPECT_EQ(refused, 0) << "of " << flips << " flips";
    // The entry in place after all that is the good one.
    EXPECT_EQ(readFileBytes(entries()[0]), good);
  }
}

// A clip replaced by another of the same size, its modification time put
// back: the inode change time and the content hash see it.
TEST_F(DecodedCache, SameSizeChangeWithTheTimeRestoredIsDecodedAgain) {
  copy("aiff_mono_22050.aiff", "x.aiff");
  const std::string path = clips() + "x.aiff";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::vector<uint8_t> first = image(clips(), "x");
  std::vector<uint8_t> bytes = readFileBytes(path);
  for (std::size_t i = bytes.size() - 2000; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  writeFileBytes(path, bytes);
  const decltype(before.st_mtim) times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::vector<uint8_t> changed;
  FileByteSource source(path);
  ASSERT_TRUE(decodeCompressedToWav(source, changed).ok());
  const std::vector<uint8_t> loaded = image(clips(), "x");
  EXPECT_NE(loaded, first);
  ASSERT_EQ(loaded.size(), changed.size());
  EXPECT_EQ(0, std::memcmp(loaded.data() + 44, changed.data() + 44, loaded.size() - 44));
}

TEST(DecodedCacheLimit, ReadStrictly) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"1k", true, 1024},
      {"20M", true, 20u << 20},
      {"2G", true, uint64_t{2} << 30},
      {"18446744073709551615", true, UINT64_MAX},
      {"-1", false, 0},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},
      {"garbage", false, 0},
      {"12kb", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"", false, 0},
      {"1T", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t bytes = 7;
    EXPECT_EQ(parseCacheLimit(c.text, bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

// A bound smaller than an entry keeps nothing (the clip still loads); a
// bound that does not read is the default, with a warning.
TEST_F(DecodedCache, TheBoundIsHeldEvenAgainstTheEntryJustWritten) {
  copy("mp3_mono_22050.mp3", "x.mp3");
  const std::vector<uint8_t> expected = image(clips(), "x");
  ASSERT_TRUE(clearDecodedCache());
  setenv("KESTROVA_CACHE_MAX", "1k", 1);
  EXPECT_EQ(image(clips(), "x"), expected);
  EXPECT_TRUE(entries().empty());
  EXPECT_LE(folderBytes(), 1024u);
  setenv("KESTROVA_CACHE_MAX", "-1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(decodedCacheLimit(), kDefaultCacheLimit);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("KESTROVA_CACHE_MAX=\"-1\" is not a size"), std::string::npos);
}

// A build whose clips decode to more than the bound says so once, with
// the figure to set; `kestrova-cli cache` shows what it used.
TEST_F(DecodedCache, ABatchLargerThanTheBoundIsNoted) {
  copy("mp3_stereo_44100.mp3", "a.mp3");
  copy("flac_stereo_44100.flac", "b.flac");
  setenv("KESTROVA_CACHE_MAX", "100k", 1);
  testing::internal::CaptureStderr();
  prepareDecodedClips({{clips() + "a.mp3", LoadMode::AsStored}, {clips() + "b.flac", LoadMode::AsStored}});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("more than the decoded cache's bound"), std::string::npos) << said;
  EXPECT_NE(said.find("set KESTROVA_CACHE_MAX to at least"), std::string::npos) << said;
  EXPECT_GT(decodedCacheStats().lastBatchBytes, 100u * 1024);
}

// Loads on several threads while another empties the cache over and over:
// an entry removed between its writing and its reading is still read
// (held open), so every load gives the clip.
TEST_F(DecodedCache, AnEntryRemovedUnderItsReaderIsStillRead) {
  const char* clips_[] = {"mp3_mono_22050.mp3", "flac_mono_22050.flac", "aiff_mono_22050.aiff",
                          "vorbis_mono_22050.oga"};
  std::vector<std::vector<uint8_t>> expected;
  for (int i = 0; i < 4; ++i) {
    const std::string ext = std::filesystem::path(clips_[i]).extension().string();
    copy(clips_[i], "c" + std::to_string(i) + ext);
    expected.push_back(image(clips(), "c" + std::to_string(i)));
    ASSERT_FALSE(expected.back().empty());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread clearer([&] {
    while (!stop.load()) clearDecodedCache();
  });
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        const int i = (t + round) % 4;
        if (image(clips(), "c" + std::to_string(i)) != expected[i]) ++failures;
      }
    });
  }
  for (std::thread& l : loaders) l.join();
  stop = true;
  clearer.join();
  EXPECT_EQ(failures.load(), 0);
}

// The index: a writer killed midway leaves its entries counted (the
// journal), a damaged, missing or lying index is rebuilt from the folder;
// in each case the bound is then held over the folder's real size.
TEST_F(DecodedCache, TheIndexSurvivesAKillAndRebuildsItselfWhenMissingOrWrong) {
  const char* names[] = {"mp3_mono_22050.mp3",    "flac_mono_22050.flac", "aiff_mono_22050.aiff",
                         "vorbis_mono_22050.oga", "opus_mono_48000.opus", "mp3_stereo_44100.mp3"};
  for (int i = 0; i < 6; ++i)
    copy(names[i], "c" + std::to_string(i) + std::filesystem::path(names[i]).extension().string());
  image(clips(), "c0");
  const std::string index = folder() + "index";
  enum class Harm { Kill, Missing, Garbage, Lying };
  for (Harm harm : {Harm::Kill, Harm::Missing, Harm::Garbage, Harm::Lying}) {
    SCOPED_TRACE(static_cast<int>(harm));
    unsetenv("KESTROVA_CACHE_MAX");
    ASSERT_TRUE(clearDecodedCache());
    if (harm == Harm::Kill) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (int i = 0; i < 5; ++i) image(clips(), "c" + std::to_string(i));
        ::raise(SIGKILL);  // killed: no batch end, the index never rewritten
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      for (int i = 0; i < 5; ++i) image(clips(), "c" + std::to_string(i));
      finishCacheBatch();
      if (harm == Harm::Missing) std::filesystem::remove(index);
      if (harm == Harm::Garbage) writeFileBytes(index, {'k', 'e', 's', 't', '\n', 'x'});
      // Well formed, checksum and all, but it knows no entry.
      if (harm == Harm::Lying) {
        const std::string text = "kestrova-cache-index 1 0 0 0 cbf29ce484222325\n";
        writeFileBytes(index, std::vector<uint8_t>(text.begin(), text.end()));
        ::truncate((folder() + "index.log").c_str(), 0);
      }
    }
    forgetTheIndex();  // the next build
    ASSERT_EQ(entries().size(), 5u);
    const uint64_t real = folderBytes();
    // A bound just under what is there now: the next entry trims to 7/8 of it.
    setenv("KESTROVA_CACHE_MAX", std::to_string(real).c_str(), 1);
    image(clips(), "c5");
    EXPECT_LE(folderBytes(), real - real / 8);
    EXPECT_LT(entries().size(), 5u);
    EXPECT_EQ(decodedCacheStats().bytes, folderBytes());
  }
}

// A temporary file of a writer that is gone is removed at the next batch;
// one of a live writer stays.
TEST_F(DecodedCache, TemporariesOfKilledWritersGoAtTheNextBuild) {
  copy("mp3_mono_22050.mp3", "x.mp3");
  image(clips(), "x");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = folder() + ".tmp-" + std::to_string(child) + "-AbCdEf";
  const std::string live = folder() + ".tmp-" + std::to_string(::getppid()) + "-AbCdEf";
  writeFileBytes(gone, std::vector<uint8_t>(1000, 1));
  writeFileBytes(live, std::vector<uint8_t>(1000, 1));
  forgetTheIndex();
  finishCacheBatch();
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(live));
  std::filesystem::remove(live);
}

// A warm probe of an MP3 (libsndfile's) loads no FFmpeg: its version in
// the key is the one recorded with its files' identity.
TEST_F(DecodedCache, AWarmProbeOfAnMp3LoadsNoFfmpeg) {
  copy("mp3_mono_22050.mp3", "x.mp3");
  const std::string cli = std::string("XDG_CACHE_HOME=") + shellQuote(dir_.file("cache")) + " LD_DEBUG=files " +
                          KESTROVA_CLI + " probe " + shellQuote(clips() + "x.mp3") + " 2>&1";
  const auto cold = runCommand(cli);
  ASSERT_EQ(cold.exitCode, 0) << cold.out;
  EXPECT_TRUE(std::filesystem::exists(folder() + "decoders.id"));
  const auto warm = runCommand(cli);
  ASSERT_EQ(warm.exitCode, 0) << warm.out;
  EXPECT_EQ(warm.out.find("kestrova-ffmpeg"), std::string::npos);
  EXPECT_EQ(warm.out.find("libavcodec"), std::string::npos);
  // The record names the module's files: one changed, the module is asked again.
  const auto cleared = runCommand(std::string("XDG_CACHE_HOME=") + shellQuote(dir_.file("cache")) + " " + KESTROVA_CLI +
                                  " cache --clear");
  EXPECT_EQ(cleared.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(folder() + "decoders.id"));
}

}  // namespace
}  // namespace kestrova
