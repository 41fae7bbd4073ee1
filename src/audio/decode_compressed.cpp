// The front of the compressed clips: which library decodes a container,
// the checks every decoding passes, and the way from decoded frames to the
// loader's image (through the decoded cache when the clip is a file).
//
// Checks, whatever the library: at most two channels; a rate the mix can
// take (8 000 to 768 000 Hz); at least one frame; no more frames than an
// image can count; and no fewer than the container declares when its count
// is exact (FLAC, Ogg, AIFF, M4A, MP3 with a LAME/Xing header): a shorter
// stream is a truncated or lying file. Frames go to the sink as they are
// decoded, so memory follows what the file really holds, never what its
// header claims.
#include "audio/decode_compressed.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "audio/audio.h"
#include "audio/byteio.h"
#include "audio/compressed_decoder.h"
#include "audio/decoded_cache.h"
#include "audio/mpeg_header.h"
#include "audio/resample.h"
#include "audio/worker_pool.h"

namespace kestrova {

namespace {

// The rate the mix resamples other rates to.
constexpr uint32_t kMixRate = 22050;

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;  // a multiple of 8

// The 44-byte header of the canonical 16-bit WAV of `frames` frames.
WavHeader canonicalHeader(uint16_t channels, uint32_t rate, uint64_t frames) {
  WavHeader h;
  h.channels = channels;
  h.sampleRate = rate;
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = h.sampleRate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(frames * h.blockAlign);
  h.riffSize = h.dataSize + 36;
  return h;
}

// Checks the stream as the front requires, and counts its frames.
class CheckedSink : public DecodeSink {
 public:
  bool start(const StreamFormat& format, AudioFailure& reason) override {
    if (format.channels < 1 || format.channels > 2) {
      reason = AudioFailure::UnsupportedCoding;
      return false;
    }
    if (format.rate < kLowestResampledRate || format.rate > kHighestResampledRate) {
      reason = AudioFailure::UnsupportedCoding;
      return false;
    }
    format_ = format;
    return begin(reason);
  }
  bool write(const void* frames, std::size_t count, AudioFailure& reason) override {
    const uint64_t bytes = (frames_ + count) * format_.channels * 2;
    if (bytes > kMaxDecodedBytes) {
      reason = AudioFailure::TooLarge;
      return false;
    }
    frames_ += count;
    return take(frames, count, reason);
  }
  const StreamFormat& format() const { return format_; }
  uint64_t frames() const { return frames_; }

 protected:
  virtual bool begin(AudioFailure&) { return true; }
  virtual bool take(const void* frames, std::size_t count, AudioFailure& reason) = 0;
  StreamFormat format_;
  uint64_t frames_ = 0;
};

// Counts frames only (the probe without a cache).
class CountingSink final : public CheckedSink {
 public:
  SampleType type() const override { return SampleType::Int16; }

 protected:
  bool take(const void*, std::size_t, AudioFailure&) override { return true; }
};

// Frames into a canonical 16-bit WAV: into a cache entry when one can be
// written, else into memory.
class WavSink final : public CheckedSink {
 public:
  explicit WavSink(CacheEntryWriter* entry) : entry_(entry && entry->isOpen() ? entry : nullptr) {}
  SampleType type() const override { return SampleType::Int16; }

  bool finish(AudioFailure& reason) {
    if (!flush(reason)) return false;
    header_ = canonicalHeader(format_.channels, format_.rate, frames_);
    if (!entry_) header_.write(memory_.data());
    return true;
  }
  // The entry's path after commit, or empty.
  std::string commit() {
    uint8_t bytes[kWavHeaderSize];
    header_.write(bytes);
    return entry_ ? entry_->commit(bytes) : std::string();
  }
  bool inMemory() const { return entry_ == nullptr; }
  const std::vector<uint8_t>& memory() const { return memory_; }

 protected:
  bool begin(AudioFailure& reason) override {
    if (!entry_) {
      try {
        memory_.resize(kWavHeaderSize);
      } catch (const std::bad_alloc&) {
        reason = AudioFailure::NoMemory;
        return false;
      }
      return true;
    }
    buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (buffer_) return true;
    entry_ = nullptr;  // into memory after all
    return begin(reason);
  }
  bool take(const void* frames, std::size_t count, AudioFailure& reason) override {
    const auto* in = static_cast<const int16_t*>(frames);
    const std::size_t samples = count * format_.channels;
    if (!entry_) {
      const std::size_t at = memory_.size();
      try {
        memory_.resize(at + 2 * samples);
      } catch (const std::bad_alloc&) {
        reason = AudioFailure::NoMemory;
        return false;
      }
      for (std::size_t i = 0; i < samples; ++i) putI16(memory_.data() + at + 2 * i, in[i]);
      return true;
    }
    for (std::size_t i = 0; i < samples; ++i) {
      if (held_ == kBufferBytes && !flush(reason)) return false;
      putI16(buffer_.get() + held_, in[i]);
      held_ += 2;
    }
    return true;
  }

