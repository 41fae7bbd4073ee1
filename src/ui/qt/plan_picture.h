// The plan picture in the waveform area, as the place to explore the
// soundtrack: the one timeline painter's picture, zoomed (Ctrl+wheel,
// Ctrl+plus/minus) and scrolled (the wheel, the bar under it), the
// selected entries of both lists outlined, a tooltip naming the window or
// piece under the mouse, and the live play's position line. What a press,
// a double-click or a key means is decided by the controllers: this only
// turns pixels into samples and hits (timeline/picture_hits.h) and hands
// them on.
#pragma once

#include <QPixmap>

#include <cstdint>
#include <functional>
#include <optional>

#include "timeline/picture_hits.h"
#include "timeline/picture_layout.h"
#include "timeline/timeline.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QWheelEvent;
class QWidget;

namespace kestrova {

class PlanPicture {
 public:
  // Draws in (and takes the events of) `widget`.
  explicit PlanPicture(QWidget& widget);

  // A press on the picture: the sample under it.
  std::function<void(uint64_t sample)> onPress;
  // A double-click on a window or a piece.
  std::function<void(const timeline::PictureHit& hit)> onActivate;
  // The keys: the line moved by that many samples (Home and End: by the
  // whole soundtrack).
  std::function<void(int64_t deltaSamples)> onStep;
  // Space.
  std::function<void()> onListen;
  // "Enregistrer l'image du plan..." of the picture's menu.
  std::function<void()> onSave;

  // A new plan (none: the picture goes); the zoom stays, the scroll within it.
  void setPlan(const timeline::Timeline* plan);
  const std::optional<timeline::Timeline>& plan() const { return plan_; }
  // The shown state: the picture and its bar appear or go.
  void setShown(bool shown);
  // The line at `sample` (-1: none); the view follows it when zoomed.
  void moveLine(int64_t sample);
  int64_t line() const { return line_; }
  // The selected entries of the two lists (-1: none).
  void setSelection(int comment, int piece);
  const timeline::PictureZoom& zoom() const { return zoom_; }
  // The laid-out picture (for the current size and zoom), the line's x in the view.
  const timeline::PictureLayout& layout();
  int lineX();

  // The widget's events while the plan is shown; each returns true when
  // it took the event.
  void paint(QPainter& painter);
  void resized();
  bool mousePress(QMouseEvent* event);
  bool mouseDoubleClick(QMouseEvent* event);
  bool mouseMove(QMouseEvent* event);
  bool wheel(QWheelEvent* event);
  bool key(QKeyEvent* event);
  bool contextMenu(QContextMenuEvent* event);

 private:
  double viewWidth() const;
  int pictureHeight() const;
  void zoomBy(int steps, double anchor);
  void scrolled();
  void updateBar();
  void invalidate();
  timeline::PictureHit hitAt(double viewX, double y);

  QWidget& widget_;
  QScrollBar* bar_;
  std::optional<timeline::Timeline> plan_;
  bool shown_ = false;
  timeline::PictureZoom zoom_;
  std::optional<timeline::PictureLayout> layout_;  // for the size and zoom below
  double layoutWidth_ = 0;
  int layoutHeight_ = 0;
  QPixmap cache_;  // the visible part, without the line
  bool cacheValid_ = false;
  int64_t line_ = -1;
  int comment_ = -1;
  int piece_ = -1;
};

}  // namespace kestrova
