/*
 * Reads a file whole as bytes and cuts text into lines that are views, not copies.
 */
#include "project/text_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kestrova {

bool readTextFile(const std::string& path, std::string& content) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  content.clear();
  char buffer[16384];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    content.append(buffer, got);
    // A file of exactly 16384 bytes takes a second read, which returns 0 and ends the loop.
    if (got < sizeof buffer) break;  // end of file or read error
  }
  std::fclose(file);
  return true;
}

// The views point into the caller's characters, which must outlive them unchanged.
std::vector<std::string_view> splitTextLines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::size_t end = lf;
    // The bound stops an empty line from looking at the byte before it: "a\r\n" gives "a", "\n"
    // gives an empty line.
    if (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace kestrova
