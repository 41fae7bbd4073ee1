/*
 * Turns Qt events on a dialog, a scroll bar, a combo box and a drawing view into callbacks, and
 * leaves the decisions to the layer behind them. The dialog window reports keys, presses and close
 * requests through its handlers, and lets a close through while finish() runs. The scroll bar
 * sends SB_* codes, takes its position back from the layer, and ends a run of accepted steps with
 * SB_ENDSCROLL. The drawing view paints from a cached image of its control's surface.
 */
#include "platform/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QWindow>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/surface.h"

namespace kestrova::qt {

namespace {

unsigned heldKeys(Qt::MouseButtons buttons) {
  unsigned keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  return keys;
}

// The surface's pixels (0x00RRGGBB) as an opaque image.
QImage imageOf(const Surface& s) {
  QImage img(s.width(), s.height(), QImage::Format_RGB32);
  const std::vector<Rgb>& px = s.pixels();
  for (int y = 0; y < s.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const Rgb* row = px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width());
    // The top byte is filled in, so 0x00123456 becomes 0xFF123456, as Format_RGB32 expects.
    for (int x = 0; x < s.width(); ++x) line[x] = 0xFF000000u | row[x];
  }
  return img;
}

}  // namespace

// ---------------------------------------------------------------- DialogWindow

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent) {}

void DialogWindow::finish(int result) {
  // done() may come back through closeEvent() or reject(). The flag lets those calls pass;
  // otherwise they would be reported to the layer as a new press of the close box.
  finishing_ = true;
  done(result);
  finishing_ = false;
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
  // Enter on the numeric keypad carries the keypad modifier; dropping it makes that key count as a
  // plain Enter. With Shift, Ctrl or Alt held, the key skips the switch and goes to QWidget.
  Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        e->accept();
        if (handlers_.enter) handlers_.enter();
        return;
      case Qt::Key_Escape:
        e->accept();
        if (handlers_.escape) handlers_.escape();
        return;
      case Qt::Key_F1:
        e->accept();
        if (handlers_.help) handlers_.help();
        return;
      default:
        break;
    }
  }
  // Not QDialog's own handling: Enter and Escape belong to the layer.
  QWidget::keyPressEvent(e);
}

void DialogWindow::closeEvent(QCloseEvent* e) {
  if (finishing_) {
    e->accept();
    return;
  }
  // The close box: the layer decides whether the dialog ends.
  e->ignore();
  if (handlers_.closeBox) handlers_.closeBox();
}

// Outside finish(), a rejection coming from Qt is only a request, as with the close box: the
// dialog stays open unless the handler ends it.
void DialogWindow::reject() {
  if (finishing_) {
    QDialog::reject();
    return;
  }
  if (handlers_.closeBox) handlers_.closeBox();
}

void DialogWindow::pressed(QMouseEvent* e) {
  bool right = e->button() == Qt::RightButton;
  if (!right && e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  e->accept();
  // buttons() already includes the button just pressed, so a left press while the right button is
  // held gives MK_LBUTTON | MK_RBUTTON.
  if (handlers_.mouseDown) handlers_.mouseDown(right, e->position().toPoint(), heldKeys(e->buttons()));
}

void DialogWindow::mousePressEvent(QMouseEvent* e) { pressed(e); }

// A dialog without double-click messages sees the second press as a press.
void DialogWindow::mouseDoubleClickEvent(QMouseEvent* e) { pressed(e); }

void DialogWindow::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  if (handlers_.contextMenu) handlers_.contextMenu(e->globalPos(), e->pos());
}

void DialogWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The QWindow exists only once the native window has been created, so the filter for expose
  // events is installed when the dialog is shown, and just once.
  if (!watchingWindow_ && windowHandle()) {
    windowHandle()->installEventFilter(this);
    watchingWindow_ = true;
  }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* e) {
  // An expose event also comes when the window stops being visible; isExposed() leaves those out.
  // The handler can run many times for one dialog.
  if (watched == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed()) {
    if (handlers_.exposed) handlers_.exposed();
  }
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------- ScrollBarWidget

ScrollBarWidget::ScrollBarWidget(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  setSingleStep(1);
  setPageStep(10);
  setTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Right clicks go on to the dialog (its context menu), not to Qt's menu
  // of scroll positions.
  setContextMenuPolicy(Qt::NoContextMenu);
  // The signal comes when sliderPosition() has moved but value() has not yet followed, so
  // onAction() can still put the thumb back before Qt adopts the new position.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { onAction(action); });
}

QRect ScrollBarWidget::subControlRect(QStyle::SubControl part) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
}

void ScrollBarWidget::setArrowsDisabled(bool left, bool right) {
  if (left == leftDisabled_ && right == rightDisabled_) return;
  leftDisabled_ = left;
  rightDisabled_ = right;
  update();
}

void ScrollBarWidget::paintEvent(QPaintEvent* e) {
  QScrollBar::paintEvent(e);
  if (!isEnabled() || (!leftDisabled_ && !rightDisabled_)) return;
  // Each disabled arrow is drawn again over the bar, alone and disabled.
  QPainter p(this);
  for (QStyle::SubControl part : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
    if (!(part == QStyle::SC_ScrollBarSubLine ? leftDisabled_ : rightDisabled_)) continue;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
    // A style without arrow buttons gives an empty rectangle, and there is nothing to draw.
    if (r.isEmpty()) continue;
    opt.subControls = part;
    opt.activeSubControls = QStyle::SC_None;
    opt.state &= ~(QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver);
    opt.palette.setCurrentColorGroup(QPalette::Disabled);
    p.save();
    // The clip keeps the rest of the bar, already painted, untouched by this second drawing.
    p.setClipRect(r);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    p.restore();
  }
}

void ScrollBarWidget::showLayerPosition() {
  if (layerPosition) setValue(layerPosition());
}

void ScrollBarWidget::onAction(int action) {
  unsigned code = 0;
  switch (action) {
    case SliderSingleStepSub: code = SB_LINELEFT; break;
    case SliderSingleStepAdd: code = SB_LINERIGHT; break;
    case SliderPageStepSub: code = SB_PAGELEFT; break;
    case SliderPageStepAdd: code = SB_PAGERIGHT; break;
    case SliderToMinimum: code = SB_LEFT; break;
    case SliderToMaximum: code = SB_RIGHT; break;
    case SliderMove:
      if (isSliderDown()) {
        // The thumb follows the mouse; the layer hears where it is.
        if (scroll && scroll(SB_THUMBTRACK, sliderPosition())) actedSincePress_ = true;
      } else {
        showLayerPosition();
      }
      return;
    default:
      return;
  }
  // Qt has already stepped the thumb: only the layer moves it.
  showLayerPosition();
  if (scroll && scroll(code, 0)) actedSincePress_ = true;
  showLayerPosition();
}

void ScrollBarWidget::mousePressEvent(QMouseEvent* e) {
  // Cleared before the base call, because that call already triggers the first step of a press on
  // an arrow or the groove.
  actedSincePress_ = false;
  QScrollBar::mousePressEvent(e);
}

void ScrollBarWidget::mouseReleaseEvent(QMouseEvent* e) {
  // Both are read first, since the base call ends the drag. A drag released at 42 sends
  // SB_THUMBPOSITION with 42, then SB_ENDSCROLL; a press on an arrow sends SB_ENDSCROLL only if a
  // step was accepted.
  bool dragging = isSliderDown();
  int pos = sliderPosition();
  QScrollBar::mouseReleaseEvent(e);
  if (dragging && scroll) scroll(SB_THUMBPOSITION, pos);
  if ((dragging || actedSincePress_) && scroll) scroll(SB_ENDSCROLL, 0);
  actedSincePress_ = false;
  showLayerPosition();
}

