/*
 * Turns part of the project state into the three-line parameters text and back. Reading passes the
 * file's content through parseParams, writing passes formatParams' text to an atomic replacement,
 * so both directions share one layout. Parsing assigns straight into the caller's state, which
 * therefore supplies the value of whatever the text lacks.
 */
#include "project/params.h"

#include <cstdint>
#include <string_view>

#include "base/atomic_file.h"
#include "project/text_file.h"

namespace kestrova {

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one "%d" from `text` at `pos`: white space skipped, an optional
// sign, at least one digit. False when no digit follows or the value lies
// outside the 32-bit range; `pos` then has no meaning.
bool readInt32(std::string_view text, std::size_t& pos, int32_t& value) {
  while (pos < text.size() && isCSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::size_t digitsStart = pos;
  int64_t magnitude = 0;
  bool tooLarge = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Past 2147483648 the sum stops growing while the digits are still consumed, so a number of
    // any length cannot overflow the 64 bits.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (text[pos] - '0');
      if (magnitude > int64_t{INT32_MAX} + 1) tooLarge = true;
    }
  }
  if (pos == digitsStart || tooLarge) return false;
  int64_t signedValue = negative ? -magnitude : magnitude;
  // The loop lets 2147483648 through for the sake of "-2147483648"; without the minus sign it is
  // refused here.
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

}  // namespace

std::string formatParams(const ProjectState& state) {
  return state.commentsFolder + "\n" + state.musicFolder + "\n" + std::to_string(state.commentLevel) + " " +
         std::to_string(state.musicLevel) + " " + std::to_string(state.slope);
}

void parseParams(ProjectState& state, const std::string& content) {
  std::vector<std::string_view> lines = splitTextLines(content);
  if (lines.size() > 0) state.commentsFolder = std::string(lines[0]);
  if (lines.size() > 1) state.musicFolder = std::string(lines[1]);
  if (lines.size() > 2) {
    // The position carries over from one value to the next: "80 40 x" sets both levels and leaves
    // the slope, and "80-40" reads as 80, then -40.
    std::size_t pos = 0;
    int32_t* targets[] = {&state.commentLevel, &state.musicLevel, &state.slope};
    for (int32_t* target : targets) {
      int32_t value = 0;
      if (!readInt32(lines[2], pos, value)) break;
      *target = value;
    }
  }
}

// Only a refused file gives false; a missing one counts as success, so a first run keeps its
// start-up values.
bool readParams(ProjectState& state, const std::string& path, std::string* problem) {
  std::string content;
  const TextFileRead read = readTextFile(path, content, problem);
  if (read == TextFileRead::Read) parseParams(state, content);
  return read != TextFileRead::Refused;
}

bool writeParams(const ProjectState& state, const std::string& path) {
  return writeFileAtomically(path, formatParams(state));
}

}  // namespace kestrova
