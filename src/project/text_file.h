// Reading the program's own text files (PARAMS, sequences): the file is
// taken as bytes and cut into lines at "\n"; a "\r" just before the "\n" is
// part of the line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Reads the whole file at `path` into `content`. False when it cannot be
// opened (a folder counts as not openable); a read error ends the content
// where the error occurred.
bool readTextFile(const std::string& path, std::string& content);

// The lines of `content` without their line ends. A last line without a line
// end counts and keeps all its characters; an empty content has no lines.
std::vector<std::string_view> splitTextLines(std::string_view content);

}  // namespace kestrova
