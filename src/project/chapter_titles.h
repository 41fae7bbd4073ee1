// Chapter titles of a sequence's own: SEQUENCES/<name>.chapters beside the
// sequence file, one line "<entry number><TAB><title>" for each comment
// entry whose chapter is titled otherwise than by its clip (entry numbers
// count the comment list from 1). The sequence file itself is unchanged.
#pragma once

#include <map>
#include <string>

namespace kestrova {

// Comment entry number (from 1) -> title.
using ChapterTitles = std::map<int, std::string>;

// "SEQUENCES/" + name + ".chapters".
std::string chapterTitlesPath(const std::string& sequenceName);

// `text` on one line: each tab, carriage return and line feed a space (the
// form a title takes in the titles file, and a tag in the settings file).
std::string oneLineText(std::string text);

// The file's text: the titles in entry order; tabs and line ends in a title
// become spaces. Entries without a title (empty) are left out.
std::string formatChapterTitles(const ChapterTitles& titles);

// The titles of a file's text; lines that are not "<number><TAB><title>"
// with a number of 1 or more are skipped, and a later line for the same
// entry wins.
ChapterTitles parseChapterTitles(const std::string& content);

// The titles of the file at `path`: none when it is missing; false, with
// `problem` saying why, when it is there but cannot be read (a FIFO, a
// device, a file past its bound).
bool readChapterTitles(const std::string& path, ChapterTitles& titles, std::string* problem = nullptr);

// Replaces the file atomically; with no titles, removes it. False when it
// cannot be written (an earlier file is then intact).
bool writeChapterTitles(const std::string& path, const ChapterTitles& titles);

}  // namespace kestrova
