// The two totals the main window shows under its lists, in whole seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// The comment total: the numbers of the entries (tenths of a second) summed,
// divided by 10 and truncated toward zero. An entry without a number, or
// with a number outside the 32-bit range, adds nothing. The sum is kept in
// 64 bits and the result saturates at the 32-bit limits. No file is opened.
int32_t commentTotalSeconds(const std::vector<std::string>& entries);

// The music total: for each entry, the duration of the clip named by the
// entry's name in `musicFolder` from the duration probe, in ten-thousandths
// of a second, divided by 10 (whole milliseconds) and added to an unsigned
// 32-bit sum; the sum divided by 1000, truncated. A clip that cannot be
// opened or measured adds 0. The sum saturates at the 32-bit limit instead
// of wrapping.
uint32_t musicTotalSeconds(const std::vector<std::string>& entries, const std::string& musicFolder);

// "%ds".
std::string formatTotal(int32_t seconds);

}  // namespace kestrova
