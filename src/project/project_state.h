// The main window's working values and its two ordered lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// An ordered list of entry texts and its selected index (-1: none). Entry
// texts stay verbatim, as formatted or as read from a sequence file.
struct EntryList {
  std::vector<std::string> entries;
  int selected = -1;

  int count() const { return static_cast<int>(entries.size()); }
  bool hasValidSelection() const { return selected >= 0 && selected < count(); }
};

// The start-up folder of both clip folders: the root of the file system.
inline constexpr const char* kStartupFolder = "/";

struct ProjectState {
  std::string commentsFolder;
  std::string musicFolder;
  // Where soundtracks are written and played; empty: the comments folder.
  // Kept in the project's settings file, not in PARAMS.
  std::string soundtrackFolder;
  std::string sequenceName;
  int32_t slope = 0;
  std::string outputName;
  int32_t commentLevel = 0;
  int32_t musicLevel = 0;
  EntryList commentList;
  EntryList musicList;

  // Folders "/", levels 80 and 40, slope 5, everything else empty.
  const std::string& outputFolder() const { return soundtrackFolder.empty() ? commentsFolder : soundtrackFolder; }

  static ProjectState startupValues() {
    ProjectState s;
    s.commentsFolder = std::string(kStartupFolder);
    s.musicFolder = std::string(kStartupFolder);
    s.slope = 5;
    s.commentLevel = 80;
    s.musicLevel = 40;
    return s;
  }
};

}  // namespace kestrova
