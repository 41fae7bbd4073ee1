// The main window's undo stack: every list edit (add, insert, modify,
// delete, move, drop, recall of a sequence), every chapter title typed and
// every level and slope change is one command holding the values before and after it. Undo puts
// the values before back, redo the values after; a new command drops what
// could be redone.
//
// Successive commands with the same merge key (the steps of one drag of a
// level bar, the repeats of a held key) make one command until the key is
// closed (the bar stops moving).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "project/project_state.h"

namespace kestrova {

// What an undoable command can change.
struct EditValues {
  EntryList comments;
  // The comments' own chapter titles, one per comment entry (empty: the
  // clip's title).
  std::vector<std::string> titles;
  EntryList music;
  int32_t commentLevel = 0;
  int32_t musicLevel = 0;
  int32_t slope = 0;

  // Equal lists (the selection aside), titles, levels and slope.
  bool sameAs(const EditValues& other) const;
};

class UndoStack {
 public:
  // At most this many commands are kept; the oldest go first.
  static constexpr std::size_t kMaxCommands = 500;

  // A command named `text` ("Détruire", "Niveau musique"...) that changed
  // `before` into `after`; nothing when they are the same. `mergeKey`
  // (not 0): merged into the top command while that one has the same key
  // and is still open.
  void push(const std::string& text, EditValues before, EditValues after, int mergeKey = 0);
  // No later command merges into the top one.
  void closeMerge() { mergeOpen_ = false; }

  bool canUndo() const { return index_ > 0; }
  bool canRedo() const { return index_ < commands_.size(); }
  // The names of the command undo and redo would take back or do again
  // (empty when none).
  std::string undoText() const;
  std::string redoText() const;
  // The values to put back; nullptr when there is nothing to undo (redo).
  const EditValues* undo();
  const EditValues* redo();
  void clear();
  std::size_t size() const { return commands_.size(); }

 private:
  struct Command {
    std::string text;
    EditValues before;
    EditValues after;
    int mergeKey = 0;
  };
  std::vector<Command> commands_;
  std::size_t index_ = 0;  // commands_[0, index_) are done
  bool mergeOpen_ = false;
};

}  // namespace kestrova
