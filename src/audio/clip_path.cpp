/*
 * Finds the file that holds a clip, given a folder prefix and a name without extension. The exact
 * path ending in ".wav" is tried first; after it comes a sorted listing of the folder, where the
 * extension may be in any case or, for clipFile, one of kOtherClipExtensions. ClipFolder keeps the
 * listing and a folder descriptor between names until relist drops them, while the resolve
 * functions build one for a single lookup. When nothing is found the exact path is answered, so
 * that opening it fails and clipFileFailure can give the reason.
 */
#include "audio/clip_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

namespace kestrova {

namespace {

// Only A to Z change, whatever the locale; the bytes of a UTF-8 letter beyond ASCII pass as they
// are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool hasExtensionIgnoringCase(const std::string& fileName, const std::string& ext) {
  // Keeps the subtraction below from wrapping on a short name. For "clip.WAV" and "wav" the dot is
  // looked for at 8 - 3 - 1 = 4.
  if (fileName.size() < ext.size() + 1) return false;
  std::size_t dot = fileName.size() - ext.size() - 1;
  if (fileName[dot] != '.') return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (lowerAscii(fileName[dot + 1 + i]) != lowerAscii(ext[i])) return false;
  }
  return true;
}

namespace {

// One more than the table, for wav. clipFile tries the numbers upward from 0, so the table's order
// is also the order of preference.
constexpr uint8_t kClipExtensionCount = 1 + std::size(kOtherClipExtensions);

// The number of a clip extension written in any case (0 for wav, then the
// order of kOtherClipExtensions), or -1 for another extension.
int clipExtensionNumber(std::string_view ext) {
  const auto is = [ext](const char* wanted) {
    if (ext.size() != std::strlen(wanted)) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      // Only the file's side is lowered, so the wanted extensions must be written in lower case.
      if (lowerAscii(ext[i]) != wanted[i]) return false;
    }
    return true;
  };
  if (is("wav")) return 0;
  for (std::size_t i = 0; i < std::size(kOtherClipExtensions); ++i) {
    if (is(kOtherClipExtensions[i])) return static_cast<int>(i + 1);
  }
  return -1;
}

}  // namespace

ClipFolder::ClipFolder(std::string folder) : folder_(std::move(folder)) {
  // The folder part of the prefix ends at its last separator; what follows
  // it is part of the file name (a folder typed without its separator).
  const std::size_t cut = folder_.rfind('/');
  // "sounds/a-" splits into "sounds/" and "a-". Without a separator dirPath_ stays empty, which
  // the lookups take as the current directory.
  if (cut == std::string::npos) {
    filePrefix_ = folder_;
  } else {
    dirPath_ = folder_.substr(0, cut + 1);
    filePrefix_ = folder_.substr(cut + 1);
  }
}

ClipFolder::~ClipFolder() {
  if (dirFd_ >= 0) ::close(dirFd_);
}

// The source's descriptor becomes -1, so that a single object owns it and closes it.
ClipFolder::ClipFolder(ClipFolder&& other) noexcept
    : folder_(std::move(other.folder_)),
      dirPath_(std::move(other.dirPath_)),
      filePrefix_(std::move(other.filePrefix_)),
      listed_(other.listed_),
      files_(std::move(other.files_)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      lookups_(other.lookups_) {}

ClipFolder& ClipFolder::operator=(ClipFolder&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (dirFd_ >= 0) ::close(dirFd_);
    folder_ = std::move(other.folder_);
    dirPath_ = std::move(other.dirPath_);
    filePrefix_ = std::move(other.filePrefix_);
    listed_ = other.listed_;
    files_ = std::move(other.files_);
    dirFd_ = std::exchange(other.dirFd_, -1);
    lookups_ = other.lookups_;
  }
  return *this;
}

// Nothing is read here: the next lookup that needs the listing rebuilds it. A dirFd_ of -2 also
// returns to -1, so opening the folder is tried again.
void ClipFolder::relist() {
  listed_ = false;
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  lookups_ = 0;
}

// `relative` must name the same file as `path`, seen from dirPath_. The first lookup uses the
// whole path; from the second on, a folder descriptor spares resolving the folder again. dirFd_ is
// -1 before that attempt and -2 after a failed one, which keeps the whole path in use. Links are
// followed, and `status` is written only for a regular file.
bool ClipFolder::regularFile(const std::string& relative, const std::string& path, struct stat* status) {
  if (dirFd_ == -1 && ++lookups_ >= 2) {
    dirFd_ = ::open(dirPath_.empty() ? "." : dirPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) dirFd_ = -2;
  }
  struct stat st {};
  const int got = dirFd_ >= 0 ? ::fstatat(dirFd_, relative.c_str(), &st, 0) : ::stat(path.c_str(), &st);
  if (got != 0 || !S_ISREG(st.st_mode)) return false;
  if (status) *status = st;
  return true;
}

std::string ClipFolder::exactWav(const std::string& name) const {
  std::string exact;
  exact.reserve(folder_.size() + name.size() + 4);
  exact.append(folder_).append(name).append(".wav");
  return exact;
}

