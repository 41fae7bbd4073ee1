// A level bar: a horizontal scroll bar whose keys go the way its arrows
// point (left arrow and Page Up lower the level, right arrow and Page Down
// raise it; the wheel turned up steps left), unlike the toolkit's default.
#pragma once

#include <QScrollBar>

namespace kestrova {

class LevelBar final : public QScrollBar {
 public:
  explicit LevelBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace kestrova
