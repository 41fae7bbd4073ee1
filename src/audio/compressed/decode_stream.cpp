// Compressed clips read as they are decoded (decode_stream.h), and the
// sources of a music piece read in ranges (openCompressedForMix).
#include "audio/compressed/decode_stream.h"

#include <algorithm>
#include <cstring>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_dispatch.h"
#include "audio/compressed/decode_sinks.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/compressed/mix_image.h"
#include "audio/compressed/mpeg_header.h"
#include "audio/dsp/resample.h"
#include "base/byteio.h"

namespace kestrova::compressed {

// --- The window and its thread ------------------------------------------------------

StreamedWav::~StreamedWav() { stop(); }

void StreamedWav::setWindow(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) capacity_ = std::max<std::size_t>(bytes, std::size_t{1} << 16);
}

AudioResult StreamedWav::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

uint64_t StreamedWav::producedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return produced_;
}

void StreamedWav::stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

void StreamedWav::startLocked() {
  if (ring_.size() != capacity_) ring_.assign(capacity_, 0);
  started_ = true;
  stopping_ = false;
  done_ = false;
  thread_ = std::thread(&StreamedWav::run, this);
}

void StreamedWav::run() {
  AudioResult outcome;
  try {
    outcome = produce();
  } catch (...) {
    outcome = AudioResult::failure(AudioFailure::NoMemory);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;  // stopped or started again: this run's outcome is nobody's
  done_ = true;
  if (outcome.ok() && end_ < header_.dataSize)
    outcome = AudioResult::failure(
        AudioFailure::Truncated, std::to_string(end_ / std::max<uint16_t>(1, header_.blockAlign)) + " frames of the " +
                                     std::to_string(header_.dataSize / std::max<uint16_t>(1, header_.blockAlign)) +
                                     " the header declares");
  if (!outcome.ok()) failure_ = outcome;
  changed_.notify_all();
}

bool StreamedWav::push(const uint8_t* data, std::size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t total = header_.dataSize;
  while (n > 0) {
    if (stopping_) return false;
    if (end_ >= total) return true;  // past the count the header gives: not part of the clip
    n = static_cast<std::size_t>(std::min<uint64_t>(n, total - end_));
    if (end_ < begin_) {  // bytes no reader wants any more (a start past them)
      const std::size_t skip = static_cast<std::size_t>(std::min<uint64_t>(n, begin_ - end_));
      end_ += skip;
      produced_ += skip;
      data += skip;
      n -= skip;
      continue;
    }
    const std::size_t space = capacity_ - static_cast<std::size_t>(end_ - begin_);
    if (space == 0) {
      changed_.wait(lock);
      continue;
    }
    const std::size_t m = std::min(n, space);
    const std::size_t at = static_cast<std::size_t>(end_ % capacity_);
    const std::size_t first = std::min(m, capacity_ - at);
    std::memcpy(ring_.data() + at, data, first);
    std::memcpy(ring_.data(), data + first, m - first);
    end_ += m;
    produced_ += m;
    data += m;
    n -= m;
    changed_.notify_all();
  }
  return true;
}

std::size_t StreamedWav::readSamples(uint64_t at, uint8_t* dst, std::size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !restarting_; });
  try {
    if (!started_) {
      begin_ = highest_ = at;
      startLocked();
    } else if (at < begin_) {
      // Behind the window: the decoding starts again from the clip's start,
      // keeping nothing before `at`.
      restarting_ = true;
      stopping_ = true;
      changed_.notify_all();
      lock.unlock();
      if (thread_.joinable()) thread_.join();
      lock.lock();
      begin_ = highest_ = at;
      end_ = 0;
      failure_ = AudioResult();
      restarting_ = false;
      startLocked();
      changed_.notify_all();
    }
  } catch (...) {  // no memory for the window, or no thread
    restarting_ = false;
    failure_ = AudioResult::failure(AudioFailure::NoMemory);
    done_ = true;
    changed_.notify_all();
    return 0;
  }
  const auto held = reading_.insert(at);
  highest_ = std::max(highest_, at + n);
  // The window follows the furthest reader, never past one still reading.
  const auto advance = [this] {
    uint64_t from = highest_ > capacity_ / 2 ? highest_ - capacity_ / 2 : 0;
    if (!reading_.empty()) from = std::min(from, *reading_.begin());
    if (from > begin_) {
      begin_ = from;
      changed_.notify_all();
    }
  };
  advance();
  changed_.wait(lock, [&] { return !restarting_ && (end_ >= at + n || done_); });
  std::size_t got = 0;
  if (end_ > at) {
    got = static_cast<std::size_t>(std::min<uint64_t>(n, end_ - at));
    const std::size_t from = static_cast<std::size_t>(at % capacity_);
    const std::size_t first = std::min(got, capacity_ - from);
    std::memcpy(dst, ring_.data() + from, first);
    std::memcpy(dst + first, ring_.data(), got - first);
  }
  reading_.erase(held);
  advance();
  return got;
}

