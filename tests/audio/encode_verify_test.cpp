// A soundtrack with chapters written on a disk that fills up: at every fill
// level, in every format, the encoder says it failed (with a reason) and the
// earlier file stays; a file cut or damaged after its writing is caught by
// the read-back before it would take the name. An MP3 with more chapters
// than a table of contents counts lists them all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_flac.h"
#include "audio/encode/verify_stream.h"
#include "base/worker_pool.h"
#include "codec_test_files.h"
#include "interop_tools.h"

namespace kestrova {
namespace {

using interop::CommandResult;
using interop::findOnPath;
using interop::readFileBytes;
using interop::runCommand;
using interop::shellQuote;
using interop::TempDir;
using interop::writeFileBytes;

struct FormatCase {
  const char* what;
  EncodeFormat format;
  bool vbr;
  const char* extension;
};

const FormatCase kFormats[] = {
    {"WAV", EncodeFormat::Wav, false, "wav"},     {"FLAC", EncodeFormat::Flac, false, "flac"},
    {"MP3 CBR", EncodeFormat::Mp3, false, "mp3"}, {"MP3 VBR", EncodeFormat::Mp3, true, "mp3"},
    {"Opus", EncodeFormat::Opus, false, "opus"},  {"M4A", EncodeFormat::M4a, false, "m4a"},
};

EncodeRequest requestFor(const FormatCase& c, std::size_t chapters) {
  EncodeRequest r;
  r.format = c.format;
  r.rate = 48000;
  r.channels = 2;
  r.mp3Vbr = c.vbr;
  r.bitrateKbps = 96;
  r.title = "bande";
  r.encoder = "Kestrova (test)";
  for (std::size_t i = 0; i < chapters; ++i)
    r.chapters.push_back({i * 100, (i + 1) * 100, "chapitre n° " + std::to_string(i + 1)});
  return r;
}

std::vector<float> makeFrames(std::size_t frames) {
  std::vector<float> v(frames * 2);
  uint32_t seed = 99;
  for (std::size_t f = 0; f < frames; ++f) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    v[2 * f] = 0.3f * std::sin(0.02f * static_cast<float>(f)) + 0.05f * noise;
    v[2 * f + 1] = 0.3f * std::sin(0.031f * static_cast<float>(f)) - 0.05f * noise;
  }
  return v;
}

// Encodes `frames` to `path`; the reason of a failure in `reason`.
bool encode(const std::string& path, const EncodeRequest& request, const std::vector<float>& frames,
            std::string* reason = nullptr) {
  WorkerPool pool(2);  // its own: a forked child has no thread of the parent's pool
  std::unique_ptr<SoundEncoder> e =
      request.format == EncodeFormat::Flac ? openFlacEncoder(path, request, pool) : openEncoder(path, request);
  if (!e) {
    if (reason) *reason = "not opened";
    return false;
  }
  const std::size_t n = frames.size() / 2;
  bool ok = true;
  for (std::size_t at = 0; at < n && ok; at += 10000)
    ok = e->write(frames.data() + 2 * at, std::min<std::size_t>(10000, n - at));
  ok = ok && e->finish();
  if (!ok && reason) *reason = e->failureReason();
  return ok;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The fill levels of the sweep: the file's last 16 KB in steps of 89 bytes
// and its last bytes one by one (where the tags used to be rewritten),
// and a few earlier points.
std::vector<rlim_t> fillLevels(std::size_t full) {
  std::set<rlim_t> levels = {0, 1, 100, full / 3, full / 2};
  for (std::size_t d = 1; d <= 16384 && d < full; d += 89) levels.insert(full - d);
  for (std::size_t d = 1; d <= 12 && d < full; ++d) levels.insert(full - d);
  return {levels.begin(), levels.end()};
}

TEST(EncodedFiles, AFullDiskAtEveryFillLevelCommitsNothingAndKeepsTheEarlierFile) {
#if defined(__SANITIZE_THREAD__)
  // Each fill level is coded in a forked child, whose coders start threads:
  // the thread checker does not follow a process that starts threads after
  // a fork. The other stages run the sweep.
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after fork";
#endif
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<float> frames = makeFrames(48000);
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  int committed = 0;
  int levels = 0;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    const EncodeRequest request = requestFor(c, 12);
    const std::string target = dir.file(std::string("bande.") + c.extension);
    if (c.format == EncodeFormat::M4a && !encode(target, request, frames)) {
      std::printf("[ SKIPPED  ] M4A: FFmpeg's AAC encoder is not available\n");
      continue;
    }
    ASSERT_TRUE(encode(target, request, frames));
    const std::vector<uint8_t> whole = readFileBytes(target);
    ASSERT_GT(whole.size(), 1000u);
    const std::set<std::string> names = namesIn(dir.path());
    for (rlim_t limit : fillLevels(whole.size())) {
      writeFileBytes(target, earlier);
      const int status = testing::runUnderFileSizeLimit(limit, [&] {
        std::string reason;
        if (encode(target, request, frames, &reason)) return true;
        if (reason.empty()) ::_exit(2);  // a failure must say why
        return false;
      });
      ++levels;
      if (status == 0) ++committed;
      EXPECT_EQ(status, 1) << "limit " << limit << " of " << whole.size();
      EXPECT_EQ(readFileBytes(target), earlier) << "limit " << limit << " of " << whole.size();
      EXPECT_EQ(namesIn(dir.path()), names) << "a temporary file stayed, limit " << limit;
    }
    // Room for the whole file: written as before.
    writeFileBytes(target, earlier);
    EXPECT_EQ(testing::runUnderFileSizeLimit(whole.size(), [&] { return encode(target, request, frames); }), 0);
    EXPECT_EQ(readFileBytes(target).size(), whole.size());
  }
  std::printf("full-disk sweep: %d fill levels, %d files committed\n", levels, committed);
  EXPECT_EQ(committed, 0);
}

bool verifyBytes(const std::string& path, const std::vector<uint8_t>& bytes, const WrittenStream& stream,
                 std::string& reason) {
  writeFileBytes(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const bool ok = verifyWrittenStream(fd, stream, reason);
  if (fd >= 0) ::close(fd);
  return ok;
}

// The last FLAC frame of a file: the last sync code whose frame checks out
// to the end (as the encoder records it while writing).
uint64_t lastFlacFrame(const std::vector<uint8_t>& b) {
  for (std::size_t k = b.size() - 2; k > 4; --k)
    if (b[k] == 0xFF && b[k + 1] == 0xF8 && flacFrameIntact(b.data() + k, b.size() - k)) return k;
  return 0;
}

TEST(EncodedFiles, AFileCutOrDamagedAfterItsWritingFailsTheReadBack) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<float> frames = makeFrames(30000);
  for (const FormatCase& c : kFormats) {
    if (c.format == EncodeFormat::Wav) continue;  // its length is all there is to check
    SCOPED_TRACE(c.what);
    const std::string good = dir.file(std::string("good.") + c.extension);
    if (c.format == EncodeFormat::M4a && !encode(good, requestFor(c, 3), frames)) continue;  // no AAC encoder
    ASSERT_TRUE(encode(good, requestFor(c, 3), frames));
    const std::vector<uint8_t> whole = readFileBytes(good);
    WrittenStream stream{c.format, whole.size(), c.format == EncodeFormat::Flac ? lastFlacFrame(whole) : 0};
    ASSERT_TRUE(c.format != EncodeFormat::Flac || stream.lastFrameAt > 0);
    const std::string probe = dir.file("probe");
    std::string reason;
    EXPECT_TRUE(verifyBytes(probe, whole, stream, reason)) << reason;

    // Shorter than written: the length says it.
    reason.clear();
    EXPECT_FALSE(verifyBytes(probe, std::vector<uint8_t>(whole.begin(), whole.end() - 1), stream, reason));
    EXPECT_NE(reason.find("octets"), std::string::npos) << reason;
    // Cut, as long as the encoder believes (a library that lost its last
    // writes and then wrote the same length elsewhere): the structure says it.
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{300}, whole.size() / 2}) {
      std::vector<uint8_t> shorter(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
      WrittenStream s = stream;
      s.bytes = shorter.size();
      reason.clear();
      EXPECT_FALSE(verifyBytes(probe, shorter, s, reason)) << "cut " << cut;
      EXPECT_FALSE(reason.empty());
    }
    // A byte of the last frame or page changed (MP3 frames and MP4 boxes
    // carry no checksum).
    if (c.format == EncodeFormat::Opus || c.format == EncodeFormat::Flac) {
      std::vector<uint8_t> damaged = whole;
      damaged[damaged.size() - 3] ^= 0x10;
      reason.clear();
      EXPECT_FALSE(verifyBytes(probe, damaged, stream, reason));
      EXPECT_FALSE(reason.empty());
    }
  }
}

