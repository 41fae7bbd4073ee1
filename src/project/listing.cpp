#include "project/listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "audio/clip_path.h"
#include "project/name_order.h"

namespace kestrova {

namespace {

// The names of the entries of the folder prefix `folder` that match
// "<prefix>*.<ext>" with the extension in any case, in byte order, each cut
// at its first ".".
template <typename Matches>
std::vector<std::string> matchingNames(const std::string& folder, Matches matches) {
  // The folder part ends at the last "/"; the rest begins the file names.
  const std::size_t cut = folder.rfind('/');
  const bool hasFolder = cut != std::string::npos;
  const std::filesystem::path dirPath = hasFolder ? folder.substr(0, cut + 1) : std::string(".");
  const std::string filePrefix = hasFolder ? folder.substr(cut + 1) : folder;

  std::vector<std::string> fileNames;
  std::error_code ec;
  std::filesystem::directory_iterator it(dirPath, ec);
  const std::filesystem::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string fileName = it->path().filename().string();
    if (fileName.size() <= filePrefix.size()) continue;
    if (fileName.compare(0, filePrefix.size(), filePrefix) != 0) continue;
    if (!matches(fileName)) continue;
    fileNames.push_back(std::move(fileName));
  }
  std::sort(fileNames.begin(), fileNames.end());

  for (std::string& name : fileNames) {
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  return fileNames;
}

}  // namespace

ClipListing listClips(const std::string& folder, const std::string& wanted) {
  ClipListing listing;
  // A clip in several formats (intro.wav, intro.mp3) is listed once, where
  // its first file comes.
  std::unordered_set<std::string> seen;
  for (std::string& name : matchingNames(folder, hasClipExtension)) {
    if (seen.insert(name).second) listing.names.push_back(std::move(name));
  }
  shellSortNames(listing.names);
  if (listing.names.empty()) return listing;
  listing.selected = 0;
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    if (compareNames(listing.names[i], wanted) == 0) {
      listing.selected = static_cast<int>(i);
      break;
    }
  }
  return listing;
}

std::vector<std::string> listSequences(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string& name :
       matchingNames(folder, [](const std::string& f) { return hasExtensionIgnoringCase(f, "seq"); })) {
    auto at = std::upper_bound(names.begin(), names.end(), name, [](const std::string& a, const std::string& b) {
      return compareIgnoringCase(a, b) < 0;
    });
    names.insert(at, std::move(name));
  }
  shellSortNames(names);
  return names;
}

int findPrefixMatch(const std::vector<std::string>& items, const std::string& prefix) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (item.size() < prefix.size()) continue;
    if (compareIgnoringCase(std::string_view(item).substr(0, prefix.size()), prefix) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace kestrova
