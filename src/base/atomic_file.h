// Replacing a file atomically: the new content goes to a temporary file in
// the same folder (".<name>.<pid>.XXXXXX", named with the writer's process
// id), which is flushed, synced and renamed over the target only when every
// byte was written; the folder is synced after the rename. A large file is
// handed to the disk piece by piece as it is written, and synced meanwhile
// on a thread of its own (on Linux), so the sync at the end has little left
// to wait for. A failure leaves any earlier file intact and no temporary
// file behind. The temporary files that killed writers left are removed the
// next time a file of the same folder is written, whatever their age: those
// whose process is gone (the user's own files only; a writer still at work
// keeps its file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kestrova {

class AtomicFile {
 public:
  AtomicFile();
  ~AtomicFile();  // discards the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside `targetPath`. False when it cannot be
  // created (missing or read-only folder), or when what has that name is
  // neither a file nor a link (a device, a FIFO, a folder): it is never
  // replaced.
  bool open(const std::string& targetPath);
  bool isOpen() const { return file_ != nullptr; }

  // Appends bytes; false (and every later write and commit false) on error.
  bool write(const void* data, std::size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }

  // The temporary file's descriptor, for a library that writes (and seeks
  // back to rewrite a header) through it; what write() appended is flushed
  // first. -1 when not open. A library's write errors are its caller's to
  // report (then discard()).
  int descriptor();
  // The temporary file's path while open, for a library that edits the
  // finished file by name before commit() (descriptor() flushes first).
  const std::string& temporaryPath() const { return temp_; }

  // Flushes, syncs, closes and renames over the target. False on any error,
  // in which case the temporary file is removed and the target untouched.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  class BackgroundSync;
  void stopBackgroundSync();

  std::FILE* file_ = nullptr;
  std::string target_;
  std::string folder_;
  std::string temp_;
  bool failed_ = false;
  uint64_t written_ = 0;  // bytes appended so far
  uint64_t handed_ = 0;   // bytes already handed to the disk ahead of the sync
  std::unique_ptr<BackgroundSync> syncer_;
};

// Writes `content` to `path` atomically. False on any failure.
bool writeFileAtomically(const std::string& path, const std::string& content);

// The process id in the name of an AtomicFile temporary file
// (".<name>.<pid>.XXXXXX", a name without its folder), or 0 for another name.
long temporaryFileWriter(const std::string& fileName);

// Removes from `folder` the AtomicFile temporary files of the user whose
// writer process is gone, whatever their target and age, as AtomicFile::open
// does in the folder it writes to. The number removed.
std::size_t removeAbandonedTemporaries(const std::string& folder);

}  // namespace kestrova
