#include "audio/compressed/decoded_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "audio/compressed/ffmpeg_module.h"
#include "audio/wav_image.h"
#include "base/atomic_file.h"
#include "base/byteio.h"
#include "base/module_loader.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

// Raise when the decoding of any clip changes what it gives (2: Opus
// clips decoded in ranges).
constexpr uint32_t kOwnDecoderVersion = 2;

// An entry: its body (a canonical WAV, or a record's bytes), the identity
// (path, and variant after a NUL), then this fixed part:
//   0 body size        8 clip size       16 mtime ns     24 ctime ns
//  32 device          40 inode           48 content hash
//  56 decoders' version (u32)  60 identity size (u32)  64 kind (u32)  68 0
//  72 check of the head: the body's first bytes (at most 44), the identity
//     and bytes 0-71 of this part
//  80 check of the whole entry: the samples (the body after its head) and
//     the check of the head
//  88 magic
constexpr char kTrailerMagic[8] = {'K', 'S', 'T', 'V', 'P', 'C', 'M', '2'};
constexpr std::size_t kTrailerFixed = 96;
constexpr std::size_t kHeadChecked = 72;
constexpr uint32_t kKindPcm = 1;
constexpr uint32_t kKindRecord = 2;
constexpr const char* kEntrySuffix = ".pcm.wav";
constexpr const char* kRecordSuffix = ".rec";
constexpr const char* kTempPrefix = ".tmp-";
constexpr const char* kIndexName = "index";
constexpr const char* kJournalName = "index.log";
constexpr const char* kLockName = "index.lock";
constexpr const char* kDecodersName = "decoders.id";
// A temporary file whose writer cannot be told (another machine sharing
// the folder, a reused process id) is removed once this old.
constexpr int64_t kStaleTempNs = int64_t{24} * 3600 * 1000000000;
// The content hash reads this much of each end of the file.
constexpr uint64_t kHashedEnd = uint64_t{64} << 10;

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

uint64_t fnv1a(std::string_view s, uint64_t h = 0xCBF29CE484222325ull) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file time (a stat's st_mtim, st_ctim) in nanoseconds.
template <typename Time>
int64_t ns(const Time& t) {
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// What the trailer holds to tell entries apart: the path, and the variant
// after a NUL (which no path holds).
std::string identity(const CacheKey& key) { return key.variant.empty() ? key.path : key.path + '\0' + key.variant; }

std::string entryName(const CacheKey& key, uint32_t kind) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(fnv1a(identity(key))),
                kind == kKindRecord ? kRecordSuffix : kEntrySuffix);
  return name;
}

