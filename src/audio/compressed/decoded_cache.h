// The decoded cache: each compressed clip decoded once and kept as PCM.
//
// Folder: $XDG_CACHE_HOME/kestrova, else $HOME/.cache/kestrova (created
// 0700 when missing). One entry per clip file, named from a hash of its
// absolute path: a canonical 16-bit PCM WAV file (what the loader reads
// like any WAV clip) followed by a trailer that holds the key (the path,
// the file's size, modification and inode change times, device and inode,
// a hash of its first and last 64 KB, the decoders' version) and two
// checksums: one of the header and trailer, one of the whole entry. A clip
// may also have entries made from its decoded PCM (the image the mix loads
// of it), each keyed by the clip's key and a variant naming what it holds,
// and small records (a clip's measured loudness); they live, age, count
// and go by the same rules. An entry whose key, size or checksums do not
// match is damaged or stale: it is never used nor blamed on the clip, only
// decoded again and replaced.
//
// Entries are written to a temporary file in the folder (".tmp-<pid>-…",
// the writer's process id in its name, so that the next build removes
// what a killed build left) and renamed into place, so a reader never sees
// half an entry. A reader holds the entry open (CacheEntry): another build
// that removes it meanwhile cannot take it away.
//
// The folder's size is kept in an index ("index", replaced atomically,
// with a journal "index.log" of the entries written and used since): the
// oldest-used entries are removed when the total passes the bound, once
// for many entries (down to 7/8 of the bound) and at the end of each batch
// of clips, never by listing the folder per entry. The index rebuilds
// itself from the folder when it is missing or damaged, and is checked
// against the folder's names once per process. The bound: 2 GB, or
// KESTROVA_CACHE_MAX (bytes, or with a K, M or G suffix; 0 turns the cache
// off; anything else is refused with a warning and the default is used).
// A folder that cannot be made, read or written only makes the clips be
// decoded each time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova {

constexpr uint64_t kDefaultCacheLimit = uint64_t{2} << 30;

struct CacheKey {
  std::string path;  // absolute path of the clip
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;  // the inode's change time: a restored mtime still changes it
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t contentHash = 0;  // of the file's first and last 64 KB
  // Empty for the clip's decoded PCM; else what a derived entry holds (its
  // making and the version of what made it), part of the key.
  std::string variant;
};

// The cache folder (with its trailing "/"), whether or not it exists.
std::string decodedCacheFolder();
// The limit in bytes from KESTROVA_CACHE_MAX, or the default. A value that
// is not a size is refused with a warning on the standard error (once).
uint64_t decodedCacheLimit();
// KESTROVA_CACHE_MAX's text read as a size: false when it is not one
// (a sign, garbage, an unknown suffix, more than 16 EiB).
bool parseCacheLimit(const char* text, uint64_t& bytes);

// The key of the file at `path`; false when it cannot be stat'ed or read.
bool cacheKeyOf(const std::string& path, CacheKey& key);

// How much of an entry is checked when it is opened.
enum class EntryCheck {
  Whole,   // key, header, trailer and every sample (read once, now)
  Header,  // key, header and trailer; the samples as they are read
};

// A valid entry, held open: it stays readable even when another build
// removes it. As a ByteSource it is the entry's WAV file (header and
// samples), or a record's bytes.
class CacheEntry final : public ByteSource {
 public:
  CacheEntry();
  ~CacheEntry() override;
  CacheEntry(CacheEntry&&) noexcept;
  CacheEntry& operator=(CacheEntry&&) noexcept;

  bool isOpen() const;
  const std::string& path() const;
  // The WAV header of an entry of decoded PCM.
  const WavHeader& header() const;
  uint64_t frames() const;

  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override;
  uint64_t size() const override;
  // Another handle on the same open entry, for a reader on another thread;
  // its reads count towards samplesIntact() too.
  std::unique_ptr<ByteSource> view() const;
  // True when every sample is as written: the bytes read so far (through
  // this entry and its views) are checked, the others read now. False for
  // a damaged entry, which is then dropped from the cache.
  bool samplesIntact();