std::size_t StreamedWav::readAt(uint64_t offset, uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  if (offset < kWavHeaderSize) {
    uint8_t head[kWavHeaderSize];
    header_.write(head);
    done = static_cast<std::size_t>(std::min<uint64_t>(n, kWavHeaderSize - offset));
    std::memcpy(dst, head + offset, done);
  }
  const uint64_t total = header_.dataSize;
  while (done < n) {
    const uint64_t at = offset + done - kWavHeaderSize;
    if (at >= total) break;
    // Pieces of a quarter of the window at most: a read always fits it.
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>({n - done, capacity_ / 4, total - at}));
    const std::size_t got = readSamples(at, dst + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

namespace {

// --- A clip decoded from its file -----------------------------------------------------

class DecodedStream;

// The decoder's frames, as the canonical WAV's bytes, into the stream.
class StreamSink final : public CheckedSink {
 public:
  StreamSink(DecodedStream& to, const WavHeader& expected) : to_(to), expected_(expected) {
    allowBytes(kMaxStreamedBytes);
  }

 protected:
  bool begin(AudioFailure& reason) override {
    // The same stream as when it was opened.
    if (format_.rate == expected_.sampleRate && format_.channels == expected_.channels) return true;
    reason = AudioFailure::NotASoundFile;
    return false;
  }
  bool take(const int16_t* frames, std::size_t count, AudioFailure& reason) override;

 private:
  DecodedStream& to_;
  WavHeader expected_;
  std::vector<uint8_t> bytes_;
};

class DecodedStream final : public StreamedWav {
 public:
  DecodedStream(std::string path, CompressedKind kind, const WavHeader& header)
      : StreamedWav(header), path_(std::move(path)), kind_(kind) {}
  ~DecodedStream() override { stop(); }
  bool give(const uint8_t* data, std::size_t n) { return push(data, n); }

 protected:
  AudioResult produce() override {
    FileByteSource source(path_);
    if (!source.isOpen()) return openFailure(path_);
    StreamSink sink(*this, header());
    return decodeInto(source, kind_, sink);
  }

 private:
  std::string path_;
  CompressedKind kind_;
};

bool StreamSink::take(const int16_t* frames, std::size_t count, AudioFailure& reason) {
  const std::size_t n = count * format_.channels;
  bytes_.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) putI16(bytes_.data() + 2 * i, frames[i]);
  if (to_.give(bytes_.data(), bytes_.size())) return true;
  reason = AudioFailure::WriteFailed;  // the stream is stopping: never reported
  return false;
}

// Stops a decoding at its start, once the stream's format is known.
class FormatSink final : public CheckedSink {
 public:
  FormatSink() { allowBytes(kMaxStreamedBytes); }
  bool seen() const { return seen_; }

 protected:
  bool begin(AudioFailure& reason) override {
    seen_ = true;
    reason = AudioFailure::None;
    return false;
  }
  bool take(const int16_t*, std::size_t, AudioFailure&) override { return false; }

 private:
  bool seen_ = false;
};

}  // namespace

bool declaredFormat(ByteSource& source, StreamFormat& format, bool& exact, AudioResult& result) {
  const CompressedKind kind = sniffCompressed(source);
  FormatSink sink;
  const AudioResult started = decodeInto(source, kind, sink);
  if (!sink.seen()) {
    result = started;
    return false;
  }
  result = AudioResult();
  format = sink.format();
  exact = (kind != CompressedKind::Mpeg || hasXingHeader(source)) && format.declaredFrames > 0 && format.links == 1;
  return true;
}

namespace {

// The stream of the compressed clip in `source` (at `path`), its header
// from the container (frames counted by a decoding when the container does
// not give them exactly); null with `result` when it cannot be decoded.
std::shared_ptr<DecodedStream> openDecodedStream(ByteSource& source, const std::string& path, AudioResult& result) {
  const CompressedKind kind = sniffCompressed(source);
  StreamFormat f;
  bool exact = false;
  if (!declaredFormat(source, f, exact, result)) return nullptr;
  uint64_t frames = f.declaredFrames;
  if (!exact) {
    CountingSink counting;
    counting.allowBytes(kMaxStreamedBytes);
    result = decodeInto(source, kind, counting);
    if (!result.ok()) return nullptr;
    frames = counting.frames();
  }
  if (frames * f.channels * 2 > kMaxStreamedBytes) {
    result = AudioResult::failure(AudioFailure::TooLarge, AudioField::Header, 0);
    return nullptr;
  }
  result = AudioResult();
  return std::make_shared<DecodedStream>(path, kind, canonicalHeader(f.channels, f.rate, frames));
}

// --- The mix's image of a clip at a rate the mix resamples ------------------------------

// The header of the image the mix loads in `mode` of a decoded clip of
// header `h` (mixImageOf's).
WavHeader mixHeaderOf(const WavHeader& h, LoadMode mode) {
  const bool mono = h.channels == 2 && (mode == LoadMode::Left || mode == LoadMode::Average);
  const uint64_t frames = h.blockAlign > 0 ? h.dataSize / h.blockAlign : 0;
  return canonicalHeader(static_cast<uint16_t>(mono ? 1 : h.channels), kMixRate,
                         resampledFrames(frames, h.sampleRate, kMixRate));
}

class MixStream final : public StreamedWav {
 public:
  MixStream(std::shared_ptr<SharedClipSource> in, const WavHeader& inHeader, LoadMode mode)
      : StreamedWav(mixHeaderOf(inHeader, mode)), in_(std::move(in)), inHeader_(inHeader), mode_(mode) {}
  ~MixStream() override { stop(); }

 protected:
  AudioResult produce() override {
    const SampleReader read = [this](uint64_t at, uint8_t* dst, std::size_t n) {
      return in_->readAt(kWavHeaderSize + at, dst, n);
    };
    WavHeader made;
    bool checked = false;
    const AudioResult r = mixImageOf(inHeader_, read, mode_, made, [&](const uint8_t* bytes, std::size_t n) {
      // The header this stream gave before any sample must be the image's.
      if (!checked && (made.dataSize != header().dataSize || made.channels != header().channels ||
                       made.sampleRate != header().sampleRate))
        return false;
      checked = true;
      // A clip that ends before its count ends this image there too.
      return in_->failure().ok() && push(bytes, n);
    });
    if (const AudioResult in = in_->failure(); !in.ok()) return in;
    return r;
  }

 private:
  std::shared_ptr<SharedClipSource> in_;
  WavHeader inHeader_;
  LoadMode mode_;
};

// --- A cache entry ------------------------------------------------------------------

// An open cache entry read by any thread (its reads one at a time).
class EntryWav final : public SharedClipSource {
 public:
  explicit EntryWav(CacheEntry entry) : entry_(std::move(entry)) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry_.readAt(offset, dst, n);
  }
  uint64_t size() const override { return entry_.size(); }
  AudioResult failure() const override { return AudioResult(); }
  uint64_t producedBytes() const override { return entry_.size() - std::min<uint64_t>(entry_.size(), kWavHeaderSize); }
  const WavHeader& header() const { return entry_.header(); }

 private:
  CacheEntry entry_;
  std::mutex mutex_;
};

// The window of the stream a MixStream reads from: it reads in order, alone.
constexpr std::size_t kInnerWindow = std::size_t{1} << 20;

// A compressed clip file that is not something else (a pipe could block).
bool compressedFile(FileByteSource& source, const std::string& path) {
  return source.isOpen() && specialFileFailure(path).ok() && isCompressedClip(source);
}

}  // namespace

}  // namespace kestrova::compressed

