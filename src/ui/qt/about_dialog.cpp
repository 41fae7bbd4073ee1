/*
 * Lays the icon, the version text and the button out in one row, all aligned to the top; the
 * button ends the dialog as accepted.
 */
#include "ui/qt/about_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "kestrova_version.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("A propos de Kestrova"));
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  // KESTROVA_VERSION has to be a string literal, since it is joined to the text at compile time.
  auto* version = new QLabel(QStringLiteral("Kestrova version " KESTROVA_VERSION), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  ok->setAccessibleName(ok->text());
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(version, 1, Qt::AlignTop);
  layout->addWidget(ok, 0, Qt::AlignTop);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The larger of the design size and the layout's own minimum is taken for width and height
  // separately.
  setMinimumSize(dialogUnitsToPixels(235, 55).expandedTo(minimumSizeHint()));
}

}  // namespace kestrova
