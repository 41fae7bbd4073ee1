// The order of clip and sequence names in the listings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// -1 when a sorts before b, 1 when after, 0 when they count as equal.
//
// Each name is split into a prefix and the run of digits at its end (the
// trailing number, possibly absent). The prefixes are compared over the
// shorter one's length, character by character, ASCII lower-case letters
// turned upper-case and bytes taken as signed 8-bit values (so bytes 128 to
// 255, UTF-8 accented letters among them, come before ASCII). If they agree
// there, the shorter prefix comes first. Equal prefixes are ordered by the
// values of their trailing numbers, 0 when absent; numbers of any length are
// compared exactly.
int compareNames(std::string_view a, std::string_view b);

// Sorts in place with the listings' shell sort: gaps (n+1)/2, then
// (gap+1)/2 down to 1; two names are exchanged only when compareNames gives
// a value greater than 0, so the order of equal names follows from it.
void shellSortNames(std::vector<std::string>& names);

// The platform's case-insensitive order of a sorted combo box: bytes
// compared as unsigned values after ASCII lower-case letters are turned
// upper-case. Negative, 0 or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kestrova
