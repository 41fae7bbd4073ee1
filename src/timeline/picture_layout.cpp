#include "timeline/picture_layout.h"

#include <algorithm>
#include <cmath>

#include "resources/strings.h"

namespace kestrova::timeline {

namespace {

constexpr double kMargin = 8;  // left and right of the plot
constexpr double kHeaderHeight = 18;
constexpr double kAxisHeight = 20;
constexpr double kRowGap = 6;
constexpr double kLabelGap = 6;           // between two labels of a row
constexpr double kLabelPad = 3;           // inside a window, before its name
constexpr double kEdge = 2;               // kept free at the picture's right edge
constexpr std::size_t kMinShortened = 3;  // characters kept before "…"
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The byte offsets where UTF-8 characters of `text` end.
std::vector<std::size_t> characterEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  return ends;
}

// The longest "prefix…" of `text` no wider than `room` with at least
// kMinShortened characters, or empty.
std::string shortened(const std::string& text, double room, const TextMeasure& measure) {
  const std::vector<std::size_t> ends = characterEnds(text);
  if (ends.size() <= kMinShortened) return std::string();
  const auto candidate = [&](std::size_t chars) { return text.substr(0, ends[chars - 1]) + kEllipsis; };
  // Widths grow with the prefix: search for the longest that fits.
  std::size_t lo = kMinShortened, hi = ends.size() - 1;
  if (measure.width(candidate(lo)) > room) return std::string();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (measure.width(candidate(mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

// The step between two ticks, in tenths of a second: the smallest of the
// usual steps at which two labels of `labelWidth` keep apart.
uint64_t tickStepTenths(double pixelsPerTenth, double labelWidth) {
  static constexpr uint64_t kSteps[] = {1,    2,    5,    10,   20,    50,    100,   150,    300,    600,
                                        1200, 3000, 6000, 9000, 18000, 36000, 72000, 180000, 360000, 864000};
  for (uint64_t step : kSteps) {
    if (static_cast<double>(step) * pixelsPerTenth >= labelWidth + 2 * kLabelGap) return step;
  }
  return kSteps[std::size(kSteps) - 1];
}

// The smallest and largest y of the polyline in each pixel column from x0
// (`width` columns, rounded up); `bottom` where the polyline does not reach.
void columnRanges(const std::vector<PointPx>& line, double x0, double width, double bottom, std::vector<double>& tops,
                  std::vector<double>& bottoms) {
  const std::size_t columns = static_cast<std::size_t>(std::ceil(width));
  tops.assign(columns, bottom);
  bottoms.assign(columns, -1);
  const auto mark = [&](double x, double y) {
    const double c = std::floor(x - x0);
    if (c < 0 || c >= static_cast<double>(columns)) return;
    const std::size_t k = static_cast<std::size_t>(c);
    tops[k] = std::min(tops[k], y);
    bottoms[k] = std::max(bottoms[k], y);
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    mark(line[i].x, line[i].y);
    if (i + 1 == line.size()) break;
    const PointPx& a = line[i];
    const PointPx& b = line[i + 1];
    // Where the segment crosses a column edge, on both sides of it.
    for (double edge = std::floor(a.x - x0) + 1 + x0; edge < b.x; edge += 1) {
      const double y = a.y + (b.y - a.y) * (edge - a.x) / (b.x - a.x);
      mark(edge, y);
      mark(edge - 0.5, y);
    }
  }
  for (std::size_t k = 0; k < columns; ++k)
    if (bottoms[k] < 0) bottoms[k] = bottom;
}

Box band(const Box& row, double top, double height) { return {row.x, row.y + top, row.width, height}; }

}  // namespace

std::string formatClock(uint64_t tenthsOfSecond, bool hours, bool tenths) {
  const uint64_t seconds = tenthsOfSecond / 10;
  char buf[48];
  if (hours) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  std::string text = buf;
  if (tenths) {
    text += ',';
    text += std::to_string(tenthsOfSecond % 10);
  }
  return text;
}

std::vector<PlacedLabel> placeLabels(const std::vector<Span>& spans, double limit, const TextMeasure& measure) {
  std::vector<PlacedLabel> placed;
  double free = -1e300;  // the first x a next label may take
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& span = spans[i];
    if (span.text.empty()) continue;
    const double x = span.x0 + kLabelPad;
    if (x < free) continue;
    const double room = std::min(span.x1, limit) - x - kLabelPad;
    std::string text = span.text;
    double width = measure.width(text);
    if (width > room) {
      std::string shorter = shortened(text, room, measure);
      if (!shorter.empty()) {
        text = std::move(shorter);
        width = measure.width(text);
      } else if (x + width > limit) {
        continue;  // a narrow span at the end: no room right of it either
      }
    }
    placed.push_back({i, std::move(text), x, width});
    free = x + width + kLabelGap;
  }
  return placed;
}

PictureLayout layOutPicture(const Timeline& t, double width, double height, const TextMeasure& measure) {
  PictureLayout p;
  p.width = width;
  p.height = height;
  p.plot = {kMargin, 0, std::max(1.0, width - 2 * kMargin), height};
  const double total = static_cast<double>(t.totalSamples);
  const double scale = total > 0 ? p.plot.width / total : 0;  // pixels per sample
  const auto xOf = [&](uint64_t sample) {
    return p.plot.x + static_cast<double>(std::min(sample, t.totalSamples)) * scale;
  };

  // Rows: what is left beside the header and the axis, shared 3 : 4 : 2.
  p.header = {kMargin, 0, p.plot.width, kHeaderHeight};
  const double rows = std::max(30.0, height - kHeaderHeight - kAxisHeight - 3 * kRowGap);
  double y = kHeaderHeight + kRowGap;
  p.commentsRow = {p.plot.x, y, p.plot.width, rows * 3 / 9};
  y += p.commentsRow.height + kRowGap;
  p.envelopeRow = {p.plot.x, y, p.plot.width, rows * 4 / 9};
  y += p.envelopeRow.height + kRowGap;
  p.musicRow = {p.plot.x, y, p.plot.width, rows * 2 / 9};
  y += p.musicRow.height;
  p.axis = {p.plot.x, y, p.plot.width, kAxisHeight};
  const auto split = [](const Box& row, Box& labels, Box& bars) {
    const double h = std::min(16.0, row.height / 2);
    labels = band(row, 0, h);
    bars = band(row, h, row.height - h);
  };
  split(p.commentsRow, p.commentLabels, p.commentBars);
  split(p.musicRow, p.pieceLabels, p.pieceBars);

  const uint64_t totalTenths = t.totalSamples / static_cast<uint64_t>(kBaseRate / 10);
  const bool hours = totalTenths >= 36000;
  p.totalText = formatString(IDS_TIMELINE_TOTAL, formatClock(totalTenths, hours, true));

  // Comment windows and their names.
  std::vector<Span> spans;
  spans.reserve(t.windows.size());
  p.windows.reserve(t.windows.size());
  for (const Window& w : t.windows) {
    p.windows.push_back({xOf(w.start), xOf(w.speechEnd), xOf(w.end), w.silent});
    spans.push_back({xOf(w.start), xOf(w.end), w.name});
  }
  const double limit = p.plot.right();
  p.windowLabels = placeLabels(spans, limit, measure);

  // Music pieces that are heard, cut at the soundtrack's end.
  spans.clear();
  for (const Piece& piece : t.pieces) {
    if (!piece.heard || piece.end <= piece.start) continue;
    const bool alternate = p.pieces.size() % 2 == 1;
    p.pieces.push_back({xOf(piece.start), xOf(piece.end), alternate});
    std::string text = piece.name;
    if (piece.amplification != 100) text += " (" + std::to_string(piece.amplification) + " %)";
    spans.push_back({xOf(piece.start), xOf(piece.end), std::move(text)});
  }
  std::vector<PlacedLabel> pieceLabels = placeLabels(spans, limit, measure);
  // Labels name spans of heard pieces: map them back to the pieces' indexes.
  std::vector<std::size_t> heardIndex;
  for (const Piece& piece : t.pieces)
    if (piece.heard && piece.end > piece.start) heardIndex.push_back(piece.index);
  for (PlacedLabel& label : pieceLabels) label.item = heardIndex[label.item];
  p.pieceLabelsPlaced = std::move(pieceLabels);

  // The envelope: 100 % at the row's top, 0 at its bottom.
  const auto yOf = [&](double gain) {
    return p.envelopeRow.bottom() - std::clamp(gain, 0.0, 100.0) / 100.0 * p.envelopeRow.height;
  };
  p.envelope.reserve(t.envelope.size());
  for (const EnvelopePoint& e : t.envelope) p.envelope.push_back({xOf(e.sample), yOf(e.gain)});
  p.musicLevelY = yOf(t.musicLevel);
  columnRanges(p.envelope, p.plot.x, p.plot.width, p.envelopeRow.bottom(), p.envelopeTops, p.envelopeBottoms);
  p.envelopeLine = static_cast<double>(p.envelope.size()) * 3 <= p.plot.width;

  // The axis: a labelled tick every step, from 0.
  if (totalTenths > 0) {
    const double pixelsPerTenth = p.plot.width / static_cast<double>(totalTenths);
    const uint64_t step = tickStepTenths(pixelsPerTenth, measure.width(formatClock(totalTenths, hours, false) + ",0"));
    const bool tenths = step < 10;
    double free = 0;
    for (uint64_t at = 0; at <= totalTenths; at += step) {
      const double x = p.plot.x + static_cast<double>(at) * pixelsPerTenth;
      std::string text = formatClock(at, hours, tenths);
      // A label is centred on its tick, kept inside the picture and apart
      // from the one before.
      const double textWidth = measure.width(text);
      const double textX = std::clamp(x - textWidth / 2, 1.0, std::max(1.0, width - textWidth - kEdge));
      if (textX < free)
        text.clear();
      else
        free = textX + textWidth + kLabelGap;
      p.ticks.push_back({x, std::move(text), textX});
    }
  }

  if (t.musicRunsOut) {
    p.musicRunsOut = true;
    p.runOutX = xOf(t.musicRunOutSample);
    p.runOutText = loadString(IDS_TIMELINE_MUSIC_RUNS_OUT);
    const double textWidth = measure.width(p.runOutText);
    // Right of the line when it fits there, else left of it.
    p.runOutTextX =
        p.runOutX + 4 + textWidth + kEdge <= width ? p.runOutX + 4 : std::max(1.0, p.runOutX - 4 - textWidth);
  }
  return p;
}

}  // namespace kestrova::timeline
