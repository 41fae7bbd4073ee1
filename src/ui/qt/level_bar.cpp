/*
 * Turns keys and wheel turns into slider actions, so they emit actionTriggered just as clicks on
 * the bar do, and paints a focus frame over the normal bar.
 */
#include "ui/qt/level_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

namespace kestrova {

void LevelBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      triggerAction(SliderSingleStepSub);
      break;
    case Qt::Key_Right:
      triggerAction(SliderSingleStepAdd);
      break;
    case Qt::Key_PageUp:
      triggerAction(SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      triggerAction(SliderPageStepAdd);
      break;
    default:
      QScrollBar::keyPressEvent(event);
      return;
  }
  event->accept();
}

void LevelBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight));
  pen.setWidth(2);
  painter.setPen(pen);
  // Inset by a pixel so that the two-pixel pen is not cut at the edge.
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void LevelBar::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  // A purely horizontal turn is left to the parent widget.
  if (dy == 0) {
    event->ignore();
    return;
  }
  triggerAction(dy > 0 ? SliderSingleStepSub : SliderSingleStepAdd);
  event->accept();
}

}  // namespace kestrova
