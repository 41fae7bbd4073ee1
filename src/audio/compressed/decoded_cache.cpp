#include "audio/compressed/decoded_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byteio.h"
#include "audio/compressed/ffmpeg_module.h"
#include "audio/wav_image.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

// Raise when the decoding of any clip changes what it gives (2: Opus
// clips decoded in ranges).
constexpr uint32_t kOwnDecoderVersion = 2;
constexpr char kTrailerMagic[8] = {'K', 'S', 'T', 'V', 'P', 'C', 'M', '1'};
// The trailer after the samples: the path bytes, then this fixed part.
constexpr std::size_t kTrailerFixed = 8 + 8 + 4 + 4 + 8 + 8;
constexpr const char* kEntrySuffix = ".pcm.wav";
constexpr const char* kTempPrefix = ".tmp-";

uint64_t getU64(const uint8_t* p) { return uint64_t{getU32(p)} | (uint64_t{getU32(p + 4)} << 32); }
void putU64(uint8_t* p, uint64_t v) {
  putU32(p, static_cast<uint32_t>(v));
  putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// What the trailer holds to tell entries apart: the path, and the variant
// after a NUL (which no path holds).
std::string identity(const CacheKey& key) {
  return key.variant.empty() ? key.path : key.path + '\0' + key.variant;
}

std::string entryName(const CacheKey& key) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(fnv1a(identity(key))),
                kEntrySuffix);
  return name;
}

bool endsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool makeFolders(const std::string& folder) {
  // Each missing level is made in turn.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::size_t readFully(int fd, uint8_t* dst, std::size_t n, uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

bool writeFully(int fd, const uint8_t* src, std::size_t n, uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, src + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The trailer of an entry.
std::vector<uint8_t> trailerBytes(const CacheKey& key, uint64_t dataSize, uint64_t checksum) {
  const std::string id = identity(key);
  std::vector<uint8_t> t(id.size() + kTrailerFixed);
  std::memcpy(t.data(), id.data(), id.size());
  uint8_t* p = t.data() + id.size();
  putU64(p, key.size);
  putU64(p + 8, static_cast<uint64_t>(key.mtimeNs));
  putU32(p + 16, decoderVersion());
  putU32(p + 20, static_cast<uint32_t>(id.size()));
  putU64(p + 24, checksum);
  std::memcpy(p + 32, kTrailerMagic, 8);
  (void)dataSize;
  return t;
}

// Entries are checked in shares of this many bytes (a multiple of 8), side
// by side on the worker pool: the checksum is a sum over any split.
constexpr uint64_t kCheckShare = uint64_t{8} << 20;
// Each share is read in pieces of this many bytes (small: a share's buffer
// adds to the memory of a build that checks an entry on every core).
constexpr std::size_t kCheckPiece = std::size_t{256} << 10;

// The sum of share(at, n, sum) over [0, size) cut into shares; false when
// a share failed.
bool sumInShares(uint64_t size, const std::function<bool(uint64_t, uint64_t, uint64_t&)>& share, uint64_t& sum) {
  const std::size_t count = static_cast<std::size_t>((size + kCheckShare - 1) / kCheckShare);
  if (count <= 1) return share(0, size, sum);
  std::vector<uint64_t> sums(count, 0);
  std::atomic<bool> ok{true};
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint64_t at = i * kCheckShare;
    const uint64_t n = std::min(kCheckShare, size - at);
    tasks.push_back(pool.submit([&share, &sums, &ok, i, at, n] {
      if (!share(at, n, sums[i])) ok.store(false);
    }));
  }
  for (WorkerPool::Task& task : tasks) {
    try {
      task.wait();
    } catch (...) {
      ok.store(false);
    }
  }
  sum = 0;
  for (uint64_t part : sums) sum += part;
  return ok.load();
}

// True when the entry file at `path` is whole and made for `key`. With
// `into`, the header and samples are read into a new image as they are
// checked (the check then is Whole), and moved into `into` when valid.
bool entryIsValid(const std::string& path, const CacheKey& key, EntryCheck check, WavImage* into = nullptr) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const std::string id = identity(key);
  uint8_t head[kWavHeaderSize];
  if (fileSize < kWavHeaderSize + kTrailerFixed || readFully(f.fd, head, kWavHeaderSize, 0) != kWavHeaderSize)
    return false;
  const WavHeader h = WavHeader::read(head);
  if (h.formatTag != kFormatPcm || h.bitsPerSample != 16 || h.channels < 1 || h.channels > 2 ||
      h.riffSize != h.dataSize + 36 || h.blockAlign != 2 * h.channels)
    return false;
  const uint64_t expected = kWavHeaderSize + uint64_t{h.dataSize} + id.size() + kTrailerFixed;
  if (fileSize != expected) return false;
  std::vector<uint8_t> trailer(id.size() + kTrailerFixed);
  if (readFully(f.fd, trailer.data(), trailer.size(), kWavHeaderSize + uint64_t{h.dataSize}) != trailer.size())
    return false;
  const uint8_t* p = trailer.data() + id.size();
  if (std::memcmp(trailer.data(), id.data(), id.size()) != 0 || getU64(p) != key.size ||
      static_cast<int64_t>(getU64(p + 8)) != key.mtimeNs || getU32(p + 16) != decoderVersion() ||
      getU32(p + 20) != id.size() || std::memcmp(p + 32, kTrailerMagic, 8) != 0)
    return false;
  if (check == EntryCheck::Header && !into) return true;
  // The samples, against their checksum, in shares side by side.
  WavImage image;
  if (into) {
    image = WavImage::allocate(kWavHeaderSize + std::size_t{h.dataSize});
    if (image.empty()) return false;
    std::memcpy(image.data(), head, kWavHeaderSize);
  }
  const int fd = f.fd;
  uint8_t* const dst = into ? image.samples() : nullptr;
  const auto share = [fd, dst](uint64_t at, uint64_t n, uint64_t& sum) {
    if (dst) {  // read into the image, then summed there
      if (readFully(fd, dst + at, static_cast<std::size_t>(n), kWavHeaderSize + at) != n) return false;
      sum = cacheChecksum(0, dst + at, static_cast<std::size_t>(n), at);
      return true;
    }
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCheckPiece]);
    if (!piece) return false;
    sum = 0;
    for (uint64_t done = 0; done < n;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kCheckPiece, n - done));
      if (readFully(fd, piece.get(), want, kWavHeaderSize + at + done) != want) return false;
      sum = cacheChecksum(sum, piece.get(), want, at + done);
      done += want;
    }
    return true;
  };
  uint64_t sum = 0;
  if (!sumInShares(h.dataSize, share, sum) || kCacheChecksumSeed + sum != getU64(p + 24)) return false;
  if (into) *into = std::move(image);
  return true;
}

