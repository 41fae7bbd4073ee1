/*
 * Keeps the commands in a row split by index_: those before it are done, those from it on can be
 * redone. push() extends the top command or cuts the redoable ones and appends; undo() and redo()
 * move the split and return the values for the caller to apply. Those pointers lead into the row,
 * so use them before the next push() or clear().
 */
#include "ui/undo_stack.h"

namespace kestrova {

bool EditValues::sameAs(const EditValues& other) const {
  return comments.entries == other.comments.entries && titles == other.titles && music.entries == other.music.entries &&
         commentLevel == other.commentLevel && musicLevel == other.musicLevel && slope == other.slope;
}

void UndoStack::push(const std::string& text, EditValues before, EditValues after, int mergeKey) {
  const bool merge = mergeKey != 0 && mergeOpen_ && index_ > 0 && index_ == commands_.size() &&
                     commands_[index_ - 1].mergeKey == mergeKey;
  if (merge) {
    Command& top = commands_[index_ - 1];
    // Only the end values change: steps 50 to 51 and 51 to 52 become one command, and a single
    // undo returns to 50.
    top.after = std::move(after);
    // A drag that came back to where it started undoes nothing.
    if (top.before.sameAs(top.after)) {
      commands_.pop_back();
      --index_;
      mergeOpen_ = false;
    }
    return;
  }
  if (before.sameAs(after)) return;
  commands_.resize(index_);
  if (commands_.size() >= kMaxCommands) commands_.erase(commands_.begin());
  commands_.push_back({text, std::move(before), std::move(after), mergeKey});
  index_ = commands_.size();
  mergeOpen_ = mergeKey != 0;
}

std::string UndoStack::undoText() const { return canUndo() ? commands_[index_ - 1].text : std::string(); }

std::string UndoStack::redoText() const { return canRedo() ? commands_[index_].text : std::string(); }

const EditValues* UndoStack::undo() {
  mergeOpen_ = false;
  if (!canUndo()) return nullptr;
  --index_;
  return &commands_[index_].before;
}

const EditValues* UndoStack::redo() {
  mergeOpen_ = false;
  if (!canRedo()) return nullptr;
  ++index_;
  return &commands_[index_ - 1].after;
}

void UndoStack::clear() {
  commands_.clear();
  index_ = 0;
  mergeOpen_ = false;
}

}  // namespace kestrova
