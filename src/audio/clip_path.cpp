#include "audio/clip_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>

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

// The file folder + name + "." + e whose extension e equals `ext` ignoring
// case, the first in byte order if several; empty when there is none.
std::string findIgnoringCase(const std::string& folder, const std::string& name, const std::string& ext) {
  // The folder part of the prefix ends at its last separator; what follows
  // it is part of the file name (a folder typed without its separator).
  const std::size_t cut = folder.rfind('/');
  const bool hasDir = cut != std::string::npos;
  const std::string dirPath = hasDir ? folder.substr(0, cut + 1) : std::string(".");
  const std::string filePrefix = hasDir ? folder.substr(cut + 1) : folder;
  std::string wantedStem = filePrefix + name;
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) return std::string();
  std::optional<std::string> best;
  while (dirent* e = ::readdir(dir)) {
    std::string fn = e->d_name;
    if (fn.size() != wantedStem.size() + ext.size() + 1) continue;
    if (fn.compare(0, wantedStem.size(), wantedStem) != 0) continue;
    if (!hasExtensionIgnoringCase(fn, ext)) continue;
    if (best && !(fn < *best)) continue;
    // Only a file is a clip: a folder of that name is passed over.
    if (isRegularFile((hasDir ? dirPath : std::string()) + fn)) best = fn;
  }
  ::closedir(dir);
  if (!best) return std::string();
  return (hasDir ? dirPath : std::string()) + *best;
}

}  // namespace

std::string resolveClipPath(const std::string& folder, const std::string& name) {
  std::string exact;
  exact.reserve(folder.size() + name.size() + 4);
  exact.append(folder).append(name).append(".wav");
  if (isRegularFile(exact)) return exact;
  // The same name with the extension in another case.
  std::string other = findIgnoringCase(folder, name, "wav");
  return other.empty() ? exact : other;
}

bool hasClipExtension(const std::string& fileName) {
  if (hasExtensionIgnoringCase(fileName, "wav")) return true;
  for (const char* ext : kOtherClipExtensions) {
    if (hasExtensionIgnoringCase(fileName, ext)) return true;
  }
  return false;
}

std::string resolveClipFile(const std::string& folder, const std::string& name) {
  const std::string wav = resolveClipPath(folder, name);
  if (isRegularFile(wav)) return wav;
  for (const char* ext : kOtherClipExtensions) {
    std::string found = findIgnoringCase(folder, name, ext);
    if (!found.empty()) return found;
  }
  return wav;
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
