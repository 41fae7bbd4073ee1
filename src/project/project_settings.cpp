/*
 * Holds a settings file as the plain list of its lines and finds keys by scanning them, with no
 * separate map to keep in step. Text without a key thus passes through parse and format in its
 * place. Changing one setting on disk is a read, a set and an atomic rewrite of the whole file.
 */
#include "project/project_settings.h"

#include "base/atomic_file.h"
#include "project/text_file.h"

namespace kestrova {

namespace {

// The key of a line, or nothing for a line without "=".
bool keyOf(std::string_view line, std::string_view& key) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = line.substr(0, eq);
  return true;
}

}  // namespace

std::string ProjectSettings::get(std::string_view key, std::string_view fallback) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    std::string_view k;
    // The key views the start of this line, so its size plus one skips the "=" too: "a=b=c" gives
    // "b=c", and "a=" gives an empty value, not the fallback.
    if (keyOf(*it, k) && k == key) return it->substr(k.size() + 1);
  }
  return std::string(fallback);
}

bool ProjectSettings::has(std::string_view key) const {
  for (const std::string& line : lines_) {
    std::string_view k;
    if (keyOf(line, k) && k == key) return true;
  }
  return false;
}

void ProjectSettings::set(std::string_view key, std::string_view value) {
  const std::size_t end = value.find_first_of("\r\n");
  if (end != std::string_view::npos) value = value.substr(0, end);
  std::string line = std::string(key) + "=" + std::string(value);
  // Searches from the end as get does, so the line changed is the one get reads: after "a=1",
  // "a=2", setting 3 leaves the first line alone.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    std::string_view k;
    if (keyOf(*it, k) && k == key) {
      *it = std::move(line);
      return;
    }
  }
  lines_.push_back(std::move(line));
}

std::string ProjectSettings::format() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\n";
  return out;
}

ProjectSettings ProjectSettings::parse(std::string_view content) {
  ProjectSettings s;
  for (std::string_view line : splitTextLines(content)) s.lines_.emplace_back(line);
  return s;
}

// A refused file looks like an empty one here unless the caller checks the problem text; writing
// such settings back would drop the keys on disk.
ProjectSettings readProjectSettings(const std::string& path, std::string* problem) {
  std::string content;
  readTextFile(path, content, problem);
  return ProjectSettings::parse(content);
}

bool writeProjectSettings(const ProjectSettings& settings, const std::string& path) {
  return writeFileAtomically(path, settings.format());
}

bool storeProjectSetting(std::string_view key, std::string_view value, const std::string& path) {
  // A file that is there but was not read is not replaced: its other keys
  // would be lost.
  std::string content;
  if (readTextFile(path, content) == TextFileRead::Refused) return false;
  ProjectSettings settings = ProjectSettings::parse(content);
  settings.set(key, value);
  return writeProjectSettings(settings, path);
}

}  // namespace kestrova
