// Exploring the timeline picture, without a toolkit: which output sample a
// pixel column stands for and back, which comment window or music piece
// lies under a point (and the tooltip that names it), and the zoom and
// horizontal scroll of a picture wider than the view that shows it.
//
// A picture zoomed by z is laid out z times the view's width
// (layOutPicture) and shown from the pixel `scroll` of it on; x below is in
// that laid-out picture (the view's x plus scroll).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "timeline/picture_layout.h"
#include "timeline/timeline.h"

namespace kestrova::timeline {

// The output sample at x (clamped to the soundtrack: 0 left of the plot,
// its end right of it), and the x of a sample.
uint64_t sampleAtX(const PictureLayout& layout, const Timeline& timeline, double x);
double xOfSample(const PictureLayout& layout, const Timeline& timeline, uint64_t sample);

// What lies under a point: a comment window (in the comments row or the
// envelope row under it), a heard music piece (in the music row), or
// nothing. `index` is the entry's position in its list.
struct PictureHit {
  enum class Kind { None, Window, Piece };
  Kind kind = Kind::None;
  std::size_t index = 0;
  bool operator==(const PictureHit&) const = default;
};
PictureHit hitTest(const PictureLayout& layout, const Timeline& timeline, double x, double y);

// The tooltip of a hit: its name, start, end and length (string
// IDS_PLAN_TOOLTIP); empty for nothing.
std::string describeHit(const Timeline& timeline, const PictureHit& hit);

// The zoom and scroll of a picture shown in a view `viewWidth` wide.
struct PictureZoom {
  static constexpr int kMaxZoom = 64;  // powers of two, 1 (the whole soundtrack) to 64
  int zoom = 1;
  double scroll = 0;  // the laid-out picture's x at the view's left edge

  double pictureWidth(double viewWidth) const { return viewWidth * zoom; }
  // The largest scroll for the view: the picture's right edge at the view's.
  double maxScroll(double viewWidth) const { return pictureWidth(viewWidth) - viewWidth; }
  // Zoom in (steps > 0) or out by powers of two, keeping the picture's
  // point under the view's x `anchor` where it is.
  void zoomBy(int steps, double anchor, double viewWidth);
  // Scrolls by `dx` pixels, within the picture.
  void scrollBy(double dx, double viewWidth);
  // Scrolls so that picture x `x` is in view, a tenth of the view inside
  // its edge (nothing when it already is).
  void keepInView(double x, double viewWidth);
  // The scroll brought back within the picture (after the view's width changed).
  void clamp(double viewWidth);
};

}  // namespace kestrova::timeline
