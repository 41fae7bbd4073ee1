// UTF-8 as names are written out: clip names are bytes as the file system
// gave them, and a name from a Latin-1 folder is not UTF-8. Where a format
// requires UTF-8 (JSON, ID3v2 and Vorbis comment titles), each byte that
// does not begin a valid sequence becomes U+FFFD, so the rest of the name
// survives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// The length of the UTF-8 sequence that starts at text[i] (1 to 4), or 0
// when the bytes there are not one: a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a value above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// `text` with every byte that does not begin a valid sequence replaced by
// U+FFFD (EF BF BD); valid text comes back unchanged.
std::string repairUtf8(std::string_view text);

}  // namespace kestrova
