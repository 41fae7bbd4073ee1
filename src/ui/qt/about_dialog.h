// "A propos de Kestrova": the application icon, the version line and "OK".
#pragma once

#include <QDialog>

namespace kestrova {

class AboutDialog final : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace kestrova
