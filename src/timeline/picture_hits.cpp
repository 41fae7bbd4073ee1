/*
 * Maps points of the laid-out picture to samples and timeline entries, words the tooltip for an
 * entry, and moves the zoomed view. hitTest turns x into a sample with sampleAtX and searches the
 * list belonging to the row under y; describeHit then finds the entry again by its index. Both
 * conversions use the layout's own pixels-per-sample scale, so the layout must have been made from
 * the timeline passed with it. In PictureZoom, a changed scroll goes through clamp before the
 * method returns.
 */
#include "timeline/picture_hits.h"

#include <algorithm>
#include <cmath>

#include "resources/strings.h"

namespace kestrova::timeline {

namespace {

// Pixels per sample; 0 for an empty timeline, which callers rely on to avoid dividing by zero.
double scaleOf(const PictureLayout& layout, const Timeline& t) {
  return t.totalSamples > 0 ? layout.plot.width / static_cast<double>(t.totalSamples) : 0;
}

bool within(const Box& b, double y) { return y >= b.y && y < b.bottom(); }

// "1:02,5" or "1:02:03,5" from samples at the base rate (tenths truncated).
std::string clockOf(uint64_t samples, bool hours) {
  return formatClock(samples / static_cast<uint64_t>(kBaseRate / 10), hours, true);
}

}  // namespace

uint64_t sampleAtX(const PictureLayout& layout, const Timeline& t, double x) {
  const double scale = scaleOf(layout, t);
  if (scale <= 0 || x <= layout.plot.x) return 0;
  const double s = std::floor((x - layout.plot.x) / scale);
  if (s >= static_cast<double>(t.totalSamples)) return t.totalSamples;
  return static_cast<uint64_t>(s);
}

double xOfSample(const PictureLayout& layout, const Timeline& t, uint64_t sample) {
  return layout.plot.x + static_cast<double>(std::min(sample, t.totalSamples)) * scaleOf(layout, t);
}

PictureHit hitTest(const PictureLayout& layout, const Timeline& t, double x, double y) {
  if (t.totalSamples == 0 || x < layout.plot.x || x >= layout.plot.right()) return {};
  const uint64_t s = sampleAtX(layout, t, x);
  if (within(layout.commentsRow, y) || within(layout.envelopeRow, y)) {
    // The windows follow each other: the last that starts at or before s.
    const auto it = std::upper_bound(t.windows.begin(), t.windows.end(), s,
                                     [](uint64_t at, const Window& w) { return at < w.start; });
    // The search needs windows sorted by start. With starts 0, 100 and 200, sample 150 finds the
    // third, so the candidate is the one before it; begin() means no window has started yet.
    if (it == t.windows.begin()) return {};
    const Window& w = *(it - 1);
    if (s < w.end) return {PictureHit::Kind::Window, w.index};
    return {};
  }
  if (within(layout.musicRow, y)) {
    for (const Piece& p : t.pieces) {
      if (p.heard && p.start <= s && s < std::min(p.end, t.totalSamples)) return {PictureHit::Kind::Piece, p.index};
    }
  }
  return {};
}

std::string describeHit(const Timeline& t, const PictureHit& hit) {
  const bool hours = t.totalSamples / static_cast<uint64_t>(kBaseRate) >= 3600;
  uint64_t start = 0, end = 0;
  std::string name;
  if (hit.kind == PictureHit::Kind::Window) {
    const auto it =
        std::find_if(t.windows.begin(), t.windows.end(), [&](const Window& w) { return w.index == hit.index; });
    if (it == t.windows.end()) return {};
    name = it->name;
    start = it->start;
    end = it->end;
  } else if (hit.kind == PictureHit::Kind::Piece) {
    const auto it =
        std::find_if(t.pieces.begin(), t.pieces.end(), [&](const Piece& p) { return p.index == hit.index; });
    if (it == t.pieces.end()) return {};
    name = it->name;
    // An amplification of 100 is left out, as in the picture's own labels.
    if (it->amplification != 100) name += " (" + std::to_string(it->amplification) + " %)";
    start = it->start;
    end = std::min(it->end, t.totalSamples);
  } else {
    return {};
  }
  // The length is truncated separately, so it can differ from the shown times: 0.19 s to 0.30 s
  // reads 0,1 to 0,3 with length 0,1.
  return formatString(IDS_PLAN_TOOLTIP,
                      {name, clockOf(start, hours), clockOf(end, hours), clockOf(end - start, hours)});
}

void PictureZoom::zoomBy(int steps, double anchor, double viewWidth) {
  int z = zoom;
  for (; steps > 0 && z < kMaxZoom; --steps) z *= 2;
  for (; steps < 0 && z > 1; ++steps) z /= 2;
  if (z == zoom) return;
  // At zoom 2, scroll 100 and anchor 50 give 75; at zoom 4 the scroll becomes 75 * 4 - 50 = 250.
  const double at = (scroll + anchor) / zoom;  // the point under the anchor at zoom 1
  zoom = z;
  scroll = at * zoom - anchor;
  clamp(viewWidth);
}

void PictureZoom::scrollBy(double dx, double viewWidth) {
  scroll += dx;
  clamp(viewWidth);
}

// In a view 1000 wide, x may come within 50 pixels of either edge before the view jumps. Either
// jump puts x 100 pixels from the left, clear of the trigger, unless clamp stops it.
void PictureZoom::keepInView(double x, double viewWidth) {
  const double margin = viewWidth / 10;
  if (x < scroll + margin / 2)
    scroll = x - margin;
  else if (x > scroll + viewWidth - margin / 2)
    scroll = x - margin;
  clamp(viewWidth);
}

void PictureZoom::clamp(double viewWidth) { scroll = std::clamp(scroll, 0.0, std::max(0.0, maxScroll(viewWidth))); }

}  // namespace kestrova::timeline
