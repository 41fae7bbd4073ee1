#include "project/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova {

namespace {

// What a file that is not regular is, for the sentence of a refusal.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

TextFileRead refuse(std::string* problem, const std::string& why) {
  if (problem) *problem = why;
  return TextFileRead::Refused;
}

std::string notRegular(const struct stat& st) {
  return std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
}

std::string tooLarge() {
  return "is larger than the " + std::to_string(kMaxTextFileBytes >> 20) + " MiB a project file may hold";
}

std::string failed(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TextFileRead readTextFile(const std::string& path, std::string& content, std::string* problem) {
  content.clear();
  if (problem) problem->clear();
  // Looked at before opening, so that no device is opened at all; the open
  // does not wait for a FIFO's writer, and what was opened is looked at
  // again in case the name changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TextFileRead::Missing;
    return refuse(problem, failed("cannot be looked at", errno));
  }
  if (!S_ISREG(st.st_mode)) return refuse(problem, notRegular(st));
  if (static_cast<unsigned long long>(st.st_size) > kMaxTextFileBytes) return refuse(problem, tooLarge());

  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return TextFileRead::Missing;
    return refuse(problem, failed("cannot be opened", errno));
  }
  if (::fstat(file.get(), &st) != 0) return refuse(problem, failed("cannot be looked at", errno));
  if (!S_ISREG(st.st_mode)) return refuse(problem, notRegular(st));

  // A file that grows while it is read is still held to the bound.
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refuse(problem, failed("cannot be read", errno));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxTextFileBytes) return refuse(problem, tooLarge());
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  content = std::move(bytes);
  return TextFileRead::Read;
}

// The views point into the caller's characters, which must outlive them unchanged.
std::vector<std::string_view> splitTextLines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::size_t end = lf;
    // The bound stops an empty line from looking at the byte before it: "a\r\n" gives "a", "\n"
    // gives an empty line.
    if (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace kestrova
