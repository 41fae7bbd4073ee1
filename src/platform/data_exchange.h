// Dialog-data exchange: binding controls to a dialog's members.
//
// A dialog's DoDataExchange(DataExchange& dx) lists its bindings in order:
//
//   void CMusicPickDlg::DoDataExchange(DataExchange& dx) {
//     CDialog::DoDataExchange(dx);
//     DDX_Text(dx, 1028, m_nSeconds);
//     DDX_Text(dx, 1034, m_nAmplification);
//   }
//
// UpdateData(false) runs it members -> controls, UpdateData(true) controls
// -> members. An integer field whose text is not a decimal integer fails the
// exchange: the application's message box shows string 61712 "Tapez un
// nombre entier." (OK), the focus goes to that field, and the bindings after
// it are skipped (their members keep their values; those before it are
// already updated); UpdateData then returns false. Nothing is thrown.
//
// A binding to an id the dialog has no control for does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "project/integer_field.h"

namespace kestrova {

class CDialog;

class DataExchange {
 public:
  DataExchange(CDialog& dialog, bool saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), dialog_(&dialog) {}

  // true: controls -> members; false: members -> controls.
  const bool m_bSaveAndValidate;

  CDialog& dialog() const { return *dialog_; }
  // Once failed, every further binding is skipped.
  bool failed() const { return failed_; }
  int failedControlId() const { return failedId_; }
  // Fails the exchange on a control: moves the focus to it. The caller has
  // shown its message.
  void Fail(int controlId);

 private:
  CDialog* dialog_;
  bool failed_ = false;
  int failedId_ = 0;
};

// The text of a control (an edit, a static, the edit field of a combo box).
void DDX_Text(DataExchange& dx, int id, std::string& value);
// A 32-bit signed integer shown in decimal ("%d", which is also what "%ld"
// gives for it) and read back by parseIntegerField.
void DDX_Text(DataExchange& dx, int id, int32_t& value);
// A combo box's text. Controls -> members: the edit field's text. Members
// -> controls: selects the first item that begins with value, ignoring
// case, and shows that item's text; when no item matches (and the empty
// value matches none), the edit field is set to value and the selection is
// left as it was.
void DDX_CBString(DataExchange& dx, int id, std::string& value);



}  // namespace kestrova
