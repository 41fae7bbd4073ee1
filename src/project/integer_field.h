// The rule of an integer field of the window (a slope, a total, an
// amplification).
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// Optional blanks (space, tab, CR, LF, VT, FF), an optional "+" or "-", one
// or more decimal digits, optional blanks, and nothing else; the value must
// fit in 32 signed bits. The empty text, a text of blanks, "12abc", "1 2"
// and "99999999999" all fail, leaving `value` as it was.
bool parseIntegerField(const std::string& text, int32_t& value);

}  // namespace kestrova
