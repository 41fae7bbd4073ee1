// The pixel surface of a control and the device context that draws on it.
//
// A control that is drawn on (the waveform view, list box 1018) keeps its
// picture in a Surface owned by the layer: 32-bit pixels 0x00RRGGBB, as
// large as the control's window rectangle, border included. The drawing code
// takes the control's whole-window device context (Control::GetWindowDC),
// so coordinates are relative to the outer top-left corner of the control.
// A backend shows the surface as the control's face; because the picture
// lives here, a system repaint shows it again unchanged.
//
// Border: every control is modelled with a border of kBorderWidth = 1 pixel
// on each side, so its client rectangle is (0, 0, W, H) with W = Wo - 2 and
// H = Ho - 2, and its client area lies at (1, 1) inside the surface. A fresh
// surface is white inside and kBorderColour on its outer ring.
//
// Drawing follows the classic rules: a filled rectangle covers left..right-1
// and top..bottom-1; a line from A to B paints A and every pixel up to B but
// not B itself; everything is clipped to the surface.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace kestrova {

using Rgb = uint32_t;  // 0x00RRGGBB

constexpr Rgb makeRgb(uint8_t r, uint8_t g, uint8_t b) {
  return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | b;
}
inline constexpr Rgb kWhite = 0xFFFFFF;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kBorderColour = 0x808080;
inline constexpr int kBorderWidth = 1;

// How a pen combines with the pixels under it.
enum class RasterOp : uint8_t {
  CopyPen,  // the pixel becomes the pen colour (R2_COPYPEN)
  XorPen,   // the pixel is XORed with the pen colour (R2_XORPEN)
};
inline constexpr RasterOp R2_COPYPEN = RasterOp::CopyPen;
inline constexpr RasterOp R2_XORPEN = RasterOp::XorPen;

// A solid pen of width 1 (the only width the program draws with).
struct Pen {
  Rgb colour = kBlack;
  bool operator==(const Pen&) const = default;
};
inline constexpr Pen kBlackPen{kBlack};  // the stock black pen

class Surface {
 public:
  Surface() = default;
  Surface(int width, int height);  // white, with the border ring

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  // 0 outside the surface.
  Rgb pixel(int x, int y) const;
  const std::vector<Rgb>& pixels() const { return pixels_; }  // row by row, top first

  void setPixel(int x, int y, Rgb c);  // ignored outside
  void fillRect(const Rect& r, Rgb c);
  void line(Point from, Point to, Rgb colour, RasterOp op);
  // White inside, border ring in kBorderColour.
  void clear();

  // Counts changes, so a backend knows when to show the surface again.
  uint64_t generation() const { return generation_; }

 private:
  void plot(int x, int y, Rgb colour, RasterOp op);

  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
  uint64_t generation_ = 0;
};

class Control;

// A drawing context on a control's surface, with a selected pen and a raster
// mode; taken with Control::GetWindowDC and released when it goes out of
// scope (the backend then shows the new picture). Move-only.
class WindowDC {
 public:
  explicit WindowDC(Control& control);
  ~WindowDC();
  WindowDC(WindowDC&& other) noexcept;
  WindowDC& operator=(WindowDC&&) = delete;
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;

  // Returns the pen or mode selected before.
  Pen SelectPen(const Pen& pen);
  RasterOp SetROP2(RasterOp op);
  Pen GetPen() const { return pen_; }
  RasterOp GetROP2() const { return rop_; }

  void MoveTo(int x, int y) { pos_ = {x, y}; }
  void MoveTo(Point p) { pos_ = p; }
  // Draws from the current position to (x, y), that end pixel excluded, and
  // makes (x, y) the current position.
  void LineTo(int x, int y);
  void LineTo(Point p) { LineTo(p.x, p.y); }
  // Fills with a solid brush of the colour (copy, whatever the raster mode).
  void FillRect(const Rect& r, Rgb brushColour);

  Surface& surface();

 private:
  Control* control_ = nullptr;
  Pen pen_ = kBlackPen;
  RasterOp rop_ = RasterOp::CopyPen;
  Point pos_{};
};

}  // namespace kestrova
