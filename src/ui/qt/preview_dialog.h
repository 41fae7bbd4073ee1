// "Jouer le son <clip>": the preview, its "Arrêter le son" button over the
// waveform of the clip playing.
#pragma once

#include <QDialog>
#include <QTimer>

#include "ui/preview_controller.h"
#include "ui/qt/waveform_widget.h"

class QPushButton;

namespace kestrova {

class PreviewDialog final : public QDialog, public PreviewView {
 public:
  PreviewDialog(PreviewController& controller, QWidget* parent);

  void setCaption(const std::string& caption) override;
  WaveformView& waveform() override { return *wave_; }

  // Opens the preview modally; a clip that cannot be loaded shows nothing.
  static void run(PreviewController& controller, QWidget* parent);

  QPushButton* stopButton() const { return stop_; }
  WaveformWidget* waveformWidget() const { return wave_; }

 protected:
  void done(int result) override;

 private:
  PreviewController& controller_;
  QPushButton* stop_;
  WaveformWidget* wave_;
  QTimer timer_;
};

}  // namespace kestrova
