/*
 * Draws a plan as a zoomable, scrollable picture inside a host widget and turns that widget's
 * mouse, wheel and key events into callbacks. Drawing passes through two caches: a layout rebuilt
 * when the picture's size changes, and a pixmap of the visible part, redrawn after a change of
 * plan, zoom, scroll or selection. The play line is painted over the pixmap, so moving it is
 * cheap. The event methods return true when they used the event and false when the host should
 * treat it as its own. Zoom, scroll and the scroll bar are kept in step by updateBar().
 */
#include "ui/qt/plan_picture.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "resources/strings.h"
#include "timeline/qt/timeline_painter.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

namespace {

const QColor kSelection(220, 40, 40);
const QColor kPlanLine(20, 20, 20);

// Seconds of the keys: the arrows, the Page keys.
constexpr int64_t kArrowSeconds = 1;
constexpr int64_t kPageSeconds = 10;

}  // namespace

// The host widget owns the bar as its child, and the connection below lasts as long as the host.
// Its lambda captures this object, which must therefore not be destroyed while the bar can still
// change.
PlanPicture::PlanPicture(QWidget& widget) : widget_(widget), bar_(new QScrollBar(Qt::Horizontal, &widget)) {
  bar_->setAccessibleName(QStringLiteral("Défilement du plan"));
  bar_->hide();
  QObject::connect(bar_, &QScrollBar::valueChanged, &widget_, [this](int value) {
    // The bar holds whole pixels while scroll is a double: with scroll at 120.7 the bar shows 120,
    // and taking that value back would lose the fraction.
    if (static_cast<int>(zoom_.scroll) == value) return;
    zoom_.scroll = value;
    zoom_.clamp(viewWidth());
    scrolled();
  });
}

// At least 1, so that the zoom arithmetic gets no zero width before the widget has a size.
double PlanPicture::viewWidth() const { return std::max(1, widget_.width()); }

// A visible bar takes its height from the picture: a widget 100 high with a bar of 15 leaves 85.
int PlanPicture::pictureHeight() const {
  return std::max(1, widget_.height() - (bar_->isVisible() ? bar_->sizeHint().height() : 0));
}

void PlanPicture::invalidate() {
  layout_.reset();
  cacheValid_ = false;
}

// The plan is copied, and null clears it. Zoom, scroll, line and selection stay as they were.
void PlanPicture::setPlan(const timeline::Timeline* plan) {
  if (plan)
    plan_ = *plan;
  else
    plan_.reset();
  invalidate();
  updateBar();
  widget_.update();
}

// Affects only the scroll bar; paint() does not look at shown_.
void PlanPicture::setShown(bool shown) {
  shown_ = shown;
  updateBar();
}

void PlanPicture::updateBar() {
  const bool visible = shown_ && plan_ && zoom_.zoom > 1;
  // Showing or hiding the bar changes pictureHeight(), so the layout and the pixmap must go.
  if (visible != bar_->isVisible()) {
    bar_->setVisible(visible);
    invalidate();
  }
  const int barHeight = bar_->sizeHint().height();
  bar_->setGeometry(0, widget_.height() - barHeight, widget_.width(), barHeight);
  // Without the blocker, setRange() could push the old value to a new maximum and emit
  // valueChanged, and the handler would overwrite zoom_.scroll before setValue() runs.
  const QSignalBlocker blocker(bar_);
  bar_->setRange(0, static_cast<int>(std::max(0.0, zoom_.maxScroll(viewWidth()))));
  bar_->setPageStep(static_cast<int>(viewWidth()));
  bar_->setSingleStep(std::max(1, static_cast<int>(viewWidth() / 20)));
  bar_->setValue(static_cast<int>(zoom_.scroll));
}

// The returned reference holds only until the next rebuild or invalidate(), so don't keep it
// across a zoom or a resize.
const timeline::PictureLayout& PlanPicture::layout() {
  const double width = zoom_.pictureWidth(viewWidth());
  const int height = pictureHeight();
  if (!layout_ || layoutWidth_ != width || layoutHeight_ != height) {
    // Without a plan an empty one is laid out, so callers get a valid layout either way.
    static const timeline::Timeline kEmpty;
    const timeline::FontMeasure measure(timeline::pictureFont(), &widget_);
    layout_ = timeline::layOutPicture(plan_ ? *plan_ : kEmpty, width, height, measure);
    layoutWidth_ = width;
    layoutHeight_ = height;
    cacheValid_ = false;
  }
  return *layout_;
}

