#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova {

namespace {

// The temporary file of a target is "<folder>/.<name>.<pid>.XXXXXX": the
// name cut so that the whole file name stays within the usual 255-byte limit
// even for the longest target names, the process id of the writer, and six
// characters from mkstemp.
constexpr std::size_t kMaxStemBytes = 200;
constexpr std::size_t kRandomChars = 6;  // the XXXXXX that mkstemp fills
constexpr std::size_t kMaxPidDigits = 10;
// Temporary files named without the writer (".<name>.XXXXXX", from before
// the process id was part of the name) are removed when the same target is
// written again, once they are this old.
constexpr std::time_t kStaleSeconds = 10 * 60;

struct TempName {
  std::string folder;  // "" or ending with "/"
  std::string prefix;  // ".<name>."
};

TempName tempNameOf(const std::string& targetPath) {
  TempName t;
  std::size_t cut = targetPath.rfind('/');
  std::string base = targetPath;
  if (cut != std::string::npos) {
    t.folder = targetPath.substr(0, cut + 1);
    base = targetPath.substr(cut + 1);
  }
  if (base.size() > kMaxStemBytes) base.resize(kMaxStemBytes);
  t.prefix = "." + base + ".";
  return t;
}

bool isRandomChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool endsInRandomChars(const std::string& fn, std::size_t from) {
  for (std::size_t i = from; i < fn.size(); ++i)
    if (!isRandomChar(fn[i])) return false;
  return true;
}

// Whether the process `pid` is gone (no process of that id on this
// machine; one we may not signal is there).
bool processIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// An old-style temporary file of this very target: ".<name>.XXXXXX".
bool isUnnamedTempOf(const std::string& fn, const TempName& t) {
  return fn.size() == t.prefix.size() + kRandomChars && fn.compare(0, t.prefix.size(), t.prefix) == 0 &&
         endsInRandomChars(fn, t.prefix.size());
}

// Removes from the folder of `t` the temporary files whose writer is gone,
// whatever their target and their age, and the old-style ones of this
// target once they are kStaleSeconds old.
std::size_t removeLeftTemps(const std::string& folder, const TempName* t) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const std::time_t now = std::time(nullptr);
  const uid_t me = ::geteuid();
  std::vector<std::string> left;
  while (dirent* e = ::readdir(dir)) {
    const std::string fn = e->d_name;
    const long writer = temporaryFileWriter(fn);
    const bool unnamed = writer == 0 && t && isUnnamedTempOf(fn, *t);
    if (writer == 0 && !unnamed) continue;
    const std::string path = folder + fn;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (writer != 0 ? processIsGone(writer) : now - st.st_mtime >= kStaleSeconds) left.push_back(path);
  }
  ::closedir(dir);
  std::size_t removed = 0;
  for (const std::string& path : left) removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
  return removed;
}

// Every this many bytes written, the new ones are handed to the disk without
// waiting (the sync at the commit then has little left to do).
constexpr uint64_t kWriteBehindBytes = uint64_t{2} << 20;

// Starts writing bytes from .. from + size - 1 of fd to the disk, without
// waiting for them; only a hint, so nothing is lost where it is missing.
void startWriteBack([[maybe_unused]] int fd, [[maybe_unused]] uint64_t from, [[maybe_unused]] uint64_t size) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

// A large file is also synced while it is still being written, on a thread
// of its own, so that what the disk has been handed is already durable when
// the commit's own sync comes (which then waits only for the last pieces).
constexpr uint64_t kBackgroundSyncBytes = uint64_t{8} << 20;

// Makes a rename in `folder` durable.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Syncs the file's data on its own thread each time it is asked to (asks
// made while a sync runs make one more sync after it).
class AtomicFile::BackgroundSync {
 public:
  explicit BackgroundSync(int fd) : fd_(fd) {
    thread_ = std::thread([this] { run(); });
  }
  ~BackgroundSync() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  void ask() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || asked_; });
      if (stop_) return;
      asked_ = false;
      lock.unlock();
      ::fdatasync(fd_);  // only ahead of the commit's fsync, which tells
      lock.lock();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool stop_ = false;
  std::thread thread_;
};