  struct State;  // the open file and the samples' check, shared with the views

 private:
  friend bool openCacheEntry(const CacheKey&, EntryCheck, CacheEntry&);
  friend class CacheEntryWriter;
  std::shared_ptr<State> state_;
};

// Opens the valid entry for `key` into `entry` (checked as `check` says)
// and marks it as used; false when there is none, or it is damaged or
// stale.
bool openCacheEntry(const CacheKey& key, EntryCheck check, CacheEntry& entry);

// The path of a valid entry for `key`, or empty (for tests and tools: a
// reader opens the entry instead, which another build cannot remove from
// under it). A valid entry is marked as used.
std::string findCacheEntry(const CacheKey& key, EntryCheck check = EntryCheck::Whole);

// Reads the whole valid entry for `key` into `image` (its 44-byte header
// and samples, as written), checking it on the way: one read of the file.
// False, `image` untouched, when there is none, it is damaged, or memory
// is short. A valid entry is marked as used.
bool readCacheEntry(const CacheKey& key, WavImage& image);

// A small record kept as an entry of its own (checked, bounded, counted
// and cleared like the others): its bytes, or nothing.
std::optional<std::string> readCacheRecord(const CacheKey& key);
// Keeps `bytes` for `key` (silently nothing when the cache is off or
// cannot be written).
void storeCacheRecord(const CacheKey& key, const std::string& bytes);

// Writing one entry.
class CacheEntryWriter {
 public:
  explicit CacheEntryWriter(const CacheKey& key);
  ~CacheEntryWriter();  // removes the temporary file unless committed
  CacheEntryWriter(const CacheEntryWriter&) = delete;
  CacheEntryWriter& operator=(const CacheEntryWriter&) = delete;

  // False when no entry can be written (no folder, cache off).
  bool isOpen() const { return fd_ >= 0; }
  const CacheKey& key() const { return key_; }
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
  // renames the entry into place; then counts it in the cache's size (which
  // may trim the cache). Returns the entry's path, or empty on failure;
  // with `opened`, the entry stays open there (it can no longer vanish).
  std::string commit(const uint8_t* header44, CacheEntry* opened = nullptr);

 private:
  friend void storeCacheRecord(const CacheKey&, const std::string&);
  std::string place(const uint8_t* head, std::size_t headBytes, uint32_t kind, CacheEntry* opened);

  CacheKey key_;
  int fd_ = -1;
  std::string temp_;
  uint64_t written_ = 0;
  uint64_t checksum_;
  bool failed_ = false;
  std::mutex placed_;  // guards written_, checksum_ and failed_ in writeAt()
};

// A clip whose entry would be larger than the whole bound, and so is not
// written: counted in the batch's note (finishCacheBatch), which tells
// what bound would keep it.
void noteEntryPastBound(const CacheKey& key, uint64_t bytes);

// The end of a batch of clips (a build's clips decoded ahead): the index
// is brought up to date and the cache trimmed to its bound, once; a note
// goes to the standard error (once per process) when the batch's entries
// alone exceed the bound.
void finishCacheBatch();

struct CacheStats {
  uint64_t entries = 0;
  uint64_t bytes = 0;
  uint64_t lastBatchBytes = 0;  // the entries the last batch used or made
};
CacheStats decodedCacheStats();
// Removes every entry, record (and the level files of earlier versions)
// and stray temporary file, and empties the index; false when some could
// not be removed.
bool clearDecodedCache();

// Checksum of the samples of an entry, fed piece by piece (any split at
// offsets that are multiples of 8).
uint64_t cacheChecksum(uint64_t state, const uint8_t* data, std::size_t n, uint64_t offset);
constexpr uint64_t kCacheChecksumSeed = 0x9E3779B97F4A7C15ull;

// The version of the decoders (ours and the libraries'): entries made by
// another version are decoded again. FFmpeg's part is recorded in the
// cache folder with the identity of its module's files, so that it is
// known without loading the module while those files stay as they were.
uint32_t decoderVersion();

}  // namespace kestrova
