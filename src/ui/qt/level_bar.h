// A level bar: a horizontal scroll bar whose keys go the way its arrows
// point (left arrow and Page Up lower the level, right arrow and Page Down
// raise it; the wheel turned up steps left), unlike the toolkit's default.
// It draws a frame in the highlight colour while it has the keyboard focus
// (the toolkit's scroll bars show none).
#pragma once

#include <QScrollBar>

namespace kestrova {

class LevelBar final : public QScrollBar {
 public:
  explicit LevelBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrova
