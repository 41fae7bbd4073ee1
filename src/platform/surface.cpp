/*
 * Draws into an in-memory grid of colours stored row by row. Lines and single pixels go through
 * plot, which clips and applies the raster operation, while fillRect clips once and fills whole
 * row spans. A finished fillRect, line or clear raises generation_ once, not once per pixel.
 * WindowDC carries a pen, a raster operation and a position for drawing on a control's surface,
 * and notifies the control when destroyed.
 */
#include "platform/surface.h"

#include <algorithm>

#include "platform/controls.h"

namespace kestrova {

Surface::Surface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kWhite);
  clear();
}

Rgb Surface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Surface::setPixel(int x, int y, Rgb c) { plot(x, y, c, RasterOp::CopyPen); }

void Surface::plot(int x, int y, Rgb colour, RasterOp op) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Rgb& p = pixels_[static_cast<std::size_t>(y) * width_ + x];
  // XOR with the same colour twice restores the pixel; the mask keeps the top byte zero.
  p = (op == RasterOp::XorPen ? (p ^ colour) : colour) & 0xFFFFFFu;
}

void Surface::fillRect(const Rect& r, Rgb c) {
  int x0 = std::max(r.left, 0);
  int y0 = std::max(r.top, 0);
  int x1 = std::min(r.right, width_);
  int y1 = std::min(r.bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;  // nothing of it on the surface
  for (int y = y0; y < y1; ++y) {
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + x0, x1 - x0,
                c & 0xFFFFFFu);
  }
  ++generation_;
}

void Surface::line(Point from, Point to, Rgb colour, RasterOp op) {
  // One pixel per step along the major axis, the minor coordinate rounded
  // to the nearest pixel (halves away from the start), the end point left
  // out. Only the steps whose major coordinate lies on the surface are
  // walked, so far-away end points cost nothing.
  int64_t dx = static_cast<int64_t>(to.x) - from.x;
  // Widened before subtracting, because the difference of two int coordinates can overflow int.
  int64_t dy = static_cast<int64_t>(to.y) - from.y;
  int64_t ax = dx < 0 ? -dx : dx;
  int64_t ay = dy < 0 ? -dy : dy;
  bool xMajor = ax >= ay;
  int64_t steps = xMajor ? ax : ay;
  if (steps == 0) return;
  int64_t major0 = xMajor ? from.x : from.y;
  int64_t minor0 = xMajor ? from.y : from.x;
  int64_t sMajor = (xMajor ? dx : dy) > 0 ? 1 : -1;
  int64_t sMinor = (xMajor ? dy : dx) >= 0 ? 1 : -1;
  int64_t dMinor = xMajor ? ay : ax;
  int64_t size = xMajor ? width_ : height_;
  // Steps i with 0 <= major0 + i * sMajor < size.
  int64_t first = sMajor > 0 ? -major0 : major0 - size + 1;
  int64_t last = sMajor > 0 ? size - 1 - major0 : major0;
  // Going left from x = 12 on a width of 10 gives first = 3 (x = 9) and last = 12 (x = 0); the
  // clamps then keep i on the line, without its end point.
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, steps - 1);
  for (int64_t i = first; i <= last; ++i) {
    int64_t major = major0 + i * sMajor;
    int64_t offset;
    // From (0,0) to (4,2), offsets for i = 0 to 3 are 0, 1, 1, 2. Up to 2^30 steps the product
    // stays within 2^61.
    if (steps <= (int64_t{1} << 30)) {
      offset = (2 * i * dMinor + steps) / (2 * steps);
    } else {  // end points far apart: the exact product would not fit
      offset = static_cast<int64_t>((2.0L * i * dMinor + steps) / (2.0L * steps));
    }
    int64_t minor = minor0 + sMinor * offset;
    // Skips rather than stops, since a slanted line may enter the surface at a later step.
    if (minor < 0 || minor >= (xMajor ? height_ : width_)) continue;
    int x = static_cast<int>(xMajor ? major : minor);
    int y = static_cast<int>(xMajor ? minor : major);
    plot(x, y, colour, op);
  }
  ++generation_;
}

void Surface::clear() {
  std::fill(pixels_.begin(), pixels_.end(), kWhite);
  // On a surface thinner than the border, plot drops whatever falls outside.
  for (int x = 0; x < width_; ++x) {
    for (int b = 0; b < kBorderWidth; ++b) {
      plot(x, b, kBorderColour, RasterOp::CopyPen);
      plot(x, height_ - 1 - b, kBorderColour, RasterOp::CopyPen);
    }
  }
  for (int y = 0; y < height_; ++y) {
    for (int b = 0; b < kBorderWidth; ++b) {
      plot(b, y, kBorderColour, RasterOp::CopyPen);
      plot(width_ - 1 - b, y, kBorderColour, RasterOp::CopyPen);
    }
  }
  ++generation_;
}

WindowDC::WindowDC(Control& control) : control_(&control) {}

WindowDC::WindowDC(WindowDC&& other) noexcept
    : control_(other.control_), pen_(other.pen_), rop_(other.rop_), pos_(other.pos_) {
  // Leaves one owner, so surfaceReleased is called once; the moved-from object must not draw
  // again.
  other.control_ = nullptr;
}

WindowDC::~WindowDC() {
  if (control_) control_->surfaceReleased();
}

Pen WindowDC::SelectPen(const Pen& pen) {
  Pen old = pen_;
  pen_ = pen;
  return old;
}

RasterOp WindowDC::SetROP2(RasterOp op) {
  RasterOp old = rop_;
  rop_ = op;
  return old;
}

Surface& WindowDC::surface() { return control_->surface(); }

void WindowDC::LineTo(int x, int y) {
  surface().line(pos_, {x, y}, pen_.colour, rop_);
  // The end pixel was left out, so the next LineTo draws it; under XorPen a joint is therefore not
  // toggled twice.
  pos_ = {x, y};
}

void WindowDC::FillRect(const Rect& r, Rgb brushColour) { surface().fillRect(r, brushColour); }

}  // namespace kestrova
