// The decode sinks (decode_sinks.h).
#include "audio/compressed/decode_sinks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "base/byteio.h"

namespace kestrova::compressed {

namespace {

// Samples go in two bytes at a time, so an even size lets held_ land exactly on the end, which the
// equality test in take() relies on.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;  // a multiple of 8

}  // namespace

MemoryWav::MemoryWav(MemoryWav&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// The self check matters: without it the free would destroy the very block about to be taken over.
MemoryWav& MemoryWav::operator=(MemoryWav&& other) noexcept {
  if (this != &other) {
    std::free(block_);
    block_ = std::exchange(other.block_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

MemoryWav::~MemoryWav() { std::free(block_); }

// Ownership passes to the image, so block_ is cleared before returning or the destructor would
// free memory the image uses.
WavImage MemoryWav::toImage() {
  WavImage image = WavImage::adopt(block_, size_, capacity_);
  block_ = nullptr;
  size_ = capacity_ = 0;
  return image;
}

// Keeps size_ <= capacity_, so the subtraction cannot wrap. From empty, grow(44) allocates 4096
// bytes; a further grow(8192) needs 8236, more than one and a half times 4096 (6144), so 8236 is
// taken. The added bytes are uninitialised.
bool MemoryWav::grow(std::size_t n) {
  if (n > capacity_ - size_) {
    // Half as much again: few moves, and little room left unused at the end.
    std::size_t capacity = std::max<std::size_t>({size_ + n, capacity_ + capacity_ / 2, 4096});
    // Held in a local because a failed realloc leaves the old block valid and still owned here.
    auto* block = static_cast<uint8_t*>(std::realloc(block_, capacity));
    if (!block) {
      capacity = size_ + n;
      block = static_cast<uint8_t*>(std::realloc(block_, capacity));
      if (!block) return false;
    }
    block_ = block;
    capacity_ = capacity;
  }
  size_ += n;
  return true;
}

// Two channels at 48 000 Hz for 48 000 frames give blockAlign 4, byteRate 192 000, dataSize 192
// 000 and riffSize 192 036. Sizes are cut to 32 bits, so callers must bound `frames` beforehand.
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

bool CheckedSink::start(const StreamFormat& format, AudioFailure& reason) {
  if (format.channels < 1 || format.channels > 2) {
    reason = AudioFailure::UnsupportedCoding;
    return false;
  }
  if (format.rate < kLowestResampledRate || format.rate > kHighestResampledRate) {
    reason = AudioFailure::UnsupportedCoding;
    return false;
  }
  format_ = format;
  // An exact count past the largest image: refused before any decoding.
  const uint64_t declaredBytes = format.declaredFrames * format.channels * 2;
  // With a ratio of 256, a 1 000 000-byte file is refused here only for counts up to about 256 MB
  // decoded; a larger claim passes and write() enforces the bound on real frames.
  if (declaredExact_ && declaredBytes > maxBytes_ && declaredBytes / kMostDecodedPerByte <= fileBytes_) {
    reason = AudioFailure::TooLarge;
    return false;
  }
  return begin(reason);
}

bool CheckedSink::write(const int16_t* frames, std::size_t count, AudioFailure& reason) {
  const uint64_t bytes = (frames_ + count) * format_.channels * 2;
  // Tested with the new batch included, so take() never receives a frame past the bound.
  if (bytes > maxBytes_) {
    reason = AudioFailure::TooLarge;
    return false;
  }
  frames_ += count;
  return take(frames, count, reason);
}

WavSink::WavSink(CacheEntryWriter* entry) : entry_(entry && entry->isOpen() ? entry : nullptr) {
  // An entry is a file: its bound is the WAV header's, not an image's.
  if (entry_) allowBytes(kMaxStreamedBytes);
}

// Runs after the last write, when frames_ is final. In memory the header fills the bytes begin()
// reserved; for an entry it waits for commit().
bool WavSink::finish(AudioFailure& reason) {
  if (!flush(reason)) return false;
  header_ = canonicalHeader(format_.channels, format_.rate, frames_);
  if (!entry_) header_.write(memory_.data());
  return true;
}

std::string WavSink::commit(CacheEntry& opened) {
  uint8_t bytes[kWavHeaderSize];
  header_.write(bytes);
  return entry_ ? entry_->commit(bytes, &opened) : std::string();
}

bool WavSink::begin(AudioFailure& reason) {
  // An entry larger than the whole cache would be removed at the end of the
  // batch that wrote it: not written (the clip is then counted, or decoded
  // as it is read).
  if (entry_ && declaredExact_ &&
      format_.declaredFrames * format_.channels * 2 + kWavHeaderSize > decodedCacheLimit()) {
    noteEntryPastBound(entry_->key(), format_.declaredFrames * format_.channels * 2 + kWavHeaderSize);
    failedEntry_ = true;
    reason = AudioFailure::WriteFailed;
    return false;
  }
  if (!entry_) {
    // Reserves the header's place first, so samples start right after it.
    if (memory_.size() == 0 && !memory_.grow(kWavHeaderSize)) {
      reason = AudioFailure::NoMemory;
      return false;
    }
    return true;
  }
  buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  if (buffer_) return true;
  // With entry_ null the call to begin() below takes the memory branch, so it recurses once only.
  // The declared count is tested again because start() used the larger bound of a file.
  entry_ = nullptr;  // into memory after all
  if (format_.declaredFrames * format_.channels * 2 > kMaxDecodedBytes && declaredExact_) {
    reason = AudioFailure::TooLarge;
    return false;
  }
  allowBytes(kMaxDecodedBytes);
  return begin(reason);
}

bool WavSink::take(const int16_t* frames, std::size_t count, AudioFailure& reason) {
  const int16_t* in = frames;
  const std::size_t samples = count * format_.channels;
  if (!entry_) {
    // The offset is taken before growing, but data() is read afterwards, since realloc may move
    // the block.
    const std::size_t at = memory_.size();
    if (!memory_.grow(2 * samples)) {
      reason = AudioFailure::NoMemory;
      return false;
    }
    for (std::size_t i = 0; i < samples; ++i) putI16(memory_.data() + at + 2 * i, in[i]);
    return true;
  }
  for (std::size_t i = 0; i < samples; ++i) {
    // A full buffer is written only when another sample arrives; finish() flushes the remainder.
    // From empty, 40 000 samples cause one flush after 32 768 and leave 14 464 bytes held.
    if (held_ == kBufferBytes && !flush(reason)) return false;
    putI16(buffer_.get() + held_, in[i]);
    held_ += 2;
  }
  return true;
}

bool WavSink::flush(AudioFailure& reason) {
  if (!entry_ || held_ == 0) return true;
  if (!entry_->write(buffer_.get(), held_)) {
    reason = AudioFailure::WriteFailed;  // never shown: the caller decodes again in memory
    failedEntry_ = true;
    return false;
  }
  held_ = 0;
  return true;
}

}  // namespace kestrova::compressed
