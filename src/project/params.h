// The parameters file: the two clip folders, the two levels and the slope,
// kept from one run to the next in the text file PARAMS of the current
// directory.
//
// Layout, three lines: commentsFolder "\n", musicFolder "\n", then
// "commentLevel musicLevel slope" as signed decimal integers separated by one
// space, with no line end after the slope.
#pragma once

#include <string>

#include "project/project_state.h"

namespace kestrova {

// The file name, relative to the current directory.
inline constexpr const char* kParamsFileName = "PARAMS";

// Replaces the folders, levels and slope of `state` with those of the file
// at `path`. A file that cannot be opened changes nothing. Each folder line
// is taken whole, less its line end ("\n" or "\r\n"; a last line without a
// line end keeps all its characters). The third line is read like
// "%d%d%d" into commentLevel, musicLevel and slope: white space skipped,
// optional sign, digits. Reading stops at the first value
// that cannot be read or lies outside the 32-bit range; that member and the
// ones after it keep their values. Missing lines keep their values too.
// A file that is there but is not read (a FIFO, a device, a folder, a file
// past kMaxTextFileBytes) changes nothing either: false, with the reason in
// `problem` when given.
bool readParams(ProjectState& state, const std::string& path = kParamsFileName, std::string* problem = nullptr);

// Replaces the file at `path` atomically with the layout above. False when
// it cannot be written; the old file is then intact. Nothing is reported.
bool writeParams(const ProjectState& state, const std::string& path = kParamsFileName);

// The file content writeParams produces.
std::string formatParams(const ProjectState& state);

// Applies a file content to `state` as readParams does.
void parseParams(ProjectState& state, const std::string& content);

}  // namespace kestrova