bool endsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isEntryName(const std::string& name) {
  return name[0] != '.' && (endsWith(name, kEntrySuffix) || endsWith(name, kRecordSuffix));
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

bool appendFully(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t r = ::write(fd, text.data() + done, text.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (int64_t{256} << 20);
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    out.resize(readFully(fd, reinterpret_cast<uint8_t*>(out.data()), out.size(), 0));
  }
  ::close(fd);
  return ok;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The check of an entry's head: its body's first bytes, the identity and
// the trailer's fixed fields before the checks.
uint64_t headCheckOf(const uint8_t* head, std::size_t headBytes, const std::string& id, const uint8_t* fixed) {
  std::vector<uint8_t> all(48 + id.size() + kHeadChecked, 0);
  std::memcpy(all.data(), head, headBytes);
  std::memcpy(all.data() + 48, id.data(), id.size());
  std::memcpy(all.data() + 48 + id.size(), fixed, kHeadChecked);
  return cacheChecksum(0x2545F4914F6CDD1Dull, all.data(), all.size(), 0);
}

// The trailer of an entry whose samples sum to `sampleSum`.
std::vector<uint8_t> trailerBytes(const CacheKey& key, const uint8_t* head, std::size_t headBytes, uint64_t bodySize,
                                  uint32_t kind, uint64_t sampleSum) {
  const std::string id = identity(key);
  std::vector<uint8_t> t(id.size() + kTrailerFixed, 0);
  std::memcpy(t.data(), id.data(), id.size());
  uint8_t* p = t.data() + id.size();
  putU64(p, bodySize);
  putU64(p + 8, key.size);
  putU64(p + 16, static_cast<uint64_t>(key.mtimeNs));
  putU64(p + 24, static_cast<uint64_t>(key.ctimeNs));
  putU64(p + 32, key.device);
  putU64(p + 40, key.inode);
  putU64(p + 48, key.contentHash);
  putU32(p + 56, decoderVersion());
  putU32(p + 60, static_cast<uint32_t>(id.size()));
  putU32(p + 64, kind);
  const uint64_t headCheck = headCheckOf(head, headBytes, id, p);
  putU64(p + 72, headCheck);
  putU64(p + 80, sampleSum + mix64(headCheck));
  std::memcpy(p + 88, kTrailerMagic, 8);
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

// --- The index ---------------------------------------------------------------------

struct IndexEntry {
  uint64_t bytes = 0;
  int64_t usedNs = 0;
};
using IndexMap = std::unordered_map<std::string, IndexEntry>;

void cacheWarning(const std::string& text) { std::fprintf(stderr, "kestrova: %s\n", text.c_str()); }

// The process's view of the cache folder's index.
struct IndexState {
  std::mutex mutex;
  std::string folder;    // the folder the rest is about
  int lockFd = -1;       // index.lock, flock'ed: shared to append, exclusive to rewrite
  int journalFd = -1;    // index.log, appended to
  bool loaded = false;   // `total` read from the index and journal
  bool checked = false;  // the index compared with the folder's names in this process
  uint64_t total = 0;    // the folder's size as last read, plus what this process added since
  std::unordered_map<std::string, uint64_t> batch;  // entries used or made in this batch
  uint64_t lastBatch = 0;
  bool noted = false;
  bool made = false;  // entries made in this batch

  void reset(const std::string& f) {
    if (lockFd >= 0) ::close(lockFd);
    if (journalFd >= 0) ::close(journalFd);
    *this = IndexState{};
    folder = f;
  }
  IndexState() = default;
  IndexState& operator=(IndexState&& o) noexcept {
    folder = std::move(o.folder);
    lockFd = o.lockFd;
    journalFd = o.journalFd;
    loaded = o.loaded;
    checked = o.checked;
    total = o.total;
    batch = std::move(o.batch);
    lastBatch = o.lastBatch;
    noted = o.noted;
    made = o.made;
    return *this;
  }
};

IndexState& indexState() {
  static IndexState* state = new IndexState();  // never destroyed: used until exit
  return *state;
}

// With the state's mutex held: the state made about `folder`, its files
// open (false when they cannot be).
bool openIndex(IndexState& s, const std::string& folder) {
  if (s.folder != folder) s.reset(folder);
  if (s.lockFd >= 0 && s.journalFd >= 0) return true;
  if (!makeFolders(folder)) return false;
  if (s.lockFd < 0) s.lockFd = ::open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (s.journalFd < 0)
    s.journalFd = ::open((folder + kJournalName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  return s.lockFd >= 0 && s.journalFd >= 0;
}

struct FileLock {
  int fd;
  bool held;
  FileLock(int f, int how) : fd(f) {
    int r;
    do r = ::flock(fd, how);
    while (r != 0 && errno == EINTR);
    held = r == 0;
  }
  ~FileLock() {
    if (held) ::flock(fd, LOCK_UN);
  }
};

std::string indexText(const IndexMap& map, uint64_t lastBatch) {
  std::string body;
  body.reserve(map.size() * 48);
  uint64_t total = 0;
  for (const auto& [name, e] : map) {
    body += name + ' ' + std::to_string(e.bytes) + ' ' + std::to_string(e.usedNs) + '\n';
    total += e.bytes;
  }
  char head[160];
  std::snprintf(head, sizeof head, "kestrova-cache-index 1 %zu %llu %llu %016llx\n", map.size(),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(lastBatch),
                static_cast<unsigned long long>(fnv1a(body)));
  return head + body;
}

// The index file read into `map`; false when it is missing or damaged (a
// count, total or checksum that does not match, a line that does not read).
bool readIndex(const std::string& folder, IndexMap& map, uint64_t& lastBatch) {
  std::string text;
  if (!readWholeFile(folder + kIndexName, text)) return false;
  const std::size_t eol = text.find('\n');
  if (eol == std::string::npos) return false;
  std::size_t count = 0;
  unsigned long long total = 0, batch = 0, sum = 0;
  if (std::sscanf(text.substr(0, eol).c_str(), "kestrova-cache-index 1 %zu %llu %llu %llx", &count, &total, &batch,
                  &sum) != 4)
    return false;
  const std::string_view body(text.data() + eol + 1, text.size() - eol - 1);
  if (fnv1a(body) != sum) return false;
  map.clear();
  uint64_t seen = 0;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line(body.substr(at, end - at));
    at = end + 1;
    char name[64];
    unsigned long long bytes = 0;
    long long used = 0;
    if (std::sscanf(line.c_str(), "%63s %llu %lld", name, &bytes, &used) != 3 || !isEntryName(name)) return false;
    map[name] = {bytes, used};
    seen += bytes;
  }
  if (map.size() != count || seen != total) return false;
  lastBatch = batch;
  return true;
}

// Replays the journal's lines over `map` (a line cut by a kill is left);
// true when an entry came or went (not only a use).
bool replayJournal(const std::string& folder, IndexMap& map) {
  std::string text;
  bool changed = false;
  if (!readWholeFile(folder + kJournalName, text)) return false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    char op = 0;
    char name[64];
    unsigned long long bytes = 0;
    long long used = 0;
    if (std::sscanf(line.c_str(), "+ %63s %llu %lld", name, &bytes, &used) == 3 && isEntryName(name)) {
      map[name] = {bytes, used};
      changed = true;
    } else if (std::sscanf(line.c_str(), "u %63s %lld", name, &used) == 2 && isEntryName(name)) {
      auto found = map.find(name);
      if (found != map.end()) found->second.usedNs = std::max(found->second.usedNs, int64_t{used});
    } else if (std::sscanf(line.c_str(), "%c %63s", &op, name) == 2 && op == '-') {
      changed = map.erase(name) > 0 || changed;
    }
  }
  return changed;
}

// The process id in a temporary file's name, or 0.
long tempOwner(const std::string& name) {
  const std::size_t n = std::strlen(kTempPrefix);
  if (name.compare(0, n, kTempPrefix) != 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(name.c_str() + n, &end, 10);
  return pid > 0 && end && *end == '-' ? pid : 0;
}

// Whether a temporary file was left by a writer that is gone.
bool tempIsStray(const std::string& name, int64_t modifiedNs) {
  const long pid = tempOwner(name);
  if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  return nowNs() - modifiedNs > kStaleTempNs;
}

// Lists the folder: its entries (each stat'ed only when `all`, or when not
// in `known`) into `map`, the names in `map` that are no longer there
// dropped; the temporary files killed writers left are removed. True when
// `map` changed.
bool checkAgainstFolder(const std::string& folder, IndexMap& map, bool all) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool changed = false;
  std::set<std::string> present;
  std::vector<std::string> stray;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(kTempPrefix, 0) == 0) {
      struct stat st {};
      if (::lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && tempIsStray(name, ns(st.st_mtim)))
        stray.push_back(name);
      continue;
    }
    if (!isEntryName(name)) continue;
    present.insert(name);
    if (!all && map.count(name)) continue;
    struct stat st {};
    if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    map[name] = {static_cast<uint64_t>(st.st_size), ns(st.st_mtim)};
    changed = true;
  }
  ::closedir(dir);
  for (const std::string& name : stray) ::unlink((folder + name).c_str());
  for (auto it = map.begin(); it != map.end();) {
    if (present.count(it->first)) {
      ++it;
    } else {
      it = map.erase(it);
      changed = true;
    }
  }
  return changed;
}

std::string megabytesText(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / (1024.0 * 1024.0) + 0.5);
  return text;
}

