// One line of either list: a clip name followed by a number in parentheses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

struct ListEntry {
  std::string name;        // the clip name (see parseListEntry)
  bool hasNumber = false;  // digits were read after the "("
  // The number read, saturated to the int64 range; use inInt32Range() before
  // number32().
  int64_t number = 0;

  bool inInt32Range() const { return hasNumber && number >= INT32_MIN && number <= INT32_MAX; }
  int32_t number32() const { return static_cast<int32_t>(number); }
  // The number when there is one in the 32-bit range, else `fallback`.
  int32_t numberOr(int32_t fallback) const { return inInt32Range() ? number32() : fallback; }
};

// "%s(%d)".
std::string formatListEntry(const std::string& name, int32_t number);

// Splits an entry. A text that ends with "(", an optional "-", digits and
// ")" has its number read from that last parenthesis and its name is all the
// text before it ("air(2)(100)": air(2), 100). Any other text splits at its
// first "(": the name is the text before it and the number is read after it
// as "%d" does (blanks skipped, optional sign, digits up to the first
// non-digit); no "(" or no digits: no number. This one function reads the
// entries for the lists, the totals, the sequences' lists and the build.
ListEntry parseListEntry(std::string_view text);

}  // namespace kestrova
