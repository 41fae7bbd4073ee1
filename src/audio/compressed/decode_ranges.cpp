// Decoding in ranges (decode_ranges.h).
#include "audio/compressed/decode_ranges.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "base/byteio.h"
#include "base/worker_pool.h"

namespace kestrova::compressed {

namespace {

// See decodeInRanges: an Opus range decodes from this many frames before
// its first one (2 s at 48 000 Hz; 1 s was enough on every join measured)
// and its join is checked over this many (0.1 s).
constexpr uint64_t kPreRollFrames = 96000;
constexpr uint64_t kJoinFrames = 4800;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// The clip file at `path` opened by libsndfile as the one pass decodes it
// (Opus at 48 000 Hz).
std::unique_ptr<SNDFILE, SndfileCloser> openForRanges(const std::string& path, SF_INFO& info) {
  info = {};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open(path.c_str(), SFM_READ, &info));
  if (sf && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
    int rate = kOpusRate;
    if (sf_command(sf.get(), SFC_SET_ORIGINAL_SAMPLERATE, &rate, sizeof rate) != SF_TRUE) return nullptr;
    sf_command(sf.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.samplerate != kOpusRate) return nullptr;
  }
  return sf;
}

}  // namespace

bool decodeInRanges(const CacheKey& key, CacheEntryWriter& entry, uint64_t rangeFrames, Decoded& out, bool& used,
                    MixImageWriter* follow) {
  used = false;
  // A chained Ogg file: libsndfile seeks in its first link only.
  if (FileByteSource file(key.path); !file.isOpen() || oggLinkStarts(file).size() > 1) return false;
  SF_INFO info = {};
  if (!openForRanges(key.path, info)) return false;
  const int coding = info.format & SF_FORMAT_SUBMASK;
  const int container = info.format & SF_FORMAT_TYPEMASK;
  const bool flac = container == SF_FORMAT_FLAC;
  const bool opus = container == SF_FORMAT_OGG && coding == SF_FORMAT_OPUS;
  const uint64_t frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  if (rangeFrames == 0) rangeFrames = kRangeFrames;
  rangeFrames = (std::max<uint64_t>(rangeFrames, 4) + 3) / 4 * 4;  // pieces at 8-byte offsets
  if ((!flac && !opus) || !info.seekable || info.channels < 1 || info.channels > 2 ||
      info.samplerate < static_cast<int>(kLowestResampledRate) ||
      info.samplerate > static_cast<int>(kHighestResampledRate) || frames < 2 * rangeFrames ||
      frames * info.channels * 2 > kMaxStreamedBytes ||
      frames * info.channels * 2 + kWavHeaderSize > decodedCacheLimit() || !entry.isOpen())
    return false;
  const unsigned channels = static_cast<unsigned>(info.channels);
  used = true;
  std::atomic<bool> ok{true};
  // An Opus decoder started at a seek (libsndfile pre-rolls it by one
  // page) gives samples a hair off the one pass's for a while: its energy
  // prediction and filters keep a trace of the start that fades
  // geometrically and in float arithmetic vanishes only after a few
  // seconds, flipping the rounding of a sample now and then (a 5-minute
  // clip cut every 10 007 frames: 5 samples 1 apart). So a range starts
  // decoding kPreRollFrames before its first frame, and each join is
  // checked: the range before goes on kJoinFrames past its end, and its
  // float samples there must be those of the range after, bit for bit
  // (both decoders then hold the one pass's state). A join that differs
  // fails the ranges: the clip is then decoded in one pass.
  const uint64_t preRoll = opus ? kPreRollFrames : 0;
  const uint64_t join = opus ? kJoinFrames : 0;
  // The frames checked at the join before range `index` (the last range
  // may be shorter than the stretch).
  const auto overlap = [&](std::size_t index) {
    return index == 0 ? 0 : std::min<uint64_t>({join, rangeFrames, frames - index * rangeFrames});
  };
  const std::size_t rangeCount = static_cast<std::size_t>((frames + rangeFrames - 1) / rangeFrames);
  std::vector<std::vector<float>> heads(rangeCount), tails(rangeCount);
  auto decodeRange = [&](std::size_t index, uint64_t first, uint64_t count, bool last) {
    constexpr std::size_t kPiece = 4096;  // frames: a multiple of 4
    SF_INFO own = {};
    std::unique_ptr<SNDFILE, SndfileCloser> sf = openForRanges(key.path, own);
    std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[kPiece * channels]);
    std::unique_ptr<float[]> floats(opus ? new (std::nothrow) float[kPiece * channels] : nullptr);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kPiece * channels * 2]);
    const uint64_t from = first > preRoll ? first - preRoll : 0;
    if (!sf || !shorts || (opus && !floats) || !bytes || own.channels != info.channels || own.frames != info.frames ||
        own.samplerate != info.samplerate ||
        sf_seek(sf.get(), static_cast<sf_count_t>(from), SEEK_SET) != static_cast<sf_count_t>(from))
      return ok.store(false);
    auto read = [&](std::size_t want) -> sf_count_t {
      if (!opus) return sf_readf_short(sf.get(), shorts.get(), static_cast<sf_count_t>(want));
      std::fill_n(floats.get(), want * channels, 0.0f);
      const sf_count_t got = sf_readf_float(sf.get(), floats.get(), static_cast<sf_count_t>(want));
      if (got > 0) floatTo16(floats.get(), static_cast<std::size_t>(got) * channels, shorts.get());
      return got;
    };
    // Decodes `n` frames: into the entry from frame `at` when `write`,
    // their float samples kept in `keep` when given.
    auto decode = [&](uint64_t at, uint64_t n, bool write, std::vector<float>* keep) {
      if (keep) keep->reserve(static_cast<std::size_t>(n * channels));
      for (uint64_t done = 0; done < n && ok.load(std::memory_order_relaxed);) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPiece, n - done));
        if (read(want) != static_cast<sf_count_t>(want)) return false;
        if (keep) keep->insert(keep->end(), floats.get(), floats.get() + want * channels);
        if (write) {
          for (std::size_t i = 0; i < want * channels; ++i) putI16(bytes.get() + 2 * i, shorts[i]);
          if (!entry.writeAt((at + done) * channels * 2, bytes.get(), want * channels * 2)) return false;
        }
        done += want;
      }
      return ok.load(std::memory_order_relaxed);
    };
    const uint64_t checked = overlap(index);
    const uint64_t past = last ? 0 : overlap(index + 1);
    if (!decode(from, first - from, false, nullptr) || !decode(first, checked, true, &heads[index]) ||
        !decode(first + checked, count - checked, true, nullptr) ||
        (past > 0 && !decode(first + count, past, false, &tails[index])))
      return ok.store(false);
    // The stream holds no frame beyond the count its header declares.
    if (last && read(1) != 0) ok.store(false);
    if (sf_error(sf.get()) != SF_ERR_NO_ERROR) ok.store(false);
  };
  // The join before range `index`, once it and the range before are done.
  auto checkJoin = [&](std::size_t index) {
    if (overlap(index) == 0 || !ok.load()) return;
    const std::vector<float>& before = tails[index - 1];
    const std::vector<float>& after = heads[index];
    if (before.size() != after.size() || std::memcmp(before.data(), after.data(), before.size() * sizeof(float)) != 0)
      ok.store(false);
    tails[index - 1] = {};
    heads[index] = {};
  };
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  for (uint64_t first = 0; first < frames; first += rangeFrames) {
    const uint64_t count = std::min(rangeFrames, frames - first);
    const bool last = first + count == frames;
    const std::size_t index = tasks.size();
    tasks.push_back(pool.submit([&decodeRange, index, first, count, last] { decodeRange(index, first, count, last); }));
  }
  std::size_t waited = 0;
  const auto waitThrough = [&](std::size_t last) {  // the tasks up to `last` (included), their joins settled
    for (; waited <= last && waited < tasks.size(); ++waited) {
      try {
        tasks[waited].wait();
      } catch (...) {
        ok.store(false);
      }
      checkJoin(waited);
    }
  };
  const WavHeader header =
      canonicalHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(info.samplerate), frames);
  if (follow) {
    const uint64_t rangeBytes = rangeFrames * channels * 2;
    const SampleReader decoded = [&](uint64_t at, uint8_t* dst, std::size_t n) -> std::size_t {
      if (n == 0) return 0;
      waitThrough(static_cast<std::size_t>((at + n - 1) / rangeBytes));
      return ok.load() ? entry.readAt(at, dst, n) : 0;
    };
    follow->make(header, decoded);
  }
  waitThrough(tasks.size());
  if (!ok.load()) return false;
  uint8_t head[kWavHeaderSize];
  header.write(head);
  out.entry = entry.commit(head, &out.opened);
  out.frames = frames;
  out.rate = static_cast<uint32_t>(info.samplerate);
  if (out.entry.empty()) return false;
  if (follow) follow->commit();
  return true;
}

}  // namespace kestrova::compressed

namespace kestrova {

using namespace compressed;

std::string decodeClipInRanges(const std::string& path, uint64_t rangeFrames) {
  CacheKey key;
  if (!cacheKeyOf(path, key)) return std::string();
  CacheEntryWriter entry(key);
  Decoded out;
  bool used = false;
  return decodeInRanges(key, entry, rangeFrames, out, used) ? out.entry : std::string();
}

}  // namespace kestrova