// With the state's mutex held and the folder's index open: reads the index
// and journal (rebuilt from the folder when damaged; compared with the
// folder's names once per process), removes the oldest-used entries down
// to 7/8 of `limit` when past it, and writes the index back, the journal
// emptied, when anything but use times changed or the journal grew long.
// `endBatch` closes the batch.
void compact(IndexState& s, uint64_t limit, bool endBatch) {
  FileLock lock(s.lockFd, LOCK_EX);
  if (!lock.held) return;
  IndexMap map;
  uint64_t lastBatch = 0;
  const bool readable = readIndex(s.folder, map, lastBatch);
  if (!readable) map.clear();
  bool dirty = !readable;
  dirty = replayJournal(s.folder, map) || dirty;
  if (!readable || !s.checked) {
    dirty = checkAgainstFolder(s.folder, map, !readable) || dirty;
    s.checked = true;
  }
  struct stat journal {};
  if (::fstat(s.journalFd, &journal) == 0 && journal.st_size > (off_t{1} << 20)) dirty = true;
  uint64_t total = 0;
  for (const auto& [name, e] : map) total += e.bytes;
  if (total > limit) {
    std::vector<std::pair<int64_t, std::string>> byUse;
    byUse.reserve(map.size());
    for (const auto& [name, e] : map) byUse.emplace_back(e.usedNs, name);
    std::sort(byUse.begin(), byUse.end());
    const uint64_t low = limit - limit / 8;
    for (const auto& [used, name] : byUse) {
      if (total <= low) break;
      if (::unlink((s.folder + name).c_str()) == 0 || errno == ENOENT) {
        total -= map[name].bytes;
        map.erase(name);
        dirty = true;
      }
    }
  }
  if (endBatch) {
    uint64_t batch = 0;
    for (const auto& [name, bytes] : s.batch) batch += bytes;
    s.lastBatch = batch;
    dirty = dirty || lastBatch != batch;
    lastBatch = batch;
    if (batch > limit && !s.noted) {
      s.noted = true;
      cacheWarning("note: the decoded clips of this build take " + megabytesText(batch) +
                   ", more than the decoded cache's bound of " + megabytesText(limit) +
                   ": they are decoded again at each build; set KESTROVA_CACHE_MAX to at least " +
                   std::to_string(batch / (1024 * 1024) * 5 / 4 + 1) + "M to keep them");
    }
    s.batch.clear();
    s.made = false;
  }
  AtomicFile index;
  if (dirty && index.open(s.folder + kIndexName) && index.write(indexText(map, lastBatch)) && index.commit()) {
    const int fd = ::open((s.folder + kJournalName).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  s.total = total;
  s.loaded = true;
}

// With the state's mutex held: `total` known, once per process (the index
// and journal read, compared with the folder's names, trimmed if need be).
void loadTotal(IndexState& s) {
  if (!s.loaded || !s.checked) compact(s, decodedCacheLimit(), false);
}

void journal(IndexState& s, const std::string& line) {
  FileLock lock(s.lockFd, LOCK_SH);
  appendFully(s.journalFd, line);
}

// An entry made: counted, and the cache trimmed when past its bound.
void noteMade(const std::string& folder, const std::string& name, uint64_t bytes) {
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!openIndex(s, folder)) return;
  loadTotal(s);
  journal(s, "+ " + name + ' ' + std::to_string(bytes) + ' ' + std::to_string(nowNs()) + '\n');
  s.batch[name] = bytes;
  s.made = true;
  s.total += bytes;
  const uint64_t limit = decodedCacheLimit();
  if (s.total > limit) compact(s, limit, false);
}

// An entry used: its use time in the journal.
void noteUsed(const std::string& folder, const std::string& name, uint64_t bytes) {
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!openIndex(s, folder)) return;
  journal(s, "u " + name + ' ' + std::to_string(nowNs()) + '\n');
  s.batch[name] = bytes;
}

}  // namespace

