// The decoded cache: each compressed clip decoded once and kept as PCM.
//
// Folder: $XDG_CACHE_HOME/kestrova, else $HOME/.cache/kestrova (created
// 0700 when missing). One entry per clip file, named from a hash of its
// absolute path: a canonical 16-bit PCM WAV file (what the loader reads
// like any WAV clip) followed by a trailer that holds the key (the path,
// the file's size and modification time, the decoder version) and a
// checksum of the samples. A clip may also have entries made from its
// decoded PCM (the image the mix loads of it), each keyed by the clip's key
// and a variant naming what it holds; they live, age and go by the same
// rules. An entry whose key, size, header or checksum
// does not match is damaged or stale: it is decoded again and replaced.
//
// Entries are written to a temporary file in the folder and renamed into
// place, so a reader never sees half an entry. Use marks an entry (its
// modification time); after each store the oldest-used entries are
// removed until the folder holds at most the limit: 2 GB, or
// KESTROVA_CACHE_MAX (bytes, or with a K, M or G suffix; 0 turns the cache
// off). A folder that cannot be made, read or written only makes the
// clips be decoded each time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "audio/wav_image.h"

namespace kestrova {

constexpr uint64_t kDefaultCacheLimit = uint64_t{2} << 30;

struct CacheKey {
  std::string path;     // absolute path of the clip
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  // Empty for the clip's decoded PCM; else what a derived entry holds (its
  // making and the version of what made it), part of the key.
  std::string variant;
};

// The cache folder (with its trailing "/"), whether or not it exists.
std::string decodedCacheFolder();
// The limit in bytes from KESTROVA_CACHE_MAX, or the default.
uint64_t decodedCacheLimit();

// The key of the file at `path`; false when it cannot be stat'ed.
bool cacheKeyOf(const std::string& path, CacheKey& key);

// How much of an entry is checked before it is taken.
enum class EntryCheck {
  Whole,   // key, header, size and the checksum of every sample (a load)
  Header,  // key, header and size only (a probe: the frame count)
};

// The path of a valid entry for `key`, or empty. A valid entry is marked
// as used.
std::string findCacheEntry(const CacheKey& key, EntryCheck check = EntryCheck::Whole);

// Reads the whole valid entry for `key` into `image` (its 44-byte header
// and samples, as written), checking it on the way: one read of the file.
// False, `image` untouched, when there is none, it is damaged, or memory
// is short. A valid entry is marked as used.
bool readCacheEntry(const CacheKey& key, WavImage& image);

// Writing one entry.
class CacheEntryWriter {
 public:
  explicit CacheEntryWriter(const CacheKey& key);
  ~CacheEntryWriter();  // removes the temporary file unless committed
  CacheEntryWriter(const CacheEntryWriter&) = delete;
  CacheEntryWriter& operator=(const CacheEntryWriter&) = delete;

  // False when no entry can be written (no folder, cache off).
  bool isOpen() const { return fd_ >= 0; }
  // Appends bytes; false on any error (later calls false too).
  bool write(const void* data, std::size_t n);
  // Writes bytes at `offset` into the samples, from any thread at once (a
  // clip decoded in ranges); `offset` a multiple of 8. The pieces cover the
  // samples once each, and write() is not used on the same entry.
  bool writeAt(uint64_t offset, const void* data, std::size_t n);
  // Reads back bytes of the samples written so far, from `offset`; the
  // bytes read (0 on any error).
  std::size_t readAt(uint64_t offset, void* data, std::size_t n) const;
  // Writes the WAV header at the start (the 44 bytes), the trailer, and
  // renames the entry into place; then trims the folder to its limit.
  // Returns the entry's path, or empty on failure.
  std::string commit(const uint8_t* header44);

 private:
  CacheKey key_;
  int fd_ = -1;
  std::string temp_;
  uint64_t written_ = 0;
  uint64_t checksum_;
  bool failed_ = false;
  std::mutex placed_;  // guards written_, checksum_ and failed_ in writeAt()
};

struct CacheStats {
  uint64_t entries = 0;
  uint64_t bytes = 0;
};
CacheStats decodedCacheStats();
// Removes every entry (and stray temporary files); false when some could
// not be removed.
bool clearDecodedCache();

// Checksum of the samples of an entry, fed piece by piece (any split).
uint64_t cacheChecksum(uint64_t state, const uint8_t* data, std::size_t n, uint64_t offset);
constexpr uint64_t kCacheChecksumSeed = 0x9E3779B97F4A7C15ull;

// The version of the decoders (ours and the libraries'): entries made by
// another version are decoded again.
uint32_t decoderVersion();

}  // namespace kestrova
