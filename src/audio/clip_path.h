// How a clip name in a folder becomes a file path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "base/byte_source.h"

namespace kestrova {

// True when s ends with "." followed by ext, ignoring ASCII case.
bool hasExtensionIgnoringCase(const std::string& fileName, const std::string& ext);

// The file of clip `name` in `folder` (a path prefix, normally ending with
// the separator): folder + name + ".wav" when that file exists; otherwise the
// file name + "." + e in that folder whose extension e equals "wav" ignoring
// case (the first in byte order if several); when there is none,
// folder + name + ".wav". Used by the probe and, except for the "=" folder,
// by the loader and the writer.
std::string resolveClipPath(const std::string& folder, const std::string& name);

// The loader's and the writer's rule: when folder is exactly "=", name is the
// whole path, unchanged; otherwise resolveClipPath.
std::string clipPathForLoad(const std::string& folder, const std::string& name);

// The extensions of the clips in other formats, in the order a name looks
// for them when its folder holds no WAV file of that name.
inline constexpr const char* kOtherClipExtensions[] = {"flac", "aiff", "aif", "mp3", "m4a",
                                                       "aac",  "ogg",  "oga", "opus"};

// True when the file name ends with ".wav" or one of kOtherClipExtensions,
// ignoring ASCII case.
bool hasClipExtension(const std::string& fileName);

// The file of clip `name` in `folder` in any format: the WAV file of
// resolveClipPath when there is one; otherwise the first existing file
// name + "." + e for e in kOtherClipExtensions, each ignoring case (the
// first in byte order if several); when there is none, the WAV path of
// resolveClipPath. Used by the loader and the probe; the writer keeps
// resolveClipPath, since the soundtrack is always a WAV file.
std::string resolveClipFile(const std::string& folder, const std::string& name);

// The loader's rule: when folder is exactly "=", name is the whole path,
// unchanged; otherwise resolveClipFile.
std::string clipFileForLoad(const std::string& folder, const std::string& name);

// The clips of one folder, for finding many names there: the folder is
// listed once, when the first name without its exact "<name>.wav" is looked
// up, and every later name is found in that listing instead of a listing of
// its own per extension. Each answer is resolveClipPath's or
// resolveClipFile's for the folder as listed; whether a listed file is a
// regular file is checked as it is looked up. A listing goes stale when the
// folder changes: a caller that fails to open a listed file calls relist()
// and looks again (the answer is then the rule's as the folder stands).
// One thread at a time.
class ClipFolder {
 public:
  explicit ClipFolder(std::string folder);
  ~ClipFolder();
  ClipFolder(ClipFolder&& other) noexcept;
  ClipFolder& operator=(ClipFolder&& other) noexcept;
  ClipFolder(const ClipFolder&) = delete;
  ClipFolder& operator=(const ClipFolder&) = delete;

  // The folder prefix, as given.
  const std::string& prefix() const { return folder_; }
  // resolveClipPath(prefix(), name).
  std::string wavPath(const std::string& name);
  // resolveClipFile(prefix(), name); `listed` (when given) tells whether
  // the listing was read and holds files of that name, found or not;
  // `status` (when given) receives the status of the file found, as the
  // lookup saw it (st_mode 0 when it found none).
  std::string clipFile(const std::string& name, bool* listed = nullptr, struct stat* status = nullptr);
  // Forgets the listing: the next name lists the folder again, and looks
  // its file up in the folder as it stands.
  void relist();

 private:
  struct Listed {
    std::string name;      // the clip name: the file name less the prefix's file part and ".<ext>"
    uint8_t extension;     // 0 for wav, else 1 + the index in kOtherClipExtensions
    std::string fileName;  // as in the folder
  };
  std::string exactWav(const std::string& name) const;
  // The first regular file of the listing named name + "." + the extension
  // numbered `extension` in any case, in byte order; empty when none.
  // `known` is set when the listing holds any such name.
  std::string findListed(const std::string& name, uint8_t extension, bool& known, struct stat* status = nullptr);
  void list();
  // Whether the file at `path`, `relative` to the folder part of the prefix,
  // is a regular file (its status into `status` when given and it is).
  // From the second lookup on, the folder is opened once and the files
  // looked at relative to it: a path of many components would cost each
  // lookup a walk through all of them.
  bool regularFile(const std::string& relative, const std::string& path, struct stat* status);

  std::string folder_;
  std::string dirPath_;     // the folder part of the prefix, up to its last separator ("" for none)
  std::string filePrefix_;  // what follows it: the start of every file name
  bool listed_ = false;
  std::vector<Listed> files_;  // sorted by name, extension, file name
  int dirFd_ = -1;             // the folder opened for lookups (-2: it could not be)
  unsigned lookups_ = 0;
};

// Opens the file of clip `name` (clipFile) into `source` and returns its
// path. When nothing opens and the listing held files of that name (gone
// since), the name is looked up again in the folder as it stands, so the
// answer, and the failure when nothing opens, are the rule's at the time
// of opening.
std::string openClipFile(ClipFolder& folder, const std::string& name, std::optional<FileByteSource>& source);

// Why the file at `path`, found for clip `name` in the folder `prefix` and
// opened as `opened` says, cannot be read as a clip, told before any of
// its bytes is read (a named pipe could block the reader): success for a
// regular file; IsFolder, IsPipe or IsDevice for what is not one, also
// when the name's only entries are such things (the name rule passes them
// over, so the path it gives does not exist); else openFailure(path).
AudioResult clipFileFailure(const std::string& prefix, const std::string& name, const std::string& path, bool opened);

}  // namespace kestrova