void noteEntryPastBound(const CacheKey& key, uint64_t bytes) {
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return;
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!openIndex(s, folder)) return;
  s.batch[entryName(key, kKindPcm)] = bytes;  // counted in the batch's note, never made
}

namespace {

// --- Entries -------------------------------------------------------------------------

// What a valid entry's trailer told.
struct EntryFacts {
  uint64_t bodySize = 0;
  uint32_t kind = 0;
  uint64_t sampleSum = 0;  // what the samples must sum to
  WavHeader header;
};

// Checks the head and trailer of the entry open in `fd` against `key`.
bool checkHead(int fd, const CacheKey& key, uint32_t kind, EntryFacts& facts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const std::string id = identity(key);
  if (fileSize < id.size() + kTrailerFixed) return false;
  const uint64_t bodySize = fileSize - id.size() - kTrailerFixed;
  std::vector<uint8_t> trailer(id.size() + kTrailerFixed);
  if (readFully(fd, trailer.data(), trailer.size(), bodySize) != trailer.size()) return false;
  const uint8_t* p = trailer.data() + id.size();
  if (std::memcmp(p + 88, kTrailerMagic, 8) != 0 || getU64(p) != bodySize || getU32(p + 60) != id.size() ||
      getU32(p + 64) != kind || std::memcmp(trailer.data(), id.data(), id.size()) != 0 || getU64(p + 8) != key.size ||
      static_cast<int64_t>(getU64(p + 16)) != key.mtimeNs || static_cast<int64_t>(getU64(p + 24)) != key.ctimeNs ||
      getU64(p + 32) != key.device || getU64(p + 40) != key.inode || getU64(p + 48) != key.contentHash ||
      getU32(p + 56) != decoderVersion() || getU32(p + 68) != 0)
    return false;
  uint8_t head[kWavHeaderSize] = {};
  const std::size_t headBytes = static_cast<std::size_t>(std::min<uint64_t>(kWavHeaderSize, bodySize));
  if (readFully(fd, head, headBytes, 0) != headBytes) return false;
  const uint64_t headCheck = headCheckOf(head, headBytes, id, p);
  if (headCheck != getU64(p + 72)) return false;
  if (kind == kKindPcm) {
    if (headBytes != kWavHeaderSize) return false;
    const WavHeader h = WavHeader::read(head);
    if (h.formatTag != kFormatPcm || h.bitsPerSample != 16 || h.channels < 1 || h.channels > 2 ||
        h.riffSize != h.dataSize + 36 || h.blockAlign != 2 * h.channels || h.sampleRate == 0 ||
        h.byteRate != h.sampleRate * h.blockAlign || kWavHeaderSize + uint64_t{h.dataSize} != bodySize ||
        h.dataSize % h.blockAlign != 0)
      return false;
    facts.header = h;
  }
  facts.bodySize = bodySize;
  facts.kind = kind;
  facts.sampleSum = getU64(p + 80) - mix64(headCheck);
  return true;
}

}  // namespace

// --- CacheEntry ------------------------------------------------------------------------

// The open entry, shared with its views; the samples' check as they are
// read: whole words summed at once, the bytes of words a read cut kept
// until the rest of the word comes.
struct CacheEntry::State {
  int fd = -1;
  std::string path;
  EntryFacts facts;
  uint64_t headBytes = 0;  // the body's bytes before the samples

  std::mutex mutex;
  std::atomic<bool> settled{false};  // the samples' verdict is known
  bool intact = false;
  uint64_t sum = 0;
  std::vector<std::pair<uint64_t, uint64_t>> spans;                    // sample bytes read: [from, to)
  std::map<uint64_t, std::pair<std::array<uint8_t, 8>, uint8_t>> cut;  // word → its bytes, which of them

  ~State() {
    if (fd >= 0) ::close(fd);
  }
  uint64_t samplesSize() const { return facts.bodySize - headBytes; }