// The CTOC frames of an ID3v2.3 or ID3v2.4 tag at the start of `b`: element
// id -> (top level, entries).
std::map<std::string, std::pair<bool, std::vector<std::string>>> tablesOfContents(const std::vector<uint8_t>& b) {
  std::map<std::string, std::pair<bool, std::vector<std::string>>> out;
  if (b.size() < 10 || b[0] != 'I' || (b[3] != 3 && b[3] != 4)) return out;
  const auto syncsafe = [&](std::size_t k) {
    return std::size_t{b[k]} << 21 | std::size_t{b[k + 1]} << 14 | std::size_t{b[k + 2]} << 7 | b[k + 3];
  };
  // ID3v2.3 frame sizes are plain 32-bit numbers; ID3v2.4's are syncsafe.
  const auto frameSize = [&](std::size_t k) {
    return b[3] == 4 ? syncsafe(k)
                     : std::size_t{b[k]} << 24 | std::size_t{b[k + 1]} << 16 | std::size_t{b[k + 2]} << 8 | b[k + 3];
  };
  const std::size_t end = std::min(b.size(), 10 + syncsafe(6));
  for (std::size_t at = 10; at + 10 <= end && b[at] != 0;) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const std::size_t size = frameSize(at + 4);
    if (id == "CTOC") {
      std::size_t p = at + 10;
      std::string element;
      while (p < end && b[p]) element += static_cast<char>(b[p++]);
      const bool top = (b[++p] & 0x02) != 0;
      std::size_t count = b[++p];
      ++p;
      std::vector<std::string> entries;
      while (count-- > 0 && p < end) {
        std::string e;
        while (p < end && b[p]) e += static_cast<char>(b[p++]);
        ++p;
        entries.push_back(e);
      }
      out[element] = {top, entries};
    }
    at += 10 + size;
  }
  return out;
}