 private:
  bool flush(AudioFailure& reason) {
    if (!entry_ || held_ == 0) return true;
    if (!entry_->write(buffer_.get(), held_)) {
      reason = AudioFailure::WriteFailed;  // never shown: the caller decodes again in memory
      failedEntry_ = true;
      return false;
    }
    held_ = 0;
    return true;
  }

 public:
  bool failedEntry_ = false;

 private:
  CacheEntryWriter* entry_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t held_ = 0;
  std::vector<uint8_t> memory_;
  WavHeader header_;
};

class FloatSink final : public CheckedSink {
 public:
  explicit FloatSink(FloatClip& out) : out_(out) {}
  SampleType type() const override { return SampleType::Float32; }

 protected:
  bool take(const void* frames, std::size_t count, AudioFailure& reason) override {
    const auto* in = static_cast<const float*>(frames);
    try {
      out_.samples.insert(out_.samples.end(), in, in + count * format_.channels);
    } catch (const std::bad_alloc&) {
      reason = AudioFailure::NoMemory;
      return false;
    }
    return true;
  }

 private:
  FloatClip& out_;
};

// Runs the decoder of the container, then the checks of the whole stream.
DecodeStatus decodeInto(ByteSource& source, CompressedKind kind, CheckedSink& sink) {
  DecodeStatus status;
  if (source.size() == 0) {
    status.reason = AudioFailure::NotASoundFile;
    return status;
  }
  switch (kind) {
    case CompressedKind::None:
      status.reason = AudioFailure::NotASoundFile;
      return status;
    case CompressedKind::Mp4:
    case CompressedKind::Adts:
      status = decodeWithFfmpeg(source, sink);
      break;
    default:
      status = decodeWithSndfile(source, sink);
      // What libsndfile does not read (or reads in part) FFmpeg may.
      if (!status.ok && !status.noMemory && sink.frames() == 0 && sink.format().channels == 0)
        status = decodeWithFfmpeg(source, sink);
      break;
  }
  if (!status.ok) return status;
  const uint64_t declared = sink.format().declaredFrames;
  const bool exactCount = kind != CompressedKind::Mpeg || hasXingHeader(source);
  if (exactCount && declared > sink.frames()) {
    status.ok = false;
    status.reason = AudioFailure::Truncated;
  } else if (sink.frames() == 0) {
    status.ok = false;
    status.reason = AudioFailure::NotASoundFile;
  }
  return status;
}

AudioResult refusal(const DecodeStatus& status) {
  if (status.noMemory) return AudioResult::failure(AudioFailure::NoMemory);
  const AudioFailure kind = status.reason == AudioFailure::None ? AudioFailure::NotASoundFile : status.reason;
  return AudioResult::failure(kind, AudioField::Header, 0);
}

// The decoded WAV of a clip: the path of its cache entry, or its bytes in
// `memory` when no entry could be written.
struct Decoded {
  std::string entry;
  std::vector<uint8_t> memory;
  uint64_t frames = 0;
  uint32_t rate = 0;
};

// Decodes into a WavSink; `entry` null decodes into memory.
AudioResult decodeOnce(ByteSource& source, CompressedKind kind, CacheEntryWriter* entry, Decoded& out,
                       bool& entryFailed) {
  WavSink sink(entry);
  DecodeStatus status = decodeInto(source, kind, sink);
  AudioFailure reason = AudioFailure::None;
  if (status.ok && !sink.finish(reason)) {
    status.ok = false;
    status.reason = reason;
  }
  entryFailed = sink.failedEntry_;
  if (!status.ok) return refusal(status);
  out.frames = sink.frames();
  out.rate = sink.format().rate;
  if (sink.inMemory()) {
    out.memory = sink.memory();
    return AudioResult::success(0);
  }
  out.entry = sink.commit();
  entryFailed = out.entry.empty();
  return entryFailed ? AudioResult::failure(AudioFailure::WriteFailed) : AudioResult::success(0);
}

// Into a cache entry when `key` is given and the cache takes it; into
// memory otherwise, or when the cache fails midway (a full disk).
AudioResult decodeToWav(ByteSource& source, const CacheKey* key, Decoded& out) {
  const CompressedKind kind = sniffCompressed(source);
  bool entryFailed = false;
  if (key) {
    CacheEntryWriter entry(*key);
    if (entry.isOpen()) {
      const AudioResult r = decodeOnce(source, kind, &entry, out, entryFailed);
      if (!entryFailed) return r;
      out = Decoded();
    }
  }
  return decodeOnce(source, kind, nullptr, out, entryFailed);
}

int32_t tenThousandths(uint64_t frames, uint32_t rate) {
  const double t = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

// The frames and rate of a valid cache entry (a canonical WAV).
bool entryFrames(const std::string& entry, uint64_t& frames, uint32_t& rate) {
  FileByteSource f(entry);
  uint8_t head[kWavHeaderSize];
  if (!f.isOpen() || f.readAt(0, head, kWavHeaderSize) != kWavHeaderSize) return false;
  const WavHeader h = WavHeader::read(head);
  if (h.blockAlign == 0 || h.sampleRate == 0) return false;
  frames = h.dataSize / h.blockAlign;
  rate = h.sampleRate;
  return true;
}

// A long FLAC clip is decoded in one range per processor, each of at least
// kMinRangeFrames frames (a shorter clip decodes in one pass).
constexpr uint64_t kMinRangeFrames = uint64_t{1} << 20;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Decodes the FLAC file of `key` into `entry` in ranges of `rangeFrames`
// frames (0: as kMinRangeFrames says), one task of the pool each: every
// range opens the file for itself, seeks to its first frame (FLAC seeks to the exact sample) and decodes its
// frames into its own place of the image. False when the file is no FLAC
// stream of a known length the front takes, is shorter than two ranges, or
// a range does not give exactly its frames: the caller decodes it in one
// pass then, which reports what is wrong (into a new entry when `used`
// says this one was written to).
bool decodeFlacInRanges(const CacheKey& key, CacheEntryWriter& entry, uint64_t rangeFrames, std::string& out,
                        bool& used) {
  used = false;
  SF_INFO info = {};
  {
    std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open(key.path.c_str(), SFM_READ, &info));
    if (!sf) return false;
  }
  const uint64_t frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  if (rangeFrames == 0) {
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    rangeFrames = std::max(kMinRangeFrames, (frames + cores - 1) / cores);
  }
  rangeFrames = (std::max<uint64_t>(rangeFrames, 4) + 3) / 4 * 4;  // pieces at 8-byte offsets
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || !info.seekable || info.channels < 1 ||
      info.channels > 2 || info.samplerate < static_cast<int>(kLowestResampledRate) ||
      info.samplerate > static_cast<int>(kHighestResampledRate) || frames < 2 * rangeFrames ||
      frames * info.channels * 2 > kMaxDecodedBytes || !entry.isOpen())
    return false;
  const unsigned channels = static_cast<unsigned>(info.channels);
  used = true;
  std::atomic<bool> ok{true};
  auto decodeRange = [&](uint64_t first, uint64_t count, bool last) {
    constexpr std::size_t kPiece = 4096;  // frames: a multiple of 4
    SF_INFO own = {};
    std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open(key.path.c_str(), SFM_READ, &own));
    std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[kPiece * channels]);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kPiece * channels * 2]);
    if (!sf || !shorts || !bytes || own.channels != info.channels || own.frames != info.frames ||
        sf_seek(sf.get(), static_cast<sf_count_t>(first), SEEK_SET) != static_cast<sf_count_t>(first))
      return ok.store(false);
    for (uint64_t done = 0; done < count && ok.load(std::memory_order_relaxed);) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPiece, count - done));
      if (sf_readf_short(sf.get(), shorts.get(), static_cast<sf_count_t>(want)) != static_cast<sf_count_t>(want))
        return ok.store(false);
      for (std::size_t i = 0; i < want * channels; ++i) putI16(bytes.get() + 2 * i, shorts[i]);
      if (!entry.writeAt((first + done) * channels * 2, bytes.get(), want * channels * 2)) return ok.store(false);
      done += want;
    }
    // The stream holds no frame beyond the count its header declares.
    if (last && sf_readf_short(sf.get(), shorts.get(), 1) != 0) ok.store(false);
    if (sf_error(sf.get()) != SF_ERR_NO_ERROR) ok.store(false);
  };
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  for (uint64_t first = 0; first < frames; first += rangeFrames) {
    const uint64_t count = std::min(rangeFrames, frames - first);
    const bool last = first + count == frames;
    tasks.push_back(pool.submit([&decodeRange, first, count, last] { decodeRange(first, count, last); }));
  }
  for (WorkerPool::Task& task : tasks) {
    try {
      task.wait();
    } catch (...) {
      ok.store(false);
    }
  }
  if (!ok.load()) return false;
  uint8_t header[kWavHeaderSize];
  canonicalHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(info.samplerate), frames).write(header);
  out = entry.commit(header);
  return !out.empty();
}

}  // namespace

