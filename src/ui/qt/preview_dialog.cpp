/*
 * Runs the preview of one clip as a modal dialog. run() lets the controller open on the new
 * dialog, and only on success starts the timer whose ticks drive it. The button, Escape and the
 * window's close all end in done(), which stops the timer before closing the controller, so no
 * tick reaches a closed preview.
 */
#include "ui/qt/preview_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/qt_support.h"

namespace kestrova {

PreviewDialog::PreviewDialog(PreviewController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  stop_ = new QPushButton(QStringLiteral("Arrêter le son"), this);
  stop_->setDefault(true);
  stop_->setAccessibleName(stop_->text());
  // The image is looked up at each call, so no pointer to a sound is kept; without a transport the
  // answer is null and a resize keeps the old columns.
  wave_ = new WaveformWidget(
      [this]() -> const WavImage* { return controller_.transport() ? &controller_.transport()->image() : nullptr; },
      this);
  wave_->setAccessibleName(QStringLiteral("Forme d'onde"));
  wave_->onPress = [this](int x, int y) { controller_.click(x, y); };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stop_, 0, Qt::AlignHCenter);
  layout->addWidget(wave_, 1);
  stop_->setMinimumWidth(dialogUnitsToPixels(215, 14).width());
  wave_->setMinimumSize(dialogUnitsToPixels(530, 150));
  connect(stop_, &QPushButton::clicked, this, &QDialog::accept);
  connect(&timer_, &QTimer::timeout, this, [this] { controller_.tick(); });
}

void PreviewDialog::setCaption(const std::string& caption) { setWindowTitle(qstr(caption)); }

void PreviewDialog::done(int result) {
  // Whichever way it closes, the program falls silent.
  timer_.stop();
  controller_.close();
  QDialog::done(result);
}

void PreviewDialog::run(PreviewController& controller, QWidget* parent) {
  PreviewDialog dialog(controller, parent);
  if (!controller.open(dialog)) return;
  dialog.timer_.start(PlaybackTransport::updatePeriodMs);
  dialog.exec();
}

}  // namespace kestrova
