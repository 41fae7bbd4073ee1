#include "audio/clip_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <tuple>

namespace kestrova {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool hasExtensionIgnoringCase(const std::string& fileName, const std::string& ext) {
  if (fileName.size() < ext.size() + 1) return false;
  std::size_t dot = fileName.size() - ext.size() - 1;
  if (fileName[dot] != '.') return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (lowerAscii(fileName[dot + 1 + i]) != lowerAscii(ext[i])) return false;
  }
  return true;
}

namespace {

constexpr uint8_t kClipExtensionCount = 1 + std::size(kOtherClipExtensions);

// The number of a clip extension written in any case (0 for wav, then the
// order of kOtherClipExtensions), or -1 for another extension.
int clipExtensionNumber(std::string_view ext) {
  const auto is = [ext](const char* wanted) {
    if (ext.size() != std::strlen(wanted)) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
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
  if (cut == std::string::npos) {
    filePrefix_ = folder_;
  } else {
    dirPath_ = folder_.substr(0, cut + 1);
    filePrefix_ = folder_.substr(cut + 1);
  }
}

std::string ClipFolder::exactWav(const std::string& name) const {
  std::string exact;
  exact.reserve(folder_.size() + name.size() + 4);
  exact.append(folder_).append(name).append(".wav");
  return exact;
}

void ClipFolder::list() {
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
    if (dot == std::string_view::npos || dot < filePrefix_.size()) continue;
    const int extension = clipExtensionNumber(fileName.substr(dot + 1));
    if (extension < 0) continue;
    files_.push_back({std::string(fileName.substr(filePrefix_.size(), dot - filePrefix_.size())),
                      static_cast<uint8_t>(extension), std::string(fileName)});
  }
  ::closedir(dir);
  std::sort(files_.begin(), files_.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.name, a.extension, a.fileName) < std::tie(b.name, b.extension, b.fileName);
  });
}

std::string ClipFolder::findListed(const std::string& name, uint8_t extension, bool& known) {
  if (!listed_) list();
  auto it = std::partition_point(files_.begin(), files_.end(), [&](const Listed& a) {
    return a.name < name || (a.name == name && a.extension < extension);
  });
  for (; it != files_.end() && it->name == name && it->extension == extension; ++it) {
    known = true;
    // Only a file is a clip: a folder of that name is passed over.
    std::string path = dirPath_ + it->fileName;
    if (isRegularFile(path)) return path;
  }
  return std::string();
}

std::string ClipFolder::wavPath(const std::string& name) {
  std::string exact = exactWav(name);
  if (isRegularFile(exact)) return exact;
  // The same name with the extension in another case.
  bool known = false;
  std::string other = findListed(name, 0, known);
  return other.empty() ? exact : other;
}

std::string ClipFolder::clipFile(const std::string& name, bool* listed) {
  bool known = false;
  if (listed) *listed = false;
  std::string exact = exactWav(name);
  if (isRegularFile(exact)) return exact;
  for (uint8_t extension = 0; extension < kClipExtensionCount; ++extension) {
    std::string found = findListed(name, extension, known);
    if (listed) *listed = known;
    if (!found.empty()) return found;
  }
  return exact;
}

std::string openClipFile(ClipFolder& folder, const std::string& name, std::optional<FileByteSource>& source) {
  bool listed = false;
  std::string path = folder.clipFile(name, &listed);
  source.emplace(path);
  if (source->isOpen() || !listed) return path;
  folder.relist();
  path = folder.clipFile(name);
  source.reset();
  source.emplace(path);
  return path;
}

AudioResult clipFileFailure(const std::string& prefix, const std::string& name, const std::string& path, bool opened) {
  if (opened) return specialFileFailure(path);
  const AudioResult failure = openFailure(path);
  if (failure.kind != AudioFailure::NotFound || name.empty()) return failure;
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
  if (folder == "=") return name;
  return resolveClipFile(folder, name);
}

std::string clipPathForLoad(const std::string& folder, const std::string& name) {
  if (folder == "=") return name;
  return resolveClipPath(folder, name);
}

}  // namespace kestrova
