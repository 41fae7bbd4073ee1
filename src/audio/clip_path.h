// How a clip name in a folder becomes a file path.
#pragma once

#include <string>

namespace kestrova {

// True when s ends with "." followed by ext, ignoring ASCII case.
bool hasExtensionIgnoringCase(const std::string& fileName, const std::string& ext);

// The file of clip `name` in `folder` (a path prefix, normally ending with
// the separator): folder + name + ".wav" when that file exists; otherwise the
// file name + "." + e in that folder whose extension e equals "wav" ignoring
// case (the first in byte order if several); when there is none,
// folder + name + ".wav". Used by the probe and, except for the "=" folder,
// by the loader and the writer.
std::string resolveClipPath(const std::string& folder, const std::string& name);

// The loader's and the writer's rule: when folder is exactly "=", name is the
// whole path, unchanged; otherwise resolveClipPath.
std::string clipPathForLoad(const std::string& folder, const std::string& name);

}  // namespace kestrova
