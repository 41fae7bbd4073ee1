/*
 * Moves values between a dialog's controls and the caller's variables, in the direction
 * m_bSaveAndValidate gives. Each binding tests failed() first, so one rejected integer stops the
 * later ones without an exception.
 */
#include "platform/data_exchange.h"

#include <limits>

#include "platform/dialog.h"
#include "project/integer_field.h"
#include "resources/strings.h"

namespace kestrova {


void DataExchange::Fail(int controlId) {
  // The first failure wins, so the focus and failedId_ stay with the earliest bad field.
  if (failed_) return;
  failed_ = true;
  failedId_ = controlId;
  if (Control* c = dialog_->GetDlgItem(controlId)) dialog_->GotoDlgCtrl(c);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  Control* c = dx.dialog().GetDlgItem(id);
  if (!c) return;
  if (dx.m_bSaveAndValidate) {
    value = c->GetWindowText();
  } else {
    c->SetWindowText(value);
  }
}

void DDX_Text(DataExchange& dx, int id, int32_t& value) {
  if (dx.failed()) return;
  Control* c = dx.dialog().GetDlgItem(id);
  if (!c) return;
  if (!dx.m_bSaveAndValidate) {
    c->SetWindowText(std::to_string(value));
    return;
  }
  // Parsing into a local leaves value untouched when the text is rejected.
  int32_t read = 0;
  if (parseIntegerField(c->GetWindowText(), read)) {
    value = read;
    return;
  }
  appMessageBox(IDS_ENTER_INTEGER, MessageButtons::Ok);
  dx.Fail(id);
}

void DDX_CBString(DataExchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  Control* c = dx.dialog().GetDlgItem(id);
  if (!c) return;
  if (dx.m_bSaveAndValidate) {
    value = c->GetWindowText();
    return;
  }
  auto* combo = dynamic_cast<ComboBox*>(c);
  // A control that is not a combo box also takes the plain text path below.
  if (combo && combo->SelectString(-1, value) != CB_ERR) return;
  c->SetWindowText(value);
}

}  // namespace kestrova
