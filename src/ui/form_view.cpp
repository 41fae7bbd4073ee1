/*
 * Turns string numbers into formatted messages and questions for a window, and reads its integer
 * fields.
 */
#include "ui/form_view.h"

#include "project/integer_field.h"
#include "resources/strings.h"

namespace kestrova {

bool readIntegerField(FormView& view, Field field, int32_t& value) {
  // Parsed into a local, so `value` stays untouched whatever a failed parse leaves behind.
  int32_t read = 0;
  if (parseIntegerField(view.fieldText(field), read)) {
    value = read;
    return true;
  }
  showStringMessage(view, IDS_ENTER_INTEGER);
  view.focusField(field);
  return false;
}

void showStringMessage(FormView& view, int stringId, const std::string& arg) {
  view.showMessage(stringId, formatString(stringId, arg));
}

bool askString(FormView& view, int stringId, const std::string& arg) {
  return view.askYesNo(stringId, formatString(stringId, arg));
}

}  // namespace kestrova
