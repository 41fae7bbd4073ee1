// The record of the soundtracks this project has built: the file
// SOUNDTRACKS of the current directory (beside PARAMS and SEQUENCES), one
// absolute path per line. The window asks before a build replaces a WAV
// file that is not in it (a recording, most likely); a soundtrack it built
// is rebuilt without a question.
#pragma once

#include <string>

namespace kestrova {

inline constexpr const char* kSoundtrackRecordFileName = "SOUNDTRACKS";

// Whether `path` names a soundtrack the record holds.
bool isRecordedSoundtrack(const std::string& path, const std::string& record = kSoundtrackRecordFileName);

// Adds `path` to the record (once). False when the record cannot be
// written, or is there but cannot be read (readTextFile: a FIFO, a device,
// a file past its bound); the old record is then intact.
bool recordSoundtrack(const std::string& path, const std::string& record = kSoundtrackRecordFileName);

}  // namespace kestrova
