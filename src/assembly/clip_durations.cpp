/*
 * Builds a file's identity from its status and keeps measured durations by path, handing one back
 * only while that identity is unchanged. A stale entry stays until keep() overwrites it or
 * keepOnly() drops its path.
 */
#include "assembly/clip_durations.h"

#include <sys/stat.h>

namespace kestrova {

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stampOf(st);
}

FileStamp stampOf(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  // Widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

std::optional<ClipDurations::Kept> ClipDurations::find(const std::string& path, const FileStamp& stamp) const {
  const auto it = files_.find(path);
  if (it == files_.end() || !(it->second.stamp == stamp)) return std::nullopt;
  return it->second.kept;
}

void ClipDurations::keep(const std::string& path, const FileStamp& stamp, const Kept& kept) {
  files_[path] = File{stamp, kept};
}

void ClipDurations::keepOnly(const std::unordered_set<std::string>& paths) {
  // The header has no increment because erase() invalidates the iterator and returns the next one.
  for (auto it = files_.begin(); it != files_.end();) {
    if (paths.count(it->first) == 0)
      it = files_.erase(it);
    else
      ++it;
  }
}

}  // namespace kestrova
