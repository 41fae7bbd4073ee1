#include "assembly/delivery/staged_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace kestrova {

namespace {

// AtomicFile cuts the name in its temporaries as long: the whole stays
// within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxStemBytes = 200;

std::string folderOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A new empty file ".<name>.<pid>.XXXXXX" beside `target`, with the mode
// of the target (or of a new file), which the file renamed over it keeps;
// empty on failure.
std::string reserveHiddenName(const std::string& target) {
  const std::string folder = folderOf(target);
  std::string base = target.substr(folder.size());
  if (base.size() > kMaxStemBytes) base.resize(kMaxStemBytes);
  std::string name = folder + "." + base + "." + std::to_string(::getpid()) + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return name;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Whether a file (or a link, a dangling one too) has that name: what a
// staged file replaces and may have to give back. Anything else (a folder)
// is never replaced: its rename fails.
bool isFileOrLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

}  // namespace

StagedFiles::~StagedFiles() { discard(); }

std::string StagedFiles::stage(const std::string& target) {
  std::string staged = reserveHiddenName(target);
  if (!staged.empty()) entries_.push_back({target, staged});
  return staged;
}

void StagedFiles::discard() {
  for (const Entry& e : entries_) ::unlink(e.staged.c_str());
  entries_.clear();
}

bool StagedFiles::commit(std::string* failedTarget) {
  const std::size_t n = entries_.size();
  // The earlier files are kept under a second name (a hard link: the
  // target itself never goes missing) until every new file has its name.
  std::vector<std::string> kept(n);
  std::size_t failed = n;  // the entry that could not be committed
  for (std::size_t i = 0; i < n && failed == n; ++i) {
    if (!isFileOrLink(entries_[i].target)) continue;
    kept[i] = reserveHiddenName(entries_[i].target);
    if (kept[i].empty() || ::unlink(kept[i].c_str()) != 0 || ::link(entries_[i].target.c_str(), kept[i].c_str()) != 0) {
      kept[i].clear();
      failed = i;
    }
  }
  std::size_t renamed = 0;  // entries 0 .. renamed - 1 have taken their names
  while (failed == n && renamed < n) {
    if (::rename(entries_[renamed].staged.c_str(), entries_[renamed].target.c_str()) != 0)
      failed = renamed;
    else
      ++renamed;
  }
  if (failed != n) {
    if (failedTarget) *failedTarget = entries_[failed].target;
    // The new files that took their names give them back.
    for (std::size_t i = 0; i < renamed; ++i) {
      if (!kept[i].empty())
        ::rename(kept[i].c_str(), entries_[i].target.c_str());
      else
        ::unlink(entries_[i].target.c_str());
    }
  }
  for (const std::string& k : kept)
    if (!k.empty()) ::unlink(k.c_str());  // gone already where it was put back
  std::set<std::string> folders;
  for (const Entry& e : entries_) folders.insert(folderOf(e.target));
  discard();  // the staged files left, if any
  for (const std::string& f : folders) syncFolder(f);
  return failed == n;
}

}  // namespace kestrova