  // The sum of the whole words of the bytes of the samples from `at` (no
  // mutex needed).
  static uint64_t wholeWords(uint64_t at, const uint8_t* p, std::size_t n) {
    const uint64_t firstWhole = (at + 7) / 8 * 8;
    const uint64_t lastWhole = (at + n) / 8 * 8;
    if (firstWhole >= lastWhole) return 0;
    return cacheChecksum(0, p + (firstWhole - at), static_cast<std::size_t>(lastWhole - firstWhole), firstWhole);
  }
  // Bytes of the samples from `at`, read once each, whose whole words sum
  // to `part`: counted (mutex held).
  void count(uint64_t at, const uint8_t* p, std::size_t n, uint64_t part) {
    if (n == 0) return;
    spans.emplace_back(at, at + n);
    const uint64_t end = at + n;
    const uint64_t firstWhole = (at + 7) / 8 * 8;
    const uint64_t lastWhole = end / 8 * 8;
    const auto keepBytes = [&](uint64_t from, uint64_t to) {
      for (uint64_t b = from; b < to; ++b) {
        auto& word = cut[b / 8];
        word.first[b % 8] = p[b - at];
        word.second = static_cast<uint8_t>(word.second | (1u << (b % 8)));
      }
    };
    if (firstWhole >= lastWhole) {
      keepBytes(at, end);
      return;
    }
    keepBytes(at, firstWhole);
    sum += part;
    keepBytes(lastWhole, end);
  }

  // The verdict (mutex held): the bytes not read so far read now.
  bool settle() {
    if (settled.load()) return intact;
    settled.store(true);
    std::sort(spans.begin(), spans.end());
    uint64_t reached = 0;
    bool overlap = false;
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    for (const auto& [from, to] : spans) {
      if (from < reached) overlap = true;
      if (from > reached) gaps.emplace_back(reached, from);
      reached = std::max(reached, to);
    }
    const uint64_t size = samplesSize();
    if (reached < size) gaps.emplace_back(reached, size);
    if (overlap) {  // a byte read twice: summed afresh from the file
      gaps.assign(1, {0, size});
      sum = 0;
      cut.clear();
    }
    const int file = fd;
    const uint64_t base = headBytes;
    for (const auto& [from, to] : gaps) {
      // Up to the first whole word, then shares side by side, then the rest.
      const uint64_t a = std::min(to, (from + 7) / 8 * 8);
      const uint64_t b = std::max(a, to == size ? to : to / 8 * 8);
      uint8_t edge[8];
      if (readFully(file, edge, static_cast<std::size_t>(a - from), base + from) != a - from) return intact = false;
      count(from, edge, static_cast<std::size_t>(a - from), 0);
      const auto share = [file, base, a](uint64_t at, uint64_t n, uint64_t& part) {
        std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCheckPiece]);
        if (!piece) return false;
        part = 0;
        for (uint64_t done = 0; done < n;) {
          const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kCheckPiece, n - done));
          if (readFully(file, piece.get(), want, base + a + at + done) != want) return false;
          part = cacheChecksum(part, piece.get(), want, a + at + done);
          done += want;
        }
        return true;
      };
      uint64_t part = 0;
      if (!sumInShares(b - a, share, part)) return intact = false;
      sum += part;
      if (to > b) {
        if (readFully(file, edge, static_cast<std::size_t>(to - b), base + b) != to - b) return intact = false;
        count(b, edge, static_cast<std::size_t>(to - b), 0);
      }
    }
    for (const auto& [word, bytes] : cut) {
      const uint64_t at = word * 8;
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(8, size - at));
      sum = cacheChecksum(sum, bytes.first.data(), n, at);
    }
    cut.clear();
    spans.clear();
    intact = kCacheChecksumSeed + sum == facts.sampleSum;
    return intact;
  }
};

namespace {

// A view on an open entry, for another thread.
class EntryView final : public ByteSource {
 public:
  explicit EntryView(std::shared_ptr<CacheEntry::State> s) : s_(std::move(s)) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override;
  uint64_t size() const override { return s_->facts.bodySize; }

 private:
  std::shared_ptr<CacheEntry::State> s_;
};

std::size_t readEntry(CacheEntry::State& s, uint64_t offset, uint8_t* dst, std::size_t n) {
  if (offset >= s.facts.bodySize || n == 0) return 0;
  n = static_cast<std::size_t>(std::min<uint64_t>(n, s.facts.bodySize - offset));
  const std::size_t got = readFully(s.fd, dst, n, offset);
  const uint64_t end = offset + got;
  if (end > s.headBytes && !s.settled.load(std::memory_order_acquire)) {
    const uint64_t from = std::max<uint64_t>(offset, s.headBytes);
    const uint64_t at = from - s.headBytes;
    const uint8_t* bytes = dst + (from - offset);
    const auto count = static_cast<std::size_t>(end - from);
    const uint64_t part = CacheEntry::State::wholeWords(at, bytes, count);  // summed outside the lock
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.settled.load(std::memory_order_relaxed)) s.count(at, bytes, count, part);
  }
  return got;
}

std::size_t EntryView::readAt(uint64_t offset, uint8_t* dst, std::size_t n) { return readEntry(*s_, offset, dst, n); }

}  // namespace

CacheEntry::CacheEntry() = default;
CacheEntry::~CacheEntry() = default;
CacheEntry::CacheEntry(CacheEntry&&) noexcept = default;
CacheEntry& CacheEntry::operator=(CacheEntry&&) noexcept = default;

