/*
 * Keeps built soundtracks as lines of text and finds one by exact comparison. The lookup and the
 * addition normalise the path in the same way, and the addition looks first, so a path is not
 * entered twice.
 */
#include "project/soundtrack_record.h"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "project/text_file.h"

namespace kestrova {

namespace {

std::string normalised(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // From /home/a, "../b.wav" becomes "/home/b.wav". This works on the text alone; symbolic links
  // are not resolved.
  return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

bool isRecordedSoundtrack(const std::string& path, const std::string& record) {
  std::string content;
  if (readTextFile(record, content) != TextFileRead::Read) return false;
  const std::string wanted = normalised(path);
  for (std::string_view line : splitTextLines(content)) {
    if (line == wanted) return true;
  }
  return false;
}

bool recordSoundtrack(const std::string& path, const std::string& record) {
  if (isRecordedSoundtrack(path, record)) return true;
  // A record that is there but was not read is not replaced: the paths it
  // holds would be lost.
  std::string content;
  if (readTextFile(record, content) == TextFileRead::Refused) return false;
  // Without this, the new path would join an unfinished last line.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += normalised(path) + "\n";
  return writeFileAtomically(record, content);
}

}  // namespace kestrova