TEST(EncodedFiles, AnMp3HoldsMoreChaptersThanOneTableCounts) {
  if (findOnPath("ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<float> frames = makeFrames(48000 * 8);
  for (std::size_t count : {std::size_t{255}, std::size_t{300}, std::size_t{600}}) {
    SCOPED_TRACE(count);
    const std::string path = dir.file("bande.mp3");
    ASSERT_TRUE(encode(path, requestFor(kFormats[2], count), frames));
    const CommandResult probed = runCommand("ffprobe -v error -show_chapters -of csv=p=0 " + shellQuote(path));
    ASSERT_EQ(probed.exitCode, 0);
    std::size_t lines = 0;
    for (char ch : probed.out) lines += ch == '\n';
    EXPECT_EQ(lines, count);
    EXPECT_NE(probed.out.find("chapitre n° " + std::to_string(count)), std::string::npos);

    // One top table; past 255, it lists tables of at most 255 chapters.
    const auto tables = tablesOfContents(readFileBytes(path));
    ASSERT_TRUE(tables.count("toc"));
    EXPECT_TRUE(tables.at("toc").first);
    std::vector<std::string> chapters;
    if (count <= kMaxTocEntries) {
      EXPECT_EQ(tables.size(), 1u);
      chapters = tables.at("toc").second;
    } else {
      const std::vector<std::string>& parts = tables.at("toc").second;
      EXPECT_EQ(parts.size(), (count + kMaxTocEntries - 1) / kMaxTocEntries);
      for (const std::string& part : parts) {
        ASSERT_TRUE(tables.count(part)) << part;
        EXPECT_FALSE(tables.at(part).first);
        EXPECT_LE(tables.at(part).second.size(), kMaxTocEntries);
        chapters.insert(chapters.end(), tables.at(part).second.begin(), tables.at(part).second.end());
      }
    }
    ASSERT_EQ(chapters.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(chapters[i], "chp" + std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace kestrova