struct EntryFile {
  std::string path;
  uint64_t bytes;
  int64_t usedNs;
  bool temp;
};

std::vector<EntryFile> listEntries(const std::string& folder) {
  std::vector<EntryFile> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const bool temp = name.rfind(kTempPrefix, 0) == 0;
    if (!temp && !endsWith(name, kEntrySuffix)) continue;
    struct stat st {};
    const std::string path = folder + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({path, static_cast<uint64_t>(st.st_size),
                       int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, temp});
  }
  ::closedir(dir);
  return entries;
}

// Removes the oldest-used entries until the folder holds at most `limit`
// bytes; a temporary file a killed writer left is removed after an hour.
void trimTo(const std::string& folder, uint64_t limit, const std::string& keep) {
  std::vector<EntryFile> entries = listEntries(folder);
  const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000000000;
  uint64_t total = 0;
  std::vector<EntryFile> kept;
  for (const EntryFile& e : entries) {
    if (e.temp) {
      if (now - e.usedNs > int64_t{3600} * 1000000000) ::unlink(e.path.c_str());
      continue;
    }
    total += e.bytes;
    kept.push_back(e);
  }
  std::sort(kept.begin(), kept.end(), [](const EntryFile& a, const EntryFile& b) { return a.usedNs < b.usedNs; });
  for (const EntryFile& e : kept) {
    if (total <= limit) break;
    if (e.path == keep) continue;
    if (::unlink(e.path.c_str()) == 0) total -= e.bytes;
  }
}

}  // namespace

uint64_t cacheChecksum(uint64_t state, const uint8_t* data, std::size_t n, uint64_t offset) {
  // A sum of mixed 8-byte words and their places: the same for any split
  // of the data into pieces whose offsets are multiples of 8.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) state += mix64(getU64(data + i) ^ ((offset + i) * 0x9E3779B97F4A7C15ull));
  if (i < n) {
    uint8_t last[8] = {};
    std::memcpy(last, data + i, n - i);
    state += mix64(getU64(last) ^ ((offset + i) * 0x9E3779B97F4A7C15ull));
  }
  return state;
}

uint32_t decoderVersion() {
  static const uint32_t version = [] {
    std::string text = std::to_string(kOwnDecoderVersion) + "|" + sf_version_string() + "|" +
                       std::to_string(ffmpegModuleVersion());
    return static_cast<uint32_t>(fnv1a(text));
  }();
  return version;
}

