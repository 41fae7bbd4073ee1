// The project's settings file: a small text file of "key=value" lines in
// the current directory, beside PARAMS (which keeps its fixed layout). Each
// part of the program keeps its own keys here; keys it does not know are
// kept as they stand when another part rewrites the file, so several readers
// share one file.
//
// Layout: one "key=value\n" line per setting, in the order they were first
// set; the key is the text before the first "=", the value all the text
// after it (it may hold "=" and blanks, never a line end). Lines without
// "=" and empty lines are kept too, so a hand-written comment survives a
// rewrite. A later line of the same key wins on reading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The file name, relative to the current directory.
inline constexpr const char* kProjectSettingsFileName = "SETTINGS";

// The window's optional folder of the soundtracks ("" = the comments folder).
inline constexpr const char* kSoundtrackFolderKey = "soundtrack_folder";

class ProjectSettings {
 public:
  // The value of `key`, or `fallback` when the file does not set it.
  std::string get(std::string_view key, std::string_view fallback = {}) const;
  bool has(std::string_view key) const;
  // Sets `key` (its last line when it appears more than once; appended when
  // new). A value holding a line end is cut there: it could not be read back.
  void set(std::string_view key, std::string_view value);

  // The file content: every line read, with the settings changed since.
  std::string format() const;
  static ProjectSettings parse(std::string_view content);

 private:
  std::vector<std::string> lines_;
};

// The settings of the file at `path`; a file that cannot be read gives no
// settings. `problem`, when given, gets why a file that is there was not
// read (readTextFile: a FIFO, a device, a file past its bound), or is
// cleared.
ProjectSettings readProjectSettings(const std::string& path = kProjectSettingsFileName, std::string* problem = nullptr);

// Replaces the file at `path` atomically. False when it cannot be written;
// the old file is then intact.
bool writeProjectSettings(const ProjectSettings& settings, const std::string& path = kProjectSettingsFileName);

// Reads the file, sets one key and writes it back, keeping every other line.
// False, the file untouched, when it is there but cannot be read, or cannot
// be written.
bool storeProjectSetting(std::string_view key, std::string_view value,
                         const std::string& path = kProjectSettingsFileName);

}  // namespace kestrova
