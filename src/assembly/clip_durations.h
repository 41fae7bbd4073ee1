// The clip durations a plan measured, kept for the next plan of the same
// project: a re-plan after a level or slope change (the window's timeline)
// then probes nothing. A duration is kept per clip file with the file's
// identity when it was probed (device, inode, size, modification and
// change times); a file whose identity differs is probed again, so a clip
// rewritten, replaced or touched is measured anew. One plan at a time
// uses it: find() from any number of threads, the rest from one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrova {

// What identifies a file's content for the durations kept: a change of any
// field means "measure again".
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path`; none when it cannot be looked
// at or is not a regular file (such a clip is always probed).
std::optional<FileStamp> stampOf(const std::string& path);
// The stamp of a regular file's status.
FileStamp stampOf(const struct stat& status);

class ClipDurations {
 public:
  struct Kept {
    int32_t duration = 0;     // 1/10 000 s, as the probe gave it
    bool compressed = false;  // a compressed clip (decoded through the cache)
  };

  // The duration kept for `path` when its stamp is still `stamp`.
  std::optional<Kept> find(const std::string& path, const FileStamp& stamp) const;
  void keep(const std::string& path, const FileStamp& stamp, const Kept& kept);
  // Forgets every file but those of `paths` (the files of the last plan),
  // so the memory follows the lists.
  void keepOnly(const std::unordered_set<std::string>& paths);
  // Forgets everything: the next plan probes every clip.
  void clear() { files_.clear(); }
  std::size_t size() const { return files_.size(); }

 private:
  struct File {
    FileStamp stamp;
    Kept kept;
  };
  std::unordered_map<std::string, File> files_;
};

}  // namespace kestrova
