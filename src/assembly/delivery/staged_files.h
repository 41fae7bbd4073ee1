// Files written whole under hidden names beside their targets, which then
// all take their names together, or none does: the files of a soundtrack
// split by chapter, where a failed or cancelled build must leave no new file
// beside the earlier ones.
//
// A staged name is one of AtomicFile's temporary names
// (".<name>.<pid>.XXXXXX"), so that the files a killed build leaves are
// removed the next time a file of the folder is written.
#pragma once

#include <string>
#include <vector>

namespace kestrova {

class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();  // removes every staged file not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // A hidden name in the folder of `target`, reserved for it (an empty file
  // is made there, to be replaced by the file written whole). Empty when
  // the folder takes no new file.
  std::string stage(const std::string& target);

  // Renames every staged file over its target, in the order staged, then
  // syncs the folders. When one cannot take its name, the targets already
  // replaced get their earlier file back (or are removed, when there was
  // none), `failedTarget` names the one that failed, and the answer is
  // false. No staged file stays either way.
  bool commit(std::string* failedTarget = nullptr);

  // Removes every staged file; the targets stay as they were.
  void discard();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string target, staged;
  };
  std::vector<Entry> entries_;
};

}  // namespace kestrova