bool CacheEntry::isOpen() const { return state_ && state_->fd >= 0; }
const std::string& CacheEntry::path() const {
  static const std::string none;
  return state_ ? state_->path : none;
}
const WavHeader& CacheEntry::header() const {
  static const WavHeader none;
  return state_ ? state_->facts.header : none;
}
uint64_t CacheEntry::frames() const {
  const WavHeader& h = header();
  return h.blockAlign ? h.dataSize / h.blockAlign : 0;
}
std::size_t CacheEntry::readAt(uint64_t offset, uint8_t* dst, std::size_t n) {
  return state_ ? readEntry(*state_, offset, dst, n) : 0;
}
uint64_t CacheEntry::size() const { return state_ ? state_->facts.bodySize : 0; }
std::unique_ptr<ByteSource> CacheEntry::view() const {
  if (!state_) return nullptr;
  return std::unique_ptr<ByteSource>(new (std::nothrow) EntryView(state_));
}

bool CacheEntry::samplesIntact() {
  if (!state_) return false;
  bool intact;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    intact = state_->settle();
  }
  if (!intact) {
    // Dropped, unless another build has replaced it meanwhile.
    struct stat open {
    }, named{};
    if (::fstat(state_->fd, &open) == 0 && ::stat(state_->path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
        open.st_dev == named.st_dev)
      ::unlink(state_->path.c_str());
  }
  return intact;
}

namespace {

// Opens the entry of `kind` for `key`, checked as `check` says.
bool openEntry(const CacheKey& key, uint32_t kind, EntryCheck check, std::shared_ptr<CacheEntry::State>& state) {
  if (decodedCacheLimit() == 0) return false;
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return false;
  const std::string name = entryName(key, kind);
  auto s = std::make_shared<CacheEntry::State>();
  s->path = folder + name;
  s->fd = ::open(s->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (s->fd < 0 || !checkHead(s->fd, key, kind, s->facts)) return false;
  s->headBytes = std::min<uint64_t>(kWavHeaderSize, s->facts.bodySize);
  if (check == EntryCheck::Whole) {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->settle()) {
      ::unlink(s->path.c_str());  // damaged: decoded again
      return false;
    }
  }
  state = s;
  noteUsed(folder, name, s->facts.bodySize + identity(key).size() + kTrailerFixed);
  return true;
}

}  // namespace

bool openCacheEntry(const CacheKey& key, EntryCheck check, CacheEntry& entry) {
  std::shared_ptr<CacheEntry::State> state;
  if (!openEntry(key, kKindPcm, check, state)) return false;
  entry.state_ = std::move(state);
  return true;
}

std::string findCacheEntry(const CacheKey& key, EntryCheck check) {
  CacheEntry entry;
  return openCacheEntry(key, check, entry) ? entry.path() : std::string();
}

bool readCacheEntry(const CacheKey& key, WavImage& image) {
  CacheEntry entry;
  if (!openCacheEntry(key, EntryCheck::Header, entry)) return false;
  WavImage read = WavImage::allocate(static_cast<std::size_t>(entry.size()));
  if (read.empty()) return false;
  // Read in shares side by side, each counted as it comes.
  const uint64_t samples = entry.header().dataSize;
  uint8_t* const dst = read.data();
  CacheEntry* const from = &entry;
  if (entry.readAt(0, dst, kWavHeaderSize) != kWavHeaderSize) return false;
  const auto share = [from, dst](uint64_t at, uint64_t n, uint64_t& sum) {
    sum = 0;
    std::unique_ptr<ByteSource> view = from->view();
    return view && view->readAt(kWavHeaderSize + at, dst + kWavHeaderSize + at, static_cast<std::size_t>(n)) == n;
  };
  uint64_t unused = 0;
  if (!sumInShares(samples, share, unused) || !entry.samplesIntact()) return false;
  image = std::move(read);
  return true;
}

std::optional<std::string> readCacheRecord(const CacheKey& key) {
  std::shared_ptr<CacheEntry::State> state;
  if (!openEntry(key, kKindRecord, EntryCheck::Whole, state)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(state->facts.bodySize), '\0');
  if (readFully(state->fd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0) != bytes.size())
    return std::nullopt;
  // Checked again as read: the verdict above was on the file's bytes then.
  const std::size_t headBytes = std::min<std::size_t>(kWavHeaderSize, bytes.size());
  uint64_t sum =
      cacheChecksum(0, reinterpret_cast<const uint8_t*>(bytes.data()) + headBytes, bytes.size() - headBytes, 0);
  if (kCacheChecksumSeed + sum != state->facts.sampleSum) return std::nullopt;
  return bytes;
}

void storeCacheRecord(const CacheKey& key, const std::string& bytes) {
  CacheEntryWriter writer(key);
  if (!writer.isOpen()) return;
  const std::size_t headBytes = std::min<std::size_t>(kWavHeaderSize, bytes.size());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The record's first bytes stand where a WAV header would.
  if (!writeFully(writer.fd_, data, headBytes, 0)) return;
  if (bytes.size() > headBytes && !writer.write(data + headBytes, bytes.size() - headBytes)) return;
  writer.place(data, headBytes, kKindRecord, nullptr);
}

// --- Keys and versions ----------------------------------------------------------------

