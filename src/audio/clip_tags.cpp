#include "audio/clip_tags.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace kestrova {

std::string clipTitleTag(const std::string& path) {
  // Only the tags: no audio properties are read.
  TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || !file.tag()) return std::string();
  std::string title = file.tag()->title().to8Bit(true);
  // Blank titles are no titles.
  const std::size_t first = title.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  title.erase(0, first);
  title.erase(title.find_last_not_of(" \t\r\n") + 1);
  return title;
}

}  // namespace kestrova
