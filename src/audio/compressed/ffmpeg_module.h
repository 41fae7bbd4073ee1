// FFmpeg's decoder lives in a module of its own (kestrova-ffmpeg.so, see
// module_loader.h), loaded the first time a clip needs it.
#pragma once

namespace kestrova {

// The version FFmpeg's libraries give at run time, 0 without the module.
// Loads the module.
unsigned ffmpegModuleVersion();

}  // namespace kestrova