std::string decodeClipInRanges(const std::string& path, uint64_t rangeFrames) {
  CacheKey key;
  if (!cacheKeyOf(path, key)) return std::string();
  CacheEntryWriter entry(key);
  std::string out;
  bool used = false;
  return decodeFlacInRanges(key, entry, rangeFrames, out, used) ? out : std::string();
}

bool isCompressedClip(ByteSource& source) { return sniffCompressed(source) != CompressedKind::None; }

AudioResult loadCompressedClip(ByteSource& source, const std::string* path, WavImage& image, LoadMode mode) {
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  if (keyed) {
    const std::string entry = findCacheEntry(key);
    if (!entry.empty()) {
      const AudioResult r = loadClip("=", entry, image, mode);
      if (r.ok() || r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) return r;
    }
  }
  Decoded decoded;
  const AudioResult r = decodeToWav(source, keyed ? &key : nullptr, decoded);
  if (!r.ok()) {
    if (r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) image.reset();
    return r;
  }
  if (!decoded.entry.empty()) return loadClip("=", decoded.entry, image, mode);
  MemoryByteSource memory(decoded.memory.data(), decoded.memory.size());
  return loadClipFrom(memory, image, mode);
}

void prepareDecodedClips(const std::vector<std::string>& paths) {
  if (decodedCacheLimit() == 0) return;
  std::vector<CacheKey> keys;
  // A clip named again (a long list uses its clips over and over) is looked
  // at once; two paths of one file are told apart by the key's real path.
  std::set<std::string> pathsSeen;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    if (!pathsSeen.insert(path).second) continue;
    CacheKey key;
    if (!cacheKeyOf(path, key) || !seen.insert(key.path).second) continue;
    FileByteSource source(key.path);
    if (!source.isOpen() || !isCompressedClip(source) || !findCacheEntry(key, EntryCheck::Header).empty()) continue;
    keys.push_back(std::move(key));
  }
  if (keys.empty()) return;
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(keys.size());
  for (const CacheKey& key : keys) {
    tasks.push_back(pool.submit([&key] {
      FileByteSource source(key.path);
      CacheEntryWriter entry(key);
      if (!source.isOpen() || !entry.isOpen()) return;
      const CompressedKind kind = sniffCompressed(source);
      std::string ranged;
      bool used = false;
      if (kind == CompressedKind::Flac && decodeFlacInRanges(key, entry, 0, ranged, used)) return;
      std::optional<CacheEntryWriter> again;  // a failed ranged decoding leaves its entry unusable
      if (used && !again.emplace(key).isOpen()) return;
      Decoded decoded;
      bool entryFailed = false;
      decodeOnce(source, kind, again ? &*again : &entry, decoded, entryFailed);
    }));
  }
  for (WorkerPool::Task& task : tasks) {
    try {
      task.wait();
    } catch (...) {
      // A clip that failed here is decoded again, and reported, by its probe.
    }
  }
}