// Gives -1 for no line, but a line scrolled off to the left is negative too: picture x 500 with
// scroll 620 gives -120. Callers test for >= 0, not for -1.
int PlanPicture::lineX() {
  if (line_ < 0 || !plan_) return -1;
  return static_cast<int>(
      std::lround(timeline::xOfSample(layout(), *plan_, static_cast<uint64_t>(line_)) - zoom_.scroll));
}

void PlanPicture::moveLine(int64_t sample) {
  // Taken before line_ changes, since the old strip has to be repainted as well. A negative sample
  // removes the line.
  const int before = lineX();
  line_ = sample;
  if (plan_ && line_ >= 0 && zoom_.zoom > 1) {
    // The view follows the line out of it.
    const double x = timeline::xOfSample(layout(), *plan_, static_cast<uint64_t>(line_));
    const double scroll = zoom_.scroll;
    zoom_.keepInView(x, viewWidth());
    // Once the view has moved, all of the picture has shifted, and repainting two strips would not
    // do.
    if (zoom_.scroll != scroll) {
      scrolled();
      return;
    }
  }
  const int after = lineX();
  // Neighbouring samples often round to the same pixel, and then there is nothing to repaint.
  if (before == after) return;
  // One pixel to spare on each side: a line at 200 repaints 199 to 201.
  if (before >= 0) widget_.update(before - 1, 0, 3, widget_.height());
  if (after >= 0) widget_.update(after - 1, 0, 3, widget_.height());
}

void PlanPicture::setSelection(int comment, int piece) {
  if (comment == comment_ && piece == piece_) return;
  comment_ = comment;
  piece_ = piece;
  // The outlines are part of the pixmap, but they don't affect the layout, which is kept.
  cacheValid_ = false;
  widget_.update();
}

void PlanPicture::scrolled() {
  cacheValid_ = false;
  updateBar();
  widget_.update();
}

void PlanPicture::resized() {
  // A new width changes how far the picture can scroll, so the old scroll is brought into range
  // before the bar is set from it.
  zoom_.clamp(viewWidth());
  invalidate();
  updateBar();
}

void PlanPicture::paint(QPainter& p) {
  // Must come before the cache test, because a rebuilt layout clears cacheValid_.
  const timeline::PictureLayout& lay = layout();
  const QSize size(widget_.width(), pictureHeight());
  const qreal ratio = widget_.devicePixelRatioF();
  // The pixmap is measured in device pixels: 400 by 100 at a ratio of 1.5 is 600 by 150. A change
  // of ratio alone therefore redraws it too.
  if (!cacheValid_ || cache_.size() != size * ratio) {
    // The visible part of the picture, drawn once for each plan, size,
    // zoom, scroll and selection: the line moves over it.
    cache_ = QPixmap(size * ratio);
    cache_.setDevicePixelRatio(ratio);
    QPainter c(&cache_);
    c.translate(-zoom_.scroll, 0);
    if (plan_) {
      timeline::paintTimeline(c, lay);
      // The selected entries, outlined.
      c.setRenderHint(QPainter::Antialiasing, false);
      c.setPen(QPen(kSelection, 2));
      c.setBrush(Qt::NoBrush);
      const auto outline = [&](double x0, double x1, const timeline::Box& bars) {
        // The inset of 1 keeps the pen, 2 wide, within the bars: for y 10 and height 20 it covers
        // 10 to 30. A very short entry still gets a width of 2.
        c.drawRect(QRectF(x0, bars.y + 1, std::max(2.0, x1 - x0), bars.height - 2));
      };
      // The selection may date from an earlier plan, so an index beyond the windows draws nothing.
      if (comment_ >= 0 && static_cast<std::size_t>(comment_) < lay.windows.size()) {
        const timeline::WindowShape& w = lay.windows[static_cast<std::size_t>(comment_)];
        outline(w.x0, w.x1, lay.commentBars);
      }
      // Matched by the piece's own index, not its position, and without stopping at the first, so
      // several pieces sharing an index are all outlined.
      for (const timeline::Piece& piece : plan_->pieces) {
        if (static_cast<int>(piece.index) != piece_ || !piece.heard || piece.end <= piece.start) continue;
        outline(timeline::xOfSample(lay, *plan_, piece.start), timeline::xOfSample(lay, *plan_, piece.end),
                lay.pieceBars);
      }
    }
    cacheValid_ = true;
  }
  p.drawPixmap(0, 0, cache_);
  p.setPen(widget_.palette().color(QPalette::Mid));
  // A one-pixel pen draws one pixel beyond the rectangle's size, hence the -1.
  p.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
  const int x = lineX();
  if (x >= 0) {
    p.setPen(QPen(kPlanLine, 1));
    p.drawLine(x, 0, x, size.height());
  }
}