namespace kestrova {

using namespace compressed;

std::shared_ptr<SharedClipSource> openCompressedForMix(const std::string& path, LoadMode mode, std::size_t windowBytes,
                                                       AudioResult& result) {
  result = AudioResult();
  FileByteSource source(path);
  if (!compressedFile(source, path)) return nullptr;
  CacheKey key;
  if (cacheKeyOf(path, key)) {
    CacheEntry entry;
    if (openCacheEntry(key, EntryCheck::Whole, entry)) {
      const WavHeader h = entry.header();
      if (isMixRate(h.sampleRate)) return std::make_shared<EntryWav>(std::move(entry));
      if (!isResampledRate(h.sampleRate)) return nullptr;
      CacheEntry mix;
      if (openCacheEntry(mixImageKey(key, mode), EntryCheck::Whole, mix) && mix.header().sampleRate == kMixRate)
        return std::make_shared<EntryWav>(std::move(mix));
      auto stream = std::make_shared<MixStream>(std::make_shared<EntryWav>(std::move(entry)), h, mode);
      stream->setWindow(windowBytes);
      return stream;
    }
  }
  std::shared_ptr<DecodedStream> decoded = openDecodedStream(source, path, result);
  if (!decoded) return nullptr;
  const WavHeader h = decoded->header();
  if (isMixRate(h.sampleRate)) {
    decoded->setWindow(windowBytes);
    return decoded;
  }
  if (!isResampledRate(h.sampleRate)) return nullptr;
  decoded->setWindow(kInnerWindow);
  auto stream = std::make_shared<MixStream>(std::move(decoded), h, mode);
  stream->setWindow(windowBytes);
  return stream;
}

std::shared_ptr<SharedClipSource> openCompressedStream(const std::string& path, AudioResult& result) {
  result = AudioResult();
  FileByteSource source(path);
  if (!compressedFile(source, path)) return nullptr;
  return openDecodedStream(source, path, result);
}

}  // namespace kestrova
