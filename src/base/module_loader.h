// Our modules (kestrova-ffmpeg.so, kestrova-picture.so): parts of the
// program that need large libraries, loaded the first time they are used so
// that a run which never needs them never loads those libraries.
#pragma once

#include <set>
#include <string>

namespace kestrova {

// Where module `fileName` is looked for, from the running program's own
// path only (nothing from the environment decides what code is loaded):
// the installed layout first (<bindir>/../<libdir>/kestrova/), then, for a
// program inside the build tree, `built`, the module the same build made.
// Empty when neither exists.
std::string modulePath(const std::string& fileName, const std::string& built);

// The module opened (kept open for the program's life), or null when it
// cannot be found or opened.
void* openModule(const std::string& fileName, const std::string& built);

// The paths of every shared object the process has loaded (the program's
// libraries and the modules opened), listed in turn with openModule.
std::set<std::string> loadedObjectPaths();

// Entry point `name` of a module opened by openModule, or null.
void* moduleEntry(void* module, const char* name);

}  // namespace kestrova
