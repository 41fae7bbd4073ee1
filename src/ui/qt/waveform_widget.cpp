#include "ui/qt/waveform_widget.h"

#include "timeline/qt/timeline_painter.h"
#include "ui/qt/qt_support.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace kestrova {

namespace {

// The line is drawn by XOR with cyan: red over the white ground, cyan over
// the black waveform.
const QColor kLineColour(0, 255, 255);

}  // namespace

WaveformWidget::WaveformWidget(std::function<const WavImage*()> currentImage, QWidget* parent)
    : QWidget(parent), currentImage_(std::move(currentImage)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A click gives the plan picture the keys (the line, the zoom).
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WaveformWidget::showWaveform(const WavImage& image) {
  columns_ = computeWaveColumns(image, width());
  drawn_ = true;
  planShown_ = false;
  planPicture_.setShown(false);
  line_ = -1;
  update();
}

void WaveformWidget::showPlan(const timeline::Timeline* plan, const std::string& refusal) {
  planShown_ = true;
  planPicture_.setShown(true);
  planPicture_.setPlan(plan);
  refusal_ = refusal;
  line_ = -1;
  update();
}

void WaveformWidget::markWindows(const std::vector<double>& fractions) {
  marks_ = fractions;
  update();
}

void WaveformWidget::moveLine(int x) {
  if (x == line_) return;
  if (line_ >= 0) update(line_, 0, 1, height());
  line_ = x;
  if (line_ >= 0) update(line_, 0, 1, height());
}

void WaveformWidget::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  setWaitCursor(busy);
}

void WaveformWidget::resizeEvent(QResizeEvent*) {
  planPicture_.resized();
  if (!drawn_) return;
  const WavImage* image = currentImage_ ? currentImage_() : nullptr;
  if (image && !image->empty()) columns_ = computeWaveColumns(*image, width());
}

void WaveformWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect area = event->rect();
  if (planShown_) {
    // The timeline of the lists, laid out for the view's size each time.
    if (planPicture_.plan()) {
      planPicture_.paint(p);
    } else {
      timeline::paintTimelineMessage(p, QRectF(rect()), refusal_);
      p.setPen(palette().color(QPalette::Mid));
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  } else if (!drawn_) {
    // The empty view: a white well with a sunken border.
    p.fillRect(area, palette().base());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  } else {
    // Once drawn, the waveform covers the whole view, border included.
    p.fillRect(area, Qt::white);
    p.setPen(Qt::black);
    const int h = height();
    const int first = std::max(area.left(), 0);
    const int last = std::min<int>(area.right(), static_cast<int>(columns_.columns.size()) - 1);
    for (int i = first; i <= last; ++i) {
      const ColumnExtremes& c = columns_.columns[static_cast<std::size_t>(i)];
      p.drawLine(i, columnRow(c.smallest, columns_.scale, h), i, columnRow(c.largest, columns_.scale, h));
    }
    // The starts of the comment windows of a soundtrack, over its waveform.
    p.setPen(QColor(58, 110, 165));
    const double inner = std::max(0, width() - 2);
    for (double f : marks_) {
      const int x = static_cast<int>(f * inner);
      if (x > 0 && x >= area.left() && x <= area.right()) p.drawLine(x, 0, x, h);
    }
  }
  if (line_ >= 0 && area.left() <= line_ && line_ <= area.right()) {
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(kLineColour);
    p.drawLine(line_, 0, line_, height());
  }
}

void WaveformWidget::mousePressEvent(QMouseEvent* event) {
  if (planShown_ && planPicture_.mousePress(event)) return;
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  const QPoint at = event->position().toPoint();
  if (onPress) onPress(at.x(), at.y());
}

void WaveformWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (planShown_ && planPicture_.mouseDoubleClick(event)) return;
  mousePressEvent(event);  // on a sound, a second press plays from there again
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event) {
  if (planShown_) planPicture_.mouseMove(event);
}

void WaveformWidget::wheelEvent(QWheelEvent* event) {
  if (planShown_ && planPicture_.wheel(event)) return;
  QWidget::wheelEvent(event);
}

void WaveformWidget::keyPressEvent(QKeyEvent* event) {
  if (planShown_ && planPicture_.key(event)) return;
  QWidget::keyPressEvent(event);
}

void WaveformWidget::contextMenuEvent(QContextMenuEvent* event) {
  // On the plan, the picture's menu (save it); a right press in the
  // waveform plays from there and offers no menu.
  event->accept();
  if (planShown_) planPicture_.contextMenu(event);
}

}  // namespace kestrova