void ScrollBarWidget::keyPressEvent(QKeyEvent* e) {
  unsigned code = 0;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: code = SB_LINELEFT; break;
    case Qt::Key_Right:
    case Qt::Key_Down: code = SB_LINERIGHT; break;
    case Qt::Key_PageUp: code = SB_PAGELEFT; break;
    case Qt::Key_PageDown: code = SB_PAGERIGHT; break;
    case Qt::Key_Home: code = SB_LEFT; break;
    case Qt::Key_End: code = SB_RIGHT; break;
    default:
      e->ignore();
      return;
  }
  e->accept();
  // Auto-repeat comes here too, one step per event, and the latest answer decides whether the
  // release sends SB_ENDSCROLL.
  keyTaken_ = scroll && scroll(code, 0);
  showLayerPosition();
}

void ScrollBarWidget::keyReleaseEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      e->accept();
      // Auto-repeat also produces release events; only the real release ends the run.
      if (!e->isAutoRepeat() && keyTaken_ && scroll) scroll(SB_ENDSCROLL, 0);
      if (!e->isAutoRepeat()) keyTaken_ = false;
      return;
    default:
      e->ignore();
      return;
  }
}

void ScrollBarWidget::wheelEvent(QWheelEvent* e) {
  QPoint d = e->angleDelta();
  int delta = d.y() != 0 ? d.y() : -d.x();
  wheelRest_ += delta;
  // One wheel notch is 120 units, and finer movements add up in wheelRest_. Two events of 80 give
  // no step and a rest of 80, then one step and a rest of 40. Division truncates toward zero, so
  // -160 likewise gives -1 and leaves -40.
  int steps = wheelRest_ / 120;
  wheelRest_ -= steps * 120;
  e->accept();
  if (steps == 0 || !scroll) return;
  unsigned code = steps > 0 ? SB_LINELEFT : SB_LINERIGHT;
  bool taken = false;
  // scroll() stands before the "or" so that every step is sent; the other way round, the first
  // accepted step would stop the rest.
  for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) taken = scroll(code, 0) || taken;
  if (taken) scroll(SB_ENDSCROLL, 0);
  showLayerPosition();
}

// ---------------------------------------------------------------- ComboWidget

ComboWidget::ComboWidget(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Enter in the field would otherwise add the typed text as a new item, and the items belong to
  // the layer.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  // With duplicates allowed, Enter in the field never picks an item.
  setDuplicatesEnabled(true);
}

void ComboWidget::showPopup() {
  popupShown_ = true;
  QComboBox::showPopup();
}

void ComboWidget::hidePopup() {
  bool wasShown = popupShown_;
  // Cleared before the base call, so a nested hidePopup() stays silent and closedUp runs once for
  // each time the list was shown. It runs last, after Qt has hidden the list.
  popupShown_ = false;
  QComboBox::hidePopup();
  if (wasShown && closedUp) closedUp();
}

// ---------------------------------------------------------------- SurfaceView

SurfaceView::SurfaceView(Control& control, QWidget* parent) : QWidget(parent), control_(&control) {
  // Qt no longer erases the background before a paint, so whatever the image leaves uncovered is
  // not cleared.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

const QImage& SurfaceView::image() {
  if (control_->hasSurface()) {
    const Surface& s = control_->surface();
    // The pixels are copied again only when the generation or size differs. While image_ holds the
    // blank picture, fromSurface_ is false, so the first surface is taken whatever its generation.
    if (!fromSurface_ || s.generation() != generation_ || image_.width() != s.width() ||
        image_.height() != s.height()) {
      image_ = imageOf(s);
      generation_ = s.generation();
      fromSurface_ = true;
    }
  } else if (fromSurface_ || image_.isNull()) {
    // Nothing drawn yet: what a fresh surface shows.
    Rect r = control_->rectInDialog();
    // The temporary Surface serves only for its initial pixels. The blank picture is then kept
    // until a surface appears, and made anew if that surface goes away.
    image_ = imageOf(Surface(r.Width(), r.Height()));
    fromSurface_ = false;
  }
  return image_;
}

void SurfaceView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image());
}

}  // namespace kestrova::qt
