// Points, rectangles and the dialog-unit geometry of the window layer.
#pragma once

#include <cstdint>

namespace kestrova {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A rectangle with exclusive right and bottom edges, as the drawing and the
// window rectangles use them: width = right - left.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // Inside with the right and bottom edges counted in (the click test of
  // the view uses x <= right).
  bool containsInclusive(Point p) const {
    return p.x >= left && p.y >= top && p.x <= right && p.y <= bottom;
  }
  bool contains(Point p) const { return p.x >= left && p.y >= top && p.x < right && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// The base units of a dialog font: bx, the average character width, and by,
// the line height, in pixels.
struct BaseUnits {
  int bx = 6;
  int by = 13;
  bool operator==(const BaseUnits&) const = default;
};

// a * b / c rounded to the nearest integer, halves away from zero, in 64-bit
// arithmetic (c must not be 0).
inline int mulDivRound(int a, int b, int c) {
  int64_t p = static_cast<int64_t>(a) * b;
  bool negative = (p < 0) != (c < 0);
  int64_t ap = p < 0 ? -p : p;
  int64_t ac = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  return static_cast<int>(negative ? -q : q);
}

// Dialog units to pixels: x_px = x * bx / 4 and y_px = y * by / 8, each
// rounded to the nearest pixel (halves away from zero).
inline int dluToPixelsX(int x, BaseUnits u) { return mulDivRound(x, u.bx, 4); }
inline int dluToPixelsY(int y, BaseUnits u) { return mulDivRound(y, u.by, 8); }

// The pixel rectangle of a control placed at x, y with size cx, cy in dialog
// units: position and size are converted each on its own, as the dialog
// manager does, so a control cx units wide is always dluToPixelsX(cx) wide.
inline Rect dluRectToPixels(int x, int y, int cx, int cy, BaseUnits u) {
  int left = dluToPixelsX(x, u);
  int top = dluToPixelsY(y, u);
  return {left, top, left + dluToPixelsX(cx, u), top + dluToPixelsY(cy, u)};
}

}  // namespace kestrova
