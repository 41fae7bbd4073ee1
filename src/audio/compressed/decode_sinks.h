// The sinks the library decoders hand their frames to: the checks every
// decoding passes (CheckedSink), and where the frames go — counted only
// (CountingSink) or into a canonical 16-bit WAV, in a cache entry or in
// memory (WavSink).
//
// Checks, whatever the library: at most two channels; a rate the mix can
// take (8 000 to 768 000 Hz); no more frames than an image can count
// (refused before any is decoded when the container's exact count already
// says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav_image.h"

namespace kestrova::compressed {

// A decoded WAV held in memory: one block grown in place by realloc (a
// large block is remapped, never copied), so that a long clip decoded
// without the cache costs its own size, not twice or three times it.
class MemoryWav {
 public:
  MemoryWav() = default;
  MemoryWav(MemoryWav&& other) noexcept;
  MemoryWav& operator=(MemoryWav&& other) noexcept;
  MemoryWav(const MemoryWav&) = delete;
  MemoryWav& operator=(const MemoryWav&) = delete;
  ~MemoryWav();

  // Makes room for `n` more bytes at the end; false when memory lacks.
  bool grow(std::size_t n);
  // The block as an image (the WAV is one: a 44-byte header, then its
  // samples); this holds nothing afterwards.
  WavImage toImage();
  uint8_t* data() { return block_; }
  const uint8_t* data() const { return block_; }
  std::size_t size() const { return size_; }

 private:
  uint8_t* block_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The 44-byte header of the canonical 16-bit WAV of `frames` frames.
WavHeader canonicalHeader(uint16_t channels, uint32_t rate, uint64_t frames);

// Checks the stream as the front requires, and counts its frames.
class CheckedSink : public DecodeSink {
 public:
  bool start(const StreamFormat& format, AudioFailure& reason) override;
  bool write(const int16_t* frames, std::size_t count, AudioFailure& reason) override;
  const StreamFormat& format() const { return format_; }
  uint64_t frames() const { return frames_; }
  // Set before the decoding: whether the container's frame count is exact,
  // and the size of the file. An exact count past the largest image, in a
  // file large enough to hold it (at most kMostDecodedPerByte decoded
  // bytes per byte of file), is refused at the start, before any decoding;
  // a count a small file cannot hold is a lie the decoding finds out.
  void expectCount(bool exact, uint64_t fileBytes) {
    declaredExact_ = exact;
    fileBytes_ = fileBytes;
  }
  static constexpr uint64_t kMostDecodedPerByte = 256;
  // The most bytes of samples the decoding may give: kMaxDecodedBytes for
  // an image held whole, kMaxStreamedBytes for what is written to a file
  // or read as it is decoded (a music piece read in ranges).
  void allowBytes(uint64_t most) { maxBytes_ = most; }

 protected:
  virtual bool begin(AudioFailure&) { return true; }
  virtual bool take(const int16_t* frames, std::size_t count, AudioFailure& reason) = 0;
  StreamFormat format_;
  uint64_t frames_ = 0;
  bool declaredExact_ = false;
  uint64_t fileBytes_ = 0;
  uint64_t maxBytes_ = kMaxDecodedBytes;
};

// Counts frames only (the probe without a cache).
class CountingSink final : public CheckedSink {
 public:
 protected:
  bool take(const int16_t*, std::size_t, AudioFailure&) override { return true; }
};

// Frames into a canonical 16-bit WAV: into a cache entry when one can be
// written, else into memory.
class WavSink final : public CheckedSink {
 public:
  explicit WavSink(CacheEntryWriter* entry);

  // After the decoding: the last bytes out, the header set.
  bool finish(AudioFailure& reason);
  // The entry's path after commit, or empty; the entry stays open in
  // `opened`.
  std::string commit(CacheEntry& opened);
  bool inMemory() const { return entry_ == nullptr; }
  // The WAV in memory, handed over (the sink holds nothing afterwards).
  MemoryWav takeMemory() { return std::move(memory_); }
  // The cache entry failed midway (a full disk): the caller decodes again
  // into memory.
  bool entryFailed() const { return failedEntry_; }

 protected:
  bool begin(AudioFailure& reason) override;
  bool take(const int16_t* frames, std::size_t count, AudioFailure& reason) override;

 private:
  bool flush(AudioFailure& reason);

  CacheEntryWriter* entry_;
  bool failedEntry_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t held_ = 0;
  MemoryWav memory_;
  WavHeader header_;
};

}  // namespace kestrova::compressed