namespace {

// The content hash of a file, remembered for the file as it stands (its
// device, inode, size and times): a build asks for the keys of its clips
// several times.
struct HashMemo {
  std::mutex mutex;
  std::map<std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>, uint64_t> known;
};

bool contentHashOf(int fd, const struct stat& st, uint64_t& hash) {
  static HashMemo* memo = new HashMemo();
  const auto id = std::make_tuple(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                  static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim));
  {
    std::lock_guard<std::mutex> lock(memo->mutex);
    auto found = memo->known.find(id);
    if (found != memo->known.end()) {
      hash = found->second;
      return true;
    }
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::size_t first = static_cast<std::size_t>(std::min(size, kHashedEnd));
  const std::size_t last = static_cast<std::size_t>(std::min(size - first, kHashedEnd));
  std::vector<uint8_t> bytes(first + last);
  if (readFully(fd, bytes.data(), first, 0) != first || readFully(fd, bytes.data() + first, last, size - last) != last)
    return false;
  hash = cacheChecksum(fnv1a(std::to_string(size)), bytes.data(), bytes.size(), 0);
  std::lock_guard<std::mutex> lock(memo->mutex);
  if (memo->known.size() > 100000) memo->known.clear();
  memo->known[id] = hash;
  return true;
}

// The identity of a file (size, times, inode), as a line of the decoders'
// record.
std::string fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string();
  return path + '\t' + std::to_string(st.st_size) + '\t' + std::to_string(ns(st.st_mtim)) + '\t' +
         std::to_string(ns(st.st_ctim)) + '\t' + std::to_string(st.st_ino);
}

std::set<std::string> loadedObjects() { return loadedObjectPaths(); }

// FFmpeg's version, from the record in the cache folder while the files
// of the module and the libraries it loaded are those it names; else from
// the module itself (loaded), recorded for the next builds.
unsigned ffmpegVersionRecorded() {
  const std::string folder = decodedCacheFolder();
  const bool usable = !folder.empty() && decodedCacheLimit() > 0;
  const std::string recordPath = folder + kDecodersName;
  if (usable) {
    std::string text;
    if (readWholeFile(recordPath, text)) {
      const std::size_t sumAt = text.rfind("#");
      unsigned version = 0;
      if (sumAt != std::string::npos && std::sscanf(text.c_str(), "kestrova-decoders 1 %u", &version) == 1 &&
          std::to_string(fnv1a(std::string_view(text).substr(0, sumAt))) + "\n" == text.substr(sumAt + 1)) {
        bool same = true;
        std::size_t at = text.find('\n') + 1;
        while (same && at < sumAt) {
          const std::size_t end = text.find('\n', at);
          const std::string line = text.substr(at, end - at);
          at = end + 1;
          same = fileIdentity(line.substr(0, line.find('\t'))) == line;
        }
        if (same) return version;
      }
    }
  }
  const std::set<std::string> before = loadedObjects();
  const unsigned version = ffmpegModuleVersion();
  if (!usable || version == 0) return version;
  const std::set<std::string> after = loadedObjects();
  std::string files;
  for (const std::string& name : after) {
    const bool fresh = !before.count(name);
    const bool ffmpeg = name.find("kestrova-ffmpeg") != std::string::npos || name.find("/libav") != std::string::npos ||
                        name.find("/libsw") != std::string::npos;
    if (fresh || ffmpeg) {
      const std::string line = fileIdentity(name);
      if (!line.empty()) files += line + '\n';
    }
  }
  if (files.empty() || !makeFolders(folder)) return version;
  const std::string body = "kestrova-decoders 1 " + std::to_string(version) + "\n" + files;
  writeFileAtomically(recordPath, body + "#" + std::to_string(fnv1a(body)) + "\n");
  return version;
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
    std::string text =
        std::to_string(kOwnDecoderVersion) + "|" + sf_version_string() + "|" + std::to_string(ffmpegVersionRecorded());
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

bool parseCacheLimit(const char* text, uint64_t& bytes) {
  if (!text || !(*text >= '0' && *text <= '9')) return false;
  uint64_t n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  unsigned shift = 0;
  if (*p == 'K' || *p == 'k')
    shift = 10;
  else if (*p == 'M' || *p == 'm')
    shift = 20;
  else if (*p == 'G' || *p == 'g')
    shift = 30;
  if (shift) ++p;
  if (*p != '\0') return false;
  if (shift && n > (UINT64_MAX >> shift)) return false;
  bytes = n << shift;
  return true;
}

uint64_t decodedCacheLimit() {
  const char* text = std::getenv("KESTROVA_CACHE_MAX");
  if (!text || !*text) return kDefaultCacheLimit;
  uint64_t bytes = 0;
  if (parseCacheLimit(text, bytes)) return bytes;
  static std::mutex mutex;
  static std::string warned;
  std::lock_guard<std::mutex> lock(mutex);
  if (warned != text) {
    warned = text;
    cacheWarning(std::string("KESTROVA_CACHE_MAX=\"") + text +
                 "\" is not a size (bytes, or a number with K, M or G; 0 turns the cache off): the default of " +
                 megabytesText(kDefaultCacheLimit) + " is used");
  }
  return kDefaultCacheLimit;
}

bool cacheKeyOf(const std::string& path, CacheKey& key) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  key.path = real;
  std::free(real);
  key.size = static_cast<uint64_t>(st.st_size);
  key.mtimeNs = ns(st.st_mtim);
  key.ctimeNs = ns(st.st_ctim);
  key.device = static_cast<uint64_t>(st.st_dev);
  key.inode = static_cast<uint64_t>(st.st_ino);
  return contentHashOf(f.fd, st, key.contentHash);
}

