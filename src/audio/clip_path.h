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

// The extensions of the clips in other formats, in the order a name looks
// for them when its folder holds no WAV file of that name.
inline constexpr const char* kOtherClipExtensions[] = {"flac", "aiff", "aif", "mp3", "m4a",
                                                       "aac",  "ogg",  "oga", "opus"};

// True when the file name ends with ".wav" or one of kOtherClipExtensions,
// ignoring ASCII case.
bool hasClipExtension(const std::string& fileName);

// The file of clip `name` in `folder` in any format: the WAV file of
// resolveClipPath when there is one; otherwise the first existing file
// name + "." + e for e in kOtherClipExtensions, each ignoring case (the
// first in byte order if several); when there is none, the WAV path of
// resolveClipPath. Used by the loader and the probe; the writer keeps
// resolveClipPath, since the soundtrack is always a WAV file.
std::string resolveClipFile(const std::string& folder, const std::string& name);

// The loader's rule: when folder is exactly "=", name is the whole path,
// unchanged; otherwise resolveClipFile.
std::string clipFileForLoad(const std::string& folder, const std::string& name);

}  // namespace kestrova