long temporaryFileWriter(const std::string& fileName) {
  // From the end: six random characters, a dot, the digits, a dot, and a
  // name of at least one byte after the leading dot.
  const std::size_t n = fileName.size();
  if (n < kRandomChars + 5 || fileName[0] != '.') return 0;
  const std::size_t randomAt = n - kRandomChars;
  if (fileName[randomAt - 1] != '.' || !endsInRandomChars(fileName, randomAt)) return 0;
  std::size_t digitsAt = randomAt - 1;
  while (digitsAt > 0 && fileName[digitsAt - 1] >= '0' && fileName[digitsAt - 1] <= '9') --digitsAt;
  const std::size_t digits = randomAt - 1 - digitsAt;
  if (digits == 0 || digits > kMaxPidDigits || fileName[digitsAt] == '0') return 0;
  if (digitsAt < 3 || fileName[digitsAt - 1] != '.') return 0;
  long pid = 0;
  for (std::size_t i = digitsAt; i < randomAt - 1; ++i) pid = pid * 10 + (fileName[i] - '0');
  return pid > 0 && pid <= 0x7FFFFFFF ? pid : 0;
}

std::size_t removeAbandonedTemporaries(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  return removeLeftTemps(f, nullptr);
}

void AtomicFile::stopBackgroundSync() { syncer_.reset(); }

AtomicFile::AtomicFile() = default;

int AtomicFile::descriptor() {
  if (!file_) return -1;
  if (std::fflush(file_) != 0) failed_ = true;
  return ::fileno(file_);
}
AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& targetPath) {
  discard();
  // What stands at the target's name is replaced only when it is a file
  // (or a link, replaced as a link): a device such as /dev/null, a FIFO or a
  // folder is never renamed over.
  struct stat there {};
  if (::lstat(targetPath.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) return false;
  target_ = targetPath;
  const TempName name = tempNameOf(targetPath);
  removeLeftTemps(name.folder, &name);
  folder_ = name.folder;
  std::string pattern = name.folder + name.prefix + std::to_string(::getpid()) + "." + std::string(kRandomChars, 'X');
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return false;
  temp_ = buf.data();
  // mkstemp creates the file private to the user; give it the mode of the
  // file it replaces, or the mode a new file would get.
  struct stat st {};
  mode_t mode;
  if (::stat(targetPath.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  failed_ = false;
  written_ = 0;
  handed_ = 0;
  return true;
}

bool AtomicFile::write(const void* data, std::size_t size) {
  if (!file_ || failed_) return false;
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  written_ += size;
  if (!failed_ && written_ - handed_ >= kWriteBehindBytes) {
    if (std::fflush(file_) != 0) {
      failed_ = true;
    } else {
      startWriteBack(::fileno(file_), handed_, written_ - handed_);
      handed_ = written_;
#if defined(__linux__)
      if (!syncer_ && written_ >= kBackgroundSyncBytes) {
        try {
          syncer_ = std::make_unique<BackgroundSync>(::fileno(file_));
        } catch (const std::exception&) {
          // No thread: the commit's sync does it all.
        }
      }
      if (syncer_) syncer_->ask();
#endif
    }
  }
  return !failed_;
}

bool AtomicFile::commit() {
  if (!file_) return false;
  stopBackgroundSync();
  bool ok = !failed_;
  ok = ok && std::fflush(file_) == 0;
  ok = ok && ::fsync(::fileno(file_)) == 0;
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (ok) {
    syncFolder(folder_);
  } else {
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  return ok;
}

void AtomicFile::discard() {
  stopBackgroundSync();
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
  AtomicFile f;
  if (!f.open(path)) return false;
  f.write(content);
  return f.commit();
}

}  // namespace kestrova
