/*
 * Converts the comment and music lists to one text and back, and moves that text to and from disk.
 * Writing goes from formatSequence to an atomic replacement; reading goes through readTextFile to
 * parseSequence. Parsing starts only once the whole file has been read, so a failed read leaves
 * the caller's lists as they were.
 */
#include "project/sequence_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "project/text_file.h"

namespace kestrova {

std::string sequencePath(const std::string& name) { return std::string(kSequenceFolder) + "/" + name + ".seq"; }

bool isAcceptableSequenceName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // ".seq" adds four bytes: a name of 251 bytes makes a file name of 255, and one of 252 is
  // refused.
  if (name.size() > kMaxSequenceNameBytes) return false;
  // The length 3 is given because the set holds a NUL byte, at which a plain C string would end.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string formatSequence(const std::vector<std::string>& comments, const std::vector<std::string>& music) {
  std::string content;
  for (const std::string& entry : comments) {
    content += entry;
    content += '\n';
  }
  content += "/\n";
  for (const std::string& entry : music) {
    content += entry;
    content += '\n';
  }
  return content;
}

void parseSequence(const std::string& content, std::vector<std::string>& comments, std::vector<std::string>& music) {
  comments.clear();
  music.clear();
  bool inMusic = false;
  for (std::string_view line : splitTextLines(content)) {
    // Has to come before line.front(), which is undefined on an empty view.
    if (line.empty()) continue;
    if (!inMusic && line.front() == '/') {
      inMusic = true;
      continue;
    }
    (inMusic ? music : comments).emplace_back(line);
  }
}

bool writeSequenceFile(const std::string& path, const std::vector<std::string>& comments,
                       const std::vector<std::string>& music) {
  return writeFileAtomically(path, formatSequence(comments, music));
}

bool readSequenceFile(const std::string& path, std::vector<std::string>& comments, std::vector<std::string>& music,
                      std::string* problem) {
  std::string content;
  if (readTextFile(path, content, problem) != TextFileRead::Read) return false;
  parseSequence(content, comments, music);
  return true;
}

bool sequenceFileExists(const std::string& path) {
  std::error_code ec;
  // A read-only open succeeds on a folder, so folders are ruled out first.
  if (std::filesystem::is_directory(path, ec)) return false;
  // Without waiting for a writer, should the name be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool ensureSequenceFolder() {
  std::error_code ec;
  // An error here does not decide the result; the check below overwrites ec and gives the answer.
  std::filesystem::create_directory(kSequenceFolder, ec);
  return std::filesystem::is_directory(kSequenceFolder, ec);
}

bool recallSequenceInto(const std::string& path, EntryList& comments, EntryList& music) {
  std::vector<std::string> commentEntries;
  std::vector<std::string> musicEntries;
  if (!readSequenceFile(path, commentEntries, musicEntries)) return false;
  comments.entries = std::move(commentEntries);
  // Counted after the move, so three recalled entries select index 2.
  comments.selected = comments.count() - 1;
  music.entries = std::move(musicEntries);
  music.selected = music.count() - 1;
  return true;
}

}  // namespace kestrova
