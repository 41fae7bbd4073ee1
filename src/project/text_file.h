// Reading the program's own text files (PARAMS, SETTINGS, SOUNDTRACKS,
// sequences): the file is taken as bytes and cut into lines at "\n"; a "\r"
// just before the "\n" is part of the line end.
//
// Only a regular file is read, and only up to a bound: a FIFO of that name
// would block the reader until some other process writes to it, and a
// device (a link to /dev/zero) would fill the memory. Such files are refused
// at once, with a sentence naming them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The largest project text file read: 16 MiB. The program's own files are
// far smaller (a sequence of 10 000 entries holds about 300 KB); a larger
// file is not one of them.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{16} << 20;

enum class TextFileRead {
  Read,     // `content` holds the whole file
  Missing,  // nothing of that name (or a path through a missing folder)
  Refused,  // there is something, but it was not read: see `problem`
};

// Reads the whole file at `path` into `content` (empty unless Read).
// Refused: a folder, a FIFO, a device or a socket; a file past
// kMaxTextFileBytes; one that cannot be opened or read. `problem` then gets
// what it is, to follow the file's name in a message ("is a FIFO, not a
// regular file"); it is cleared otherwise. Never waits for a writer.
TextFileRead readTextFile(const std::string& path, std::string& content, std::string* problem = nullptr);

// The lines of `content` without their line ends. A last line without a line
// end counts and keeps all its characters; an empty content has no lines.
std::vector<std::string_view> splitTextLines(std::string_view content);

}  // namespace kestrova
