#include "platform/data_exchange.h"

#include <limits>

#include "platform/dialog.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void DataExchange::Fail(int controlId) {
  if (failed_) return;
  failed_ = true;
  failedId_ = controlId;
  if (Control* c = dialog_->GetDlgItem(controlId)) dialog_->GotoDlgCtrl(c);
}

bool parseIntegerField(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t digitsStart = i;
  int64_t magnitude = 0;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) return false;
    ++i;
  }
  if (i == digitsStart) return false;
  while (i < n && isBlank(text[i])) ++i;
  if (i != n) return false;
  int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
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
  if (combo && combo->SelectString(-1, value) != CB_ERR) return;
  c->SetWindowText(value);
}

}  // namespace kestrova
