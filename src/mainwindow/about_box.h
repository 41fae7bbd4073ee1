// CAboutBox: "A propos de Kestrova" (dialog template 100): the application
// icon, the version line and "OK", which closes it.
#pragma once

#include "platform/dialog.h"

namespace kestrova {

class CAboutBox : public CDialog {
 public:
  CAboutBox() : CDialog(IDD_ABOUTBOX) {}
};

}  // namespace kestrova
