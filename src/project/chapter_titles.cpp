/*
 * Turns a map of chapter titles into a small text file and back. Reading passes the file's text to
 * parseChapterTitles, which drops the lines it cannot use instead of failing; writing takes its
 * text from formatChapterTitles, and an empty text means that the file is removed.
 */
#include "project/chapter_titles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/atomic_file.h"
#include "project/sequence_file.h"
#include "project/text_file.h"

namespace kestrova {

std::string chapterTitlesPath(const std::string& sequenceName) {
  return std::string(kSequenceFolder) + "/" + sequenceName + ".chapters";
}

std::string oneLineText(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string formatChapterTitles(const ChapterTitles& titles) {
  std::string out;
  for (const auto& [entry, title] : titles) {
    // Reading would skip an entry below 1 or an empty title as well.
    if (entry < 1 || title.empty()) continue;
    out += std::to_string(entry) + "\t" + oneLineText(title) + "\n";
  }
  return out;
}

ChapterTitles parseChapterTitles(const std::string& content) {
  ChapterTitles titles;
  for (std::string_view line : splitTextLines(content)) {
    const std::size_t tab = line.find('\t');
    // The tab's position is the number of characters before it: at most 9, so the largest entry,
    // 999999999, fits in an int.
    if (tab == 0 || tab == std::string_view::npos || tab > 9) continue;
    int entry = 0;
    bool digits = true;
    for (std::size_t k = 0; k < tab; ++k) {
      if (line[k] < '0' || line[k] > '9')
        digits = false;
      else
        entry = entry * 10 + (line[k] - '0');
    }
    const std::string_view title = line.substr(tab + 1);
    if (!digits || entry < 1 || title.empty()) continue;
    titles[entry] = std::string(title);
  }
  return titles;
}

bool readChapterTitles(const std::string& path, ChapterTitles& titles, std::string* problem) {
  titles.clear();
  std::string content;
  switch (readTextFile(path, content, problem)) {
    case TextFileRead::Missing:
      return true;
    case TextFileRead::Refused:
      return false;
    case TextFileRead::Read:
      break;
  }
  titles = parseChapterTitles(content);
  return true;
}

bool writeChapterTitles(const std::string& path, const ChapterTitles& titles) {
  const std::string text = formatChapterTitles(titles);
  // A file that is already absent counts as removed, so storing no titles twice succeeds both
  // times.
  if (text.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  return writeFileAtomically(path, text);
}

}  // namespace kestrova
