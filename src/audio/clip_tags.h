// What a clip file says of itself in its tags: its title (ID3v2 TIT2, a
// Vorbis comment TITLE, the RIFF INFO INAM of a WAV file, an MP4 title).
#pragma once

#include <string>

namespace kestrova {

// The title tag of the file at `path` in UTF-8, or empty when it has none
// or cannot be read. Reads the tags only, never the sound.
std::string clipTitleTag(const std::string& path);

}  // namespace kestrova
