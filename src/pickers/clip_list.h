// Filling the clip list of a selection dialog from a folder.
#pragma once

#include <string>

#include "platform/controls.h"

namespace kestrova {

// Empties `list`, then adds the WAV clips of `folder` (the ".wav" extension
// in any case) without their extension, in name order, and selects the first
// name that compares equal to `wanted`, else the first name. A folder that
// does not exist or holds no clip leaves the list empty with nothing
// selected.
void fillClipList(ListBox& list, const std::string& folder, const std::string& wanted);

// The text of the list's selected entry; false when the selection is not
// valid (negative or past the last entry).
bool selectedClipName(const ListBox& list, std::string& name);

}  // namespace kestrova
