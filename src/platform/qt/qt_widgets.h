// The Qt widgets that stand for the layer's dialogs and controls.
//
// They hold no state of their own that matters: the layer's controls do.
// Each widget reports the user's input through plain callbacks that the
// backend sets (std::function, so no meta-object code is needed), and the
// backend mirrors every change of a control back into its widget.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace kestrova {

class Control;

namespace qt {

// The window of one CDialog. The keys and the frame go to the layer's
// dialog manager; mouse presses that no child takes (over the background,
// labels, disabled controls such as the waveform view) become button-down
// messages in client coordinates; a context menu outside the drawing views
// offers the system menu's items, and F1 (which no child takes) asks for
// help.
class DialogWindow final : public QDialog {
 public:
  struct Handlers {
    std::function<void()> enter;
    std::function<void()> escape;
    std::function<void()> closeBox;
    // left or right button, point in the dialog's client coordinates,
    // keys held (MK_* flags)
    std::function<void(bool right, QPoint point, unsigned keys)> mouseDown;
    std::function<void(QPoint globalPos, QPoint clientPos)> contextMenu;
    std::function<void()> exposed;
    std::function<void()> help;  // F1
  };

  explicit DialogWindow(QWidget* parent);

  void setHandlers(Handlers h) { handlers_ = std::move(h); }
  // The layer ends the dialog: the window closes without asking anybody.
  void finish(int result);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void pressed(QMouseEvent* e);

  Handlers handlers_;
  bool finishing_ = false;
  bool watchingWindow_ = false;
};

// A horizontal scroll bar whose value only the layer moves. Every user
// action becomes a scroll code (the SB_* values of the layer) and is offered
// to `scroll`, which answers whether the layer took it; afterwards the thumb
// shows the layer's position again. Keys and the wheel are mapped here
// rather than by Qt's slider rules: Left/Up, Page Up, Home and the wheel
// turned up lower the value; Right/Down, Page Down, End and the wheel turned
// down raise it.
class ScrollBarWidget final : public QScrollBar {
 public:
  explicit ScrollBarWidget(QWidget* parent);

  // code, thumb position (for the thumb codes); false when the layer
  // refused the action (a disabled bar or arrow), which then sends nothing
  // more, not even the end of the scroll.
  std::function<bool(unsigned code, int pos)> scroll;
  // The position the layer holds now.
  std::function<int()> layerPosition;

  // Where a part of the bar lies, in the bar's coordinates (tests click it).
  QRect subControlRect(QStyle::SubControl part) const;

  // The arrows the layer has disabled are drawn disabled (Qt has no state
  // of its own for one arrow).
  void setArrowsDisabled(bool left, bool right);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void onAction(int action);
  void showLayerPosition();

  bool actedSincePress_ = false;
  bool keyTaken_ = false;
  bool leftDisabled_ = false;
  bool rightDisabled_ = false;
  int wheelRest_ = 0;
};

// An editable combo box whose list the layer keeps (never sorted by Qt,
// nothing inserted on Enter). Reports the close-up of its list.
class ComboWidget final : public QComboBox {
 public:
  explicit ComboWidget(QWidget* parent);

  std::function<void()> closedUp;

  void showPopup() override;
  void hidePopup() override;

 private:
  bool popupShown_ = false;
};

// A control that shows the layer's pixel surface of a control (the
// waveform view). It takes no mouse input: presses over it reach the
// dialog, which maps them onto the view.
class SurfaceView final : public QWidget {
 public:
  SurfaceView(Control& control, QWidget* parent);

  // The picture now shown (the surface, or a fresh blank one).
  const QImage& image();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Control* control_;
  QImage image_;
  uint64_t generation_ = 0;
  bool fromSurface_ = false;
};

}  // namespace qt
}  // namespace kestrova
