// Decoding in ranges (decode_ranges.h).
#include "audio/compressed/decode_ranges.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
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
      frames * info.channels * 2 > kMaxDecodedBytes || !entry.isOpen())
    return false;
  const unsigned channels = static_cast<unsigned>(info.channels);
  used = true;
  std::atomic<bool> ok{true};
  auto decodeRange = [&](uint64_t first, uint64_t count, bool last) {
    constexpr std::size_t kPiece = 4096;  // frames: a multiple of 4
    SF_INFO own = {};
    std::unique_ptr<SNDFILE, SndfileCloser> sf = openForRanges(key.path, own);
    std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[kPiece * channels]);
    std::unique_ptr<float[]> floats(opus ? new (std::nothrow) float[kPiece * channels] : nullptr);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kPiece * channels * 2]);
    if (!sf || !shorts || (opus && !floats) || !bytes || own.channels != info.channels ||
        own.frames != info.frames || own.samplerate != info.samplerate ||
        sf_seek(sf.get(), static_cast<sf_count_t>(first), SEEK_SET) != static_cast<sf_count_t>(first))
      return ok.store(false);
    auto read = [&](std::size_t want) -> sf_count_t {
      if (!opus) return sf_readf_short(sf.get(), shorts.get(), static_cast<sf_count_t>(want));
      const sf_count_t got = sf_readf_float(sf.get(), floats.get(), static_cast<sf_count_t>(want));
      if (got > 0) floatTo16(floats.get(), static_cast<std::size_t>(got) * channels, shorts.get());
      return got;
    };
    for (uint64_t done = 0; done < count && ok.load(std::memory_order_relaxed);) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPiece, count - done));
      if (read(want) != static_cast<sf_count_t>(want)) return ok.store(false);
      for (std::size_t i = 0; i < want * channels; ++i) putI16(bytes.get() + 2 * i, shorts[i]);
      if (!entry.writeAt((first + done) * channels * 2, bytes.get(), want * channels * 2)) return ok.store(false);
      done += want;
    }
    // The stream holds no frame beyond the count its header declares.
    if (last && read(1) != 0) ok.store(false);
    if (sf_error(sf.get()) != SF_ERR_NO_ERROR) ok.store(false);
  };
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  for (uint64_t first = 0; first < frames; first += rangeFrames) {
    const uint64_t count = std::min(rangeFrames, frames - first);
    const bool last = first + count == frames;
    tasks.push_back(pool.submit([&decodeRange, first, count, last] { decodeRange(first, count, last); }));
  }
  std::size_t waited = 0;
  const auto waitThrough = [&](std::size_t last) {  // the tasks up to `last` (included)
    for (; waited <= last && waited < tasks.size(); ++waited) {
      try {
        tasks[waited].wait();
      } catch (...) {
        ok.store(false);
      }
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
  out.entry = entry.commit(head);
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
