// What every window of the program shows and asks, as its controller sees
// it: the texts of its fields, the focus, messages and Yes/No questions.
// Each dialog's view interface (views.h) extends this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// The text fields of the program's windows.
enum class Field {
  // The main window.
  CommentsFolder,
  MusicFolder,
  SoundtrackFolder,
  SequenceName,
  Slope,
  OutputName,
  // The chapter title of the selected comment.
  ChapterTitle,
  // The comment picker.
  CommentTotal,
  CommentEffective,
  // The music picker.
  MusicSeconds,
  Amplification,
  // Either picker: the search field filtering its clips.
  ClipSearch,
};

class FormView {
 public:
  virtual ~FormView() = default;
  virtual std::string fieldText(Field field) const = 0;
  virtual void setFieldText(Field field, const std::string& text) = 0;
  // Moves the focus to the field and selects all its text.
  virtual void focusField(Field field) = 0;
  // A message with an OK button, captioned with the application's name.
  // `stringId` names the string the text comes from (formatted when it has
  // a "%s").
  virtual void showMessage(int stringId, const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool askYesNo(int stringId, const std::string& text) = 0;
  // A question with the buttons `buttons` (texts, left to right); Enter
  // presses `defaultButton`, Escape and the close box `escapeButton`.
  // The index of the button pressed.
  virtual int askChoice(int /*stringId*/, const std::string& /*text*/, const std::vector<std::string>& /*buttons*/,
                        int /*defaultButton*/, int escapeButton) {
    return escapeButton;
  }
};

// Reads an integer field into `value`. A text that is not a decimal integer
// (project/integer_field.h) shows "Tapez un nombre entier." once, moves the
// focus to the field with its text selected, leaves `value` as it was and
// returns false: the command reading it stops there, and the fields after it
// are not read.
bool readIntegerField(FormView& view, Field field, int32_t& value);

// The message of string `stringId` (formatted with `arg` when given).
void showStringMessage(FormView& view, int stringId, const std::string& arg = {});
bool askString(FormView& view, int stringId, const std::string& arg = {});

}  // namespace kestrova
