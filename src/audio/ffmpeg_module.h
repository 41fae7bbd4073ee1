// FFmpeg's decoder lives in a module of its own (kestrova-ffmpeg.so),
// loaded the first time a clip needs it, so that a program that never
// meets such a clip never loads FFmpeg's libraries.
#pragma once

#include <string>

namespace kestrova {

// Where one of our modules (`fileName`, e.g. "kestrova-ffmpeg.so") is
// looked for, from the running program's own path only: the installed
// layout first (<bindir>/../<libdir>/kestrova/), then, for a program inside
// the build tree, `built`, the module the same build made. Empty when
// neither exists.
std::string modulePath(const std::string& fileName, const std::string& built);
std::string ffmpegModulePath();

// The version FFmpeg's libraries give at run time, 0 without the module.
// Loads the module.
unsigned ffmpegModuleVersion();

}  // namespace kestrova