AudioResult decodeCompressedToWav(ByteSource& source, std::vector<uint8_t>& wav) {
  Decoded decoded;
  const AudioResult r = decodeToWav(source, nullptr, decoded);
  wav = std::move(decoded.memory);
  return r;
}

bool loadCompressedClipForMix(const std::string& path, WavImage& image, LoadMode mode, AudioResult& result) {
  CacheKey key;
  if (!cacheKeyOf(path, key)) return false;
  std::string entry = findCacheEntry(key);
  if (entry.empty()) {
    FileByteSource source(path);
    if (!source.isOpen() || !isCompressedClip(source)) return false;
    Decoded decoded;
    if (!decodeToWav(source, &key, decoded).ok() || decoded.entry.empty()) return false;
    entry = decoded.entry;
  }
  FileByteSource file(entry);
  uint8_t head[kWavHeaderSize];
  if (!file.isOpen() || file.readAt(0, head, kWavHeaderSize) != kWavHeaderSize) return false;
  WavHeader h = WavHeader::read(head);
  if (isMixRate(h.sampleRate) || !isResampledRate(h.sampleRate) || h.blockAlign == 0) return false;

  // The image the loader would make in this mode, 16-bit at the entry's rate.
  const unsigned inChannels = h.channels;
  const bool mono = inChannels == 2 && (mode == LoadMode::Left || mode == LoadMode::Average);
  const uint64_t frames = h.dataSize / h.blockAlign;
  if (mono) {
    h.channels = 1;
    h.blockAlign = 2;
    h.byteRate = h.sampleRate * 2;
    h.dataSize = static_cast<uint32_t>(frames * 2);
    h.riffSize = h.dataSize + 36;
  }
  std::vector<uint8_t> piece;
  uint64_t at = kWavHeaderSize;
  const int32_t size = resampleFrames(h, frames, kMixRate, image, [&](float* dst, std::size_t n) {
    piece.resize(n * 2 * inChannels);
    const std::size_t got = file.readAt(at, piece.data(), piece.size());
    // Silence for bytes a read does not give (an entry cut since it was checked).
    if (got < piece.size()) std::memset(piece.data() + got, 0, piece.size() - got);
    at += piece.size();
    const uint8_t* p = piece.data();
    for (std::size_t j = 0; j < n; ++j, p += 2 * inChannels) {
      if (!mono) {
        for (unsigned c = 0; c < inChannels; ++c) dst[j * inChannels + c] = getI16(p + 2 * c) / 32768.0f;
      } else if (mode == LoadMode::Left) {
        dst[j] = getI16(p) / 32768.0f;
      } else {
        dst[j] = static_cast<int16_t>((getI16(p) + getI16(p + 2)) / 2) / 32768.0f;
      }
    }
  });
  if (size == kWavBadFormat) return false;
  if (size < 0) {
    image.reset();
    result = AudioResult::failure(AudioFailure::NoMemory);
  } else {
    result = AudioResult::success(size);
  }
  return true;
}