void ClipFolder::list() {
  // Set before the folder is opened, so that an unreadable one is not tried again for every name.
  listed_ = true;
  files_.clear();
  // A folder that cannot be read holds no clip but the exact paths.
  DIR* dir = ::opendir(dirPath_.empty() ? "." : dirPath_.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view fileName = e->d_name;
    if (fileName.compare(0, filePrefix_.size(), filePrefix_) != 0) continue;
    // The extension follows the last "."; the clip name lies between the
    // prefix and it (a name may hold dots of its own).
    const std::size_t dot = fileName.rfind('.');
    // A last dot inside the prefix leaves no clip name: with prefix "v1." and file "v1.wav" the
    // dot is at 2, below 3, and the length taken below would wrap.
    if (dot == std::string_view::npos || dot < filePrefix_.size()) continue;
    const int extension = clipExtensionNumber(fileName.substr(dot + 1));
    if (extension < 0) continue;
    files_.push_back({std::string(fileName.substr(filePrefix_.size(), dot - filePrefix_.size())),
                      static_cast<uint8_t>(extension), std::string(fileName)});
  }
  ::closedir(dir);
  // findListed's binary search relies on the order by name, then extension. The file name settles
  // ties, so "a.WAV" comes before "a.Wav" whatever order the folder is read in.
  std::sort(files_.begin(), files_.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.name, a.extension, a.fileName) < std::tie(b.name, b.extension, b.fileName);
  });
}

// `known` is set once the name is listed, even if no regular file is there now, and is otherwise
// left alone, so clipFile can gather it over several extensions.
std::string ClipFolder::findListed(const std::string& name, uint8_t extension, bool& known, struct stat* status) {
  if (!listed_) list();
  auto it = std::partition_point(files_.begin(), files_.end(), [&](const Listed& a) {
    return a.name < name || (a.name == name && a.extension < extension);
  });
  for (; it != files_.end() && it->name == name && it->extension == extension; ++it) {
    known = true;
    // Only a file is a clip: a folder of that name is passed over.
    std::string path = dirPath_ + it->fileName;
    if (regularFile(it->fileName, path, status)) return path;
  }
  return std::string();
}

std::string ClipFolder::wavPath(const std::string& name) {
  std::string exact = exactWav(name);
  // folder_ begins with dirPath_, so cutting that length leaves the name relative to the folder:
  // "sounds/a-" and "x" give "a-x.wav".
  if (regularFile(exact.substr(dirPath_.size()), exact, nullptr)) return exact;
  // The same name with the extension in another case.
  bool known = false;
  std::string other = findListed(name, 0, known);
  return other.empty() ? exact : other;
}

std::string ClipFolder::clipFile(const std::string& name, bool* listed, struct stat* status) {
  bool known = false;
  if (listed) *listed = false;
  // A regular file's mode is never 0, so a mode still 0 afterwards tells the caller that none was
  // found.
  if (status) status->st_mode = 0;
  std::string exact = exactWav(name);
  if (regularFile(exact.substr(dirPath_.size()), exact, status)) return exact;
  // Number 0 comes first, so a WAV file with its extension in another case wins over the other
  // kinds.
  for (uint8_t extension = 0; extension < kClipExtensionCount; ++extension) {
    std::string found = findListed(name, extension, known, status);
    if (listed) *listed = known;
    if (!found.empty()) return found;
  }
  return exact;
}

std::string openClipFile(ClipFolder& folder, const std::string& name, std::optional<FileByteSource>& source) {
  bool listed = false;
  std::string path = folder.clipFile(name, &listed);
  source.emplace(path);
  // A listed name that does not open may come from a listing gone stale, so the folder is listed
  // afresh and tried once more. A name that was not listed costs no second listing.
  if (source->isOpen() || !listed) return path;
  folder.relist();
  path = folder.clipFile(name);
  source.reset();
  source.emplace(path);
  return path;
}

AudioResult clipFileFailure(const std::string& prefix, const std::string& name, const std::string& path, bool opened) {
  // Opening can succeed on a folder or a device, so an opened path is still checked; success is
  // the answer for a regular file.
  if (opened) return specialFileFailure(path);
  const AudioResult failure = openFailure(path);
  if (failure.kind != AudioFailure::NotFound || name.empty()) return failure;
  // The lookup passes over what is not a regular file and may answer a ".wav" path where nothing
  // is. The name is therefore tried with the other extensions too, to report a folder or pipe that
  // bears it instead of NotFound.
  if (AudioResult special = specialFileFailure(prefix + name + ".wav"); !special.ok()) return special;
  for (const char* ext : kOtherClipExtensions) {
    if (AudioResult special = specialFileFailure(prefix + name + "." + ext); !special.ok()) return special;
  }
  return failure;
}

std::string resolveClipPath(const std::string& folder, const std::string& name) {
  return ClipFolder(folder).wavPath(name);
}

bool hasClipExtension(const std::string& fileName) {
  if (hasExtensionIgnoringCase(fileName, "wav")) return true;
  for (const char* ext : kOtherClipExtensions) {
    if (hasExtensionIgnoringCase(fileName, ext)) return true;
  }
  return false;
}

std::string resolveClipFile(const std::string& folder, const std::string& name) {
  return ClipFolder(folder).clipFile(name);
}

std::string clipFileForLoad(const std::string& folder, const std::string& name) {
  // With "=" the name is already the whole path and is returned without looking at the disk.
  if (folder == "=") return name;
  return resolveClipFile(folder, name);
}

// Unlike clipFileForLoad, this finds WAV files alone.
std::string clipPathForLoad(const std::string& folder, const std::string& name) {
  if (folder == "=") return name;
  return resolveClipPath(folder, name);
}

}  // namespace kestrova
