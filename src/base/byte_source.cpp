/*
 * Reads byte ranges at any offset from a regular file or from memory; the file's size is taken
 * once at opening, and its last position is remembered so that consecutive reads skip the seek.
 */
#include "base/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kestrova {

FileByteSource::FileByteSource(const std::string& path) {
  // Opened without waiting: a named pipe would hold an ordinary open until
  // some writer came. Folders and special files are not clips.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // Checked on the open descriptor, so what is tested is what will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here the stream owns the descriptor, and fclose closes both.
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return;
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

FileByteSource::~FileByteSource() {
  if (file_) std::fclose(file_);
}

std::size_t FileByteSource::readAt(uint64_t offset, uint8_t* dst, std::size_t n) {
  if (!file_ || offset >= size_ || n == 0) return 0;
  if (offset != pos_) {
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    pos_ = offset;
  }
  std::size_t got = std::fread(dst, 1, n, file_);
  pos_ += got;
  return got;
}

std::size_t MemoryByteSource::readAt(uint64_t offset, uint8_t* dst, std::size_t n) {
  if (offset >= size_) return 0;
  // Cannot wrap, as offset is below size_: size 10, offset 8 and n 5 copy 2 bytes.
  std::size_t avail = size_ - static_cast<std::size_t>(offset);
  if (n > avail) n = avail;
  if (n) std::memcpy(dst, data_ + offset, n);
  return n;
}

}  // namespace kestrova
