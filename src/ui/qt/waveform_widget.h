// The waveform view: paints the column extremes it keeps for the current
// sound and width, and the position line; moving the line repaints only
// the two strips it left and reached. A press of either button reports the
// point to the owner.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "timeline/timeline.h"

#include "ui/qt/plan_picture.h"
#include "ui/views.h"
#include "ui/waveform.h"

namespace kestrova {

class WaveformWidget final : public QWidget, public WaveformView {
 public:
  // `currentImage` gives the sound being shown, for new columns when the
  // width changes (an empty image after a stop: the columns stay).
  explicit WaveformWidget(std::function<const WavImage*()> currentImage, QWidget* parent = nullptr);

  std::function<void(int, int)> onPress;

  int waveWidth() const override { return width(); }
  int waveHeight() const override { return height(); }
  void showWaveform(const WavImage& image) override;
  void moveLine(int x) override;
  void setBusy(bool busy) override;
  void showPlan(const timeline::Timeline* plan, const std::string& refusal) override;
  void markWindows(const std::vector<double>& fractions) override;
  void movePlanLine(int64_t sample) override { planPicture_.moveLine(sample); }
  bool showsPlan() const { return planShown_; }
  // The plan picture shown in place of a sound (plan_picture.h).
  PlanPicture& planPicture() { return planPicture_; }

  int line() const { return line_; }
  const WaveColumns& columns() const { return columns_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<const WavImage*()> currentImage_;
  WaveColumns columns_;
  bool drawn_ = false;
  int line_ = -1;
  bool busy_ = false;
  // The plan shown in place of a sound (planShown_), or its refusal.
  bool planShown_ = false;
  PlanPicture planPicture_{*this};
  std::string refusal_;
  std::vector<double> marks_;
};

}  // namespace kestrova