timeline::PictureHit PlanPicture::hitAt(double viewX, double y) {
  if (!plan_) return {};
  // Only x is shifted, as the picture scrolls sideways only: view x 30 with scroll 200 asks about
  // 230.
  return timeline::hitTest(layout(), *plan_, viewX + zoom_.scroll, y);
}

bool PlanPicture::mousePress(QMouseEvent* event) {
  if (!plan_ || event->button() != Qt::LeftButton) return false;
  // Key presses go to the focused widget, so a click here is what lets the keys below follow.
  widget_.setFocus(Qt::MouseFocusReason);
  const QPointF at = event->position();
  if (onPress) onPress(timeline::sampleAtX(layout(), *plan_, at.x() + zoom_.scroll));
  return true;
}

bool PlanPicture::mouseDoubleClick(QMouseEvent* event) {
  if (!plan_ || event->button() != Qt::LeftButton) return false;
  const timeline::PictureHit hit = hitAt(event->position().x(), event->position().y());
  // Qt sends an ordinary press before the double click, so onPress has already run by now.
  if (hit.kind != timeline::PictureHit::Kind::None && onActivate) onActivate(hit);
  return true;
}

// Qt delivers moves without a pressed button only when the widget has mouse tracking on.
bool PlanPicture::mouseMove(QMouseEvent* event) {
  if (!plan_) return false;
  const timeline::PictureHit hit = hitAt(event->position().x(), event->position().y());
  const std::string text = timeline::describeHit(*plan_, hit);
  if (text.empty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPosition().toPoint(), qstr(text), &widget_);
  return true;
}

void PlanPicture::zoomBy(int steps, double anchor) {
  const int before = zoom_.zoom;
  zoom_.zoomBy(steps, anchor, viewWidth());
  // At a zoom limit nothing changes, so the caches are kept.
  if (zoom_.zoom == before) return;
  invalidate();
  updateBar();
  invalidate();  // the bar may have taken room from the picture
  widget_.update();
}

bool PlanPicture::wheel(QWheelEvent* event) {
  if (!plan_) return false;
  const QPoint delta = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    // One step for each event, whatever the size of the delta.
    if (delta.y() != 0) zoomBy(delta.y() > 0 ? 1 : -1, event->position().x());
    return true;
  }
  if (zoom_.zoom == 1) return false;
  // The wheel scrolls along the soundtrack: a notch is a tenth of the view.
  const int d = delta.x() != 0 ? delta.x() : delta.y();
  // Qt counts 120 to a notch. Turning down gives -120, which in a view 800 wide scrolls 80 pixels
  // to the right.
  zoom_.scrollBy(-d / 120.0 * viewWidth() / 10, viewWidth());
  scrolled();
  return true;
}

bool PlanPicture::key(QKeyEvent* event) {
  if (!plan_) return false;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int64_t second = kBaseRate;
  const int64_t whole = static_cast<int64_t>(plan_->totalSamples);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (!ctrl) return false;
      // Zooms around the line when its x is 0 or more, otherwise around the middle of the view.
      zoomBy(1, lineX() >= 0 ? lineX() : viewWidth() / 2);
      return true;
    case Qt::Key_Minus:
      if (!ctrl) return false;
      zoomBy(-1, lineX() >= 0 ? lineX() : viewWidth() / 2);
      return true;
    case Qt::Key_Left:
      if (onStep) onStep(-kArrowSeconds * second);
      return true;
    case Qt::Key_Right:
      if (onStep) onStep(kArrowSeconds * second);
      return true;
    case Qt::Key_PageUp:
      if (onStep) onStep(-kPageSeconds * second);
      return true;
    case Qt::Key_PageDown:
      if (onStep) onStep(kPageSeconds * second);
      return true;
    case Qt::Key_Home:
      // Steps by the plan's whole length, which reaches past the start from any later point: 30 s
      // into 120 s it asks for -90 s. Limiting the result is left to onStep.
      if (onStep) onStep(-whole);
      return true;
    case Qt::Key_End:
      if (onStep) onStep(whole);
      return true;
    case Qt::Key_Space:
      if (onListen) onListen();
      return true;
    default:
      return false;
  }
}

bool PlanPicture::contextMenu(QContextMenuEvent* event) {
  if (!plan_) return false;
  QMenu menu(&widget_);
  QAction* save = menu.addAction(qstr(loadString(IDS_PLAN_SAVE)));
  // exec() blocks until the menu closes and returns null when it is dismissed, which never equals
  // save.
  if (menu.exec(event->globalPos()) == save && onSave) onSave();
  return true;
}

}  // namespace kestrova