std::string decodedCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::string();
    base = std::string(home) + "/.cache";
  }
  if (base.back() != '/') base += '/';
  return base + "kestrova/";
}

uint64_t decodedCacheLimit() {
  const char* text = std::getenv("KESTROVA_CACHE_MAX");
  if (!text || !*text) return kDefaultCacheLimit;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return kDefaultCacheLimit;
  uint64_t unit = 1;
  if (*end == 'K' || *end == 'k') unit = uint64_t{1} << 10;
  else if (*end == 'M' || *end == 'm') unit = uint64_t{1} << 20;
  else if (*end == 'G' || *end == 'g') unit = uint64_t{1} << 30;
  else if (*end != '\0') return kDefaultCacheLimit;
  return n > UINT64_MAX / unit ? UINT64_MAX : n * unit;
}

bool cacheKeyOf(const std::string& path, CacheKey& key) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  key.path = real;
  std::free(real);
  key.size = static_cast<uint64_t>(st.st_size);
  key.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::string findCacheEntry(const CacheKey& key, EntryCheck check) {
  if (decodedCacheLimit() == 0) return std::string();
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return std::string();
  const std::string path = folder + entryName(key);
  if (!entryIsValid(path, key, check)) return std::string();
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // marks the use
  return path;
}

bool readCacheEntry(const CacheKey& key, WavImage& image) {
  if (decodedCacheLimit() == 0) return false;
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return false;
  const std::string path = folder + entryName(key);
  if (!entryIsValid(path, key, EntryCheck::Whole, &image)) return false;
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // marks the use
  return true;
}

CacheEntryWriter::CacheEntryWriter(const CacheKey& key) : key_(key), checksum_(kCacheChecksumSeed) {
  if (decodedCacheLimit() == 0) return;
  const std::string folder = decodedCacheFolder();
  if (folder.empty() || !makeFolders(folder)) return;
  std::string pattern = folder + kTempPrefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  temp_ = buf.data();
  // Room for the header, written at the end.
  const uint8_t zeros[kWavHeaderSize] = {};
  if (!writeFully(fd_, zeros, kWavHeaderSize, 0)) failed_ = true;
}

CacheEntryWriter::~CacheEntryWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

bool CacheEntryWriter::write(const void* data, std::size_t n) {
  if (fd_ < 0 || failed_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!writeFully(fd_, bytes, n, kWavHeaderSize + written_)) {
    failed_ = true;
    return false;
  }
  // Pieces are whole 8-byte words except perhaps the last one.
  checksum_ = cacheChecksum(checksum_, bytes, n, written_);
  written_ += n;
  return true;
}

bool CacheEntryWriter::writeAt(uint64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const bool wrote = writeFully(fd_, bytes, n, kWavHeaderSize + offset);
  // The checksum is a sum over the pieces, in any order.
  const uint64_t part = wrote ? cacheChecksum(0, bytes, n, offset) : 0;
  std::lock_guard<std::mutex> lock(placed_);
  if (!wrote) failed_ = true;
  checksum_ += part;
  written_ = std::max(written_, offset + n);
  return wrote && !failed_;
}

std::size_t CacheEntryWriter::readAt(uint64_t offset, void* data, std::size_t n) const {
  if (fd_ < 0) return 0;
  return readFully(fd_, static_cast<uint8_t*>(data), n, kWavHeaderSize + offset);
}

std::string CacheEntryWriter::commit(const uint8_t* header44) {
  if (fd_ < 0 || failed_) return std::string();
  const std::vector<uint8_t> trailer = trailerBytes(key_, written_, checksum_);
  if (!writeFully(fd_, header44, kWavHeaderSize, 0) ||
      !writeFully(fd_, trailer.data(), trailer.size(), kWavHeaderSize + written_) || ::close(fd_) != 0) {
    fd_ = -1;
    ::unlink(temp_.c_str());
    return std::string();
  }
  fd_ = -1;
  const std::string folder = decodedCacheFolder();
  const std::string path = folder + entryName(key_);
  if (::rename(temp_.c_str(), path.c_str()) != 0) {
    ::unlink(temp_.c_str());
    return std::string();
  }
  trimTo(folder, decodedCacheLimit(), path);
  return path;
}

CacheStats decodedCacheStats() {
  CacheStats stats;
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return stats;
  for (const EntryFile& e : listEntries(folder)) {
    if (e.temp) continue;
    ++stats.entries;
    stats.bytes += e.bytes;
  }
  return stats;
}

bool clearDecodedCache() {
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return true;
  bool ok = true;
  for (const EntryFile& e : listEntries(folder)) {
    if (::unlink(e.path.c_str()) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

}  // namespace kestrova