// --- Writing ---------------------------------------------------------------------------

CacheEntryWriter::CacheEntryWriter(const CacheKey& key) : key_(key), checksum_(kCacheChecksumSeed) {
  if (decodedCacheLimit() == 0) return;
  const std::string folder = decodedCacheFolder();
  if (folder.empty() || !makeFolders(folder)) return;
  std::string pattern = folder + kTempPrefix + std::to_string(::getpid()) + "-XXXXXX";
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

std::string CacheEntryWriter::commit(const uint8_t* header44, CacheEntry* opened) {
  if (fd_ < 0 || failed_) return std::string();
  if (!writeFully(fd_, header44, kWavHeaderSize, 0)) {
    failed_ = true;
    return std::string();
  }
  return place(header44, kWavHeaderSize, kKindPcm, opened);
}

std::string CacheEntryWriter::place(const uint8_t* head, std::size_t headBytes, uint32_t kind, CacheEntry* opened) {
  if (fd_ < 0 || failed_) return std::string();
  const uint64_t bodySize = headBytes + written_;
  const std::vector<uint8_t> trailer = trailerBytes(key_, head, headBytes, bodySize, kind, checksum_);
  const int fd = fd_;
  fd_ = -1;
  const std::string folder = decodedCacheFolder();
  const std::string name = entryName(key_, kind);
  const std::string path = folder + name;
  if (!writeFully(fd, trailer.data(), trailer.size(), bodySize) || ::rename(temp_.c_str(), path.c_str()) != 0) {
    ::close(fd);
    ::unlink(temp_.c_str());
    return std::string();
  }
  if (opened) {
    // The writer's own descriptor stays open on the entry: what it wrote
    // needs no check.
    auto s = std::make_shared<CacheEntry::State>();
    s->fd = fd;
    s->path = path;
    s->facts.bodySize = bodySize;
    s->facts.kind = kind;
    s->facts.sampleSum = checksum_;
    if (kind == kKindPcm) s->facts.header = WavHeader::read(head);
    s->headBytes = headBytes;
    s->settled = true;
    s->intact = true;
    opened->state_ = std::move(s);
  } else if (::close(fd) != 0) {
    ::unlink(path.c_str());
    return std::string();
  }
  noteMade(folder, name, bodySize + trailer.size());
  return path;
}

// --- The batch, the numbers, the clearing ---------------------------------------------

void finishCacheBatch() {
  const uint64_t limit = decodedCacheLimit();
  const std::string folder = decodedCacheFolder();
  if (limit == 0 || folder.empty()) return;
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !openIndex(s, folder)) return;
  // A batch that only read entries leaves their use in the journal, which
  // the next rewrite folds in (a warm build writes no index).
  compact(s, limit, true);
}

CacheStats decodedCacheStats() {
  CacheStats stats;
  const std::string folder = decodedCacheFolder();
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return stats;
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!openIndex(s, folder)) return stats;
  s.checked = false;  // the numbers a user asks for are the folder's
  compact(s, UINT64_MAX, false);
  IndexMap map;
  uint64_t lastBatch = 0;
  FileLock lock(s.lockFd, LOCK_SH);
  if (!readIndex(folder, map, lastBatch)) return stats;
  replayJournal(folder, map);
  for (const auto& [name, e] : map) {
    ++stats.entries;
    stats.bytes += e.bytes;
  }
  stats.lastBatchBytes = lastBatch;
  return stats;
}

bool clearDecodedCache() {
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) return true;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return true;
  IndexState& s = indexState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!openIndex(s, folder)) return false;
  FileLock lock(s.lockFd, LOCK_EX);
  bool ok = true;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> gone;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Clip levels were once kept as "level-<hash>.txt" beside the entries.
    const bool oldLevel = name.rfind("level-", 0) == 0 && endsWith(name, ".txt");
    if (isEntryName(name) || name == kDecodersName || oldLevel) {
      gone.push_back(name);
    } else if (name.rfind(kTempPrefix, 0) == 0) {
      struct stat t {};
      if (::lstat((folder + name).c_str(), &t) == 0 && S_ISREG(t.st_mode) && tempIsStray(name, ns(t.st_mtim)))
        gone.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : gone)
    if (::unlink((folder + name).c_str()) != 0 && errno != ENOENT) ok = false;
  AtomicFile index;
  if (!(index.open(folder + kIndexName) && index.write(indexText(IndexMap(), 0)) && index.commit())) ok = false;
  const int fd = ::open((folder + kJournalName).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  s.total = 0;
  s.loaded = ok;
  s.checked = ok;
  s.batch.clear();
  return ok;
}

}  // namespace kestrova
