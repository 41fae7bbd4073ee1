// Sequence files: a named copy of the two lists, SEQUENCES/<name>.seq in the
// current directory.
//
// Layout: one line per comment entry ("%s\n"), the separator line "/\n",
// one line per music entry. Two empty lists give the single line "/".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "project/project_state.h"

namespace kestrova {

// The folder of the sequence files, relative to the current directory.
inline constexpr const char* kSequenceFolder = "SEQUENCES";

// "SEQUENCES/" + name + ".seq".
std::string sequencePath(const std::string& name);

// Whether `name` can name a sequence file: not empty, no "/", "\\" or NUL
// byte, not "." or "..", and at most 251 bytes so that the file name with
// ".seq" fits the 255-byte file-name limit. The window refuses other names
// like an empty one: message 106 on saving, 108 on recalling.
bool isAcceptableSequenceName(const std::string& name);

// The longest acceptable name, in bytes.
inline constexpr std::size_t kMaxSequenceNameBytes = 255 - 4;

// The file content of a sequence.
std::string formatSequence(const std::vector<std::string>& comments, const std::vector<std::string>& music);

// Splits a file content into the two lists: each line is taken whole less
// its line end ("\n" or "\r\n"; a final line without a line end counts);
// empty lines are skipped; the first line
// beginning with "/" ends the comment part and is not kept; later lines
// beginning with "/" are music entries. Without a separator line every line
// is a comment.
void parseSequence(const std::string& content, std::vector<std::string>& comments, std::vector<std::string>& music);

// Replaces the file at `path` atomically with the sequence. False when it
// cannot be written; an earlier file is then intact.
bool writeSequenceFile(const std::string& path, const std::vector<std::string>& comments,
                       const std::vector<std::string>& music);

// Reads the file at `path` into the two lists, replacing their contents.
// False, with both lists untouched, when the file is missing or is not read
// (readTextFile: a FIFO, a device, a folder, a file past its bound, a read
// error); `problem`, when given, then says why a file that is there was not
// read, and stays empty for a missing one.
bool readSequenceFile(const std::string& path, std::vector<std::string>& comments, std::vector<std::string>& music,
                      std::string* problem = nullptr);

// Whether the file at `path` can be opened for reading (a folder cannot; a
// FIFO is opened without waiting for a writer).
bool sequenceFileExists(const std::string& path);

// Creates the folder SEQUENCES in the current directory. True when it exists
// afterwards (having existed before is fine).
bool ensureSequenceFolder();

// Recalls the file at `path` into the two lists: their entries are replaced
// and the last entry of each becomes the selected one (-1 for an empty
// list). False, with both lists untouched, when the file cannot be read.
bool recallSequenceInto(const std::string& path, EntryList& comments, EntryList& music);

}  // namespace kestrova