AudioResult probeCompressedClip(ByteSource& source, const std::string* path, int32_t& duration) {
  duration = 0;
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  if (keyed) {
    uint64_t frames = 0;
    uint32_t rate = 0;
    // The frame count is in the header; the samples are checked by the load.
    const std::string entry = findCacheEntry(key, EntryCheck::Header);
    if (!entry.empty() && entryFrames(entry, frames, rate)) {
      duration = tenThousandths(frames, rate);
      return AudioResult::success(0);
    }
    // Decoded once, into the cache, for the loads that follow.
    Decoded decoded;
    const AudioResult r = decodeToWav(source, &key, decoded);
    if (!r.ok()) return r;
    duration = tenThousandths(decoded.frames, decoded.rate);
    return r;
  }
  CountingSink sink;
  const DecodeStatus status = decodeInto(source, sniffCompressed(source), sink);
  if (!status.ok) return refusal(status);
  duration = tenThousandths(sink.frames(), sink.format().rate);
  return AudioResult::success(0);
}

AudioResult decodeClipFloat(const std::string& path, FloatClip& out) {
  out = FloatClip();
  FileByteSource source(path);
  if (!source.isOpen()) return openFailure(path);
  FloatSink sink(out);
  if (isCompressedClip(source)) {
    const DecodeStatus status = decodeInto(source, sniffCompressed(source), sink);
    if (!status.ok) {
      out = FloatClip();
      return refusal(status);
    }
    out.rate = sink.format().rate;
    out.channels = sink.format().channels;
    return AudioResult::success(0);
  }
  // A WAV clip: libsndfile's float samples when it reads the file (wide
  // PCM and float keep their precision), else our loader's image.
  if (decodeWithSndfile(source, sink).ok && sink.frames() > 0) {
    out.rate = sink.format().rate;
    out.channels = sink.format().channels;
    return AudioResult::success(0);
  }
  out = FloatClip();
  WavImage image;
  const AudioResult loaded = loadClip("=", path, image, LoadMode::AsStored);
  if (!loaded.ok()) return loaded;
  const WavHeader h = image.header();
  const unsigned bytes = h.bitsPerSample / 8u;
  if ((bytes != 1 && bytes != 2) || h.channels < 1)
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::BitsPerSample, 34);
  const std::size_t n = h.dataSize / bytes;
  try {
    out.samples.resize(n);
  } catch (const std::bad_alloc&) {
    return AudioResult::failure(AudioFailure::NoMemory);
  }
  // 16-bit samples / 32 768, 8-bit ones (unsigned) / 128 around 128.
  const uint8_t* p = image.samples();
  for (std::size_t i = 0; i < n; ++i) {
    out.samples[i] = bytes == 2 ? getI16(p + 2 * i) / 32768.0f : (static_cast<int>(p[i]) - 128) / 128.0f;
  }
  out.rate = h.sampleRate;
  out.channels = h.channels;
  return AudioResult::success(0);
}

void floatTo16(const float* in, std::size_t n, int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = std::nearbyint(in[i] * 32768.0f);
    out[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v);
  }
}

}  // namespace kestrova
