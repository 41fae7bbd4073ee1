// Listing the clips or the sequences of a folder in name order.
#pragma once

#include <string>
#include <vector>

namespace kestrova {

struct ClipListing {
  std::vector<std::string> names;  // in name order (compareNames)
  int selected = -1;               // the preselected index; -1 for an empty list
};

// The clips of `folder` for a selection dialog. `folder` is a path prefix:
// the folder part ends at its last "/" (the current directory when there is
// none) and what follows it must begin the file names. Every entry of that
// folder, files and folders alike, whose name begins with that prefix and
// ends with ".wav" or another clip extension (clip_path.h: flac, aiff, aif,
// mp3, m4a, aac, ogg, oga, opus) in any case, is listed cut at its first "."
// (a.b.WAV is listed as a); a name found in several formats is listed once.
// The entries are taken in byte order of their full names, then sorted with
// shellSortNames. The first name that compares equal to
// `wanted` is preselected, else the first one. A folder that does not exist
// or holds no clip gives an empty listing.
ClipListing listClips(const std::string& folder, const std::string& wanted);

// The default folder of the sequence files.
inline constexpr const char* kSequenceListFolder = "SEQUENCES/";

// The names of the sequence files of `folder` (a prefix as for listClips):
// entries ending with ".seq" in any case, cut at their first ".". Taken in
// byte order, each is inserted as a sorted combo box inserts it (after the
// names not greater than it by compareIgnoringCase), then the list is sorted
// with shellSortNames. The window puts the result into the combo box by
// index, without letting its sorted style reorder it.
std::vector<std::string> listSequences(const std::string& folder = kSequenceListFolder);

// The index of the first item that begins with `prefix`, ignoring the case
// of ASCII letters; -1 if none. An empty prefix matches the first item.
int findPrefixMatch(const std::vector<std::string>& items, const std::string& prefix);

}  // namespace kestrova
