/*
 * Replaces a file in one step: the bytes go to a temporary beside the target, and a rename puts it
 * in place once they are flushed and synced. Calls run open, write, commit; a failed write is
 * remembered in failed_, so testing the result of commit is enough. Until commit succeeds the
 * target keeps its old content, and the destructor removes a temporary left over.
 */
#include "audio/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kestrova {

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& targetPath) {
  discard();
  target_ = targetPath;
  std::string pattern = targetPath + ".XXXXXX";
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
    // The mask can be read just by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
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
  return true;
}

bool AtomicFile::write(const void* data, std::size_t size) {
  if (!file_ || failed_) return false;
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool AtomicFile::commit() {
  if (!file_) return false;
  bool ok = !failed_;
  ok = ok && std::fflush(file_) == 0;
  ok = ok && ::fsync(::fileno(file_)) == 0;
  // fclose stands before `ok` so that the stream is released after a failure too.
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  return ok;
}

void AtomicFile::discard() {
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
