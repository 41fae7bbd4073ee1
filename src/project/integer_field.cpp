/*
 * Reads a 32-bit integer from text in one pass from left to right and writes the result only once
 * the whole text has been accepted.
 */
#include "project/integer_field.h"

#include <limits>

namespace kestrova {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool parseIntegerField(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digitsStart = i;
  int64_t magnitude = 0;
  // 2147483648, one past the largest value, so that "-2147483648" gets through the loop; the same
  // digits without the sign fail the range test further down.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Leaving here keeps the 64-bit sum from overflowing, however many digits follow.
    if (magnitude > kLimit) return false;
    ++i;
  }
  if (i == digitsStart) return false;
  while (i < n && isBlank(text[i])) ++i;
  if (i != n) return false;
  const int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace kestrova
