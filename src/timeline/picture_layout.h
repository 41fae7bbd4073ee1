// The timeline picture laid out in pixels, without a toolkit: where each
// comment window, music piece, envelope corner, tick and label goes for a
// picture of a given size. A painter (timeline/qt) draws exactly this and
// decides nothing; the text widths come from the painter's font through
// TextMeasure.
//
// From top to bottom: a header line with the total length, the comment
// windows (the spoken part dark, the silence after it light, silent
// comments grey) with their names, the music gain envelope (0 to 100 %,
// the music level marked), the music pieces with their names and
// amplification, the time axis. Where the probed music runs out, a line
// and the text of string IDS_TIMELINE_MUSIC_RUNS_OUT mark it.
//
// Labels never overlap: a name that fits its window is shown whole; one
// that does not is shortened with "…" while at least a few characters fit;
// the names of narrower windows are shown only where they find room after
// the label before (so at a 2-hour scale one name in so many is shown).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/timeline.h"

namespace kestrova::timeline {

// The width in pixels of a UTF-8 text in the picture's font.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual double width(std::string_view text) const = 0;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
};

// A text placed with its box's left edge at x; the box spans the row's
// label band vertically.
struct PlacedLabel {
  std::size_t item = 0;  // the window or piece it names
  std::string text;
  double x = 0;
  double width = 0;
};

struct WindowShape {
  double x0 = 0, xSpeech = 0, x1 = 0;  // start, speech end, end
  bool silent = false;
};

struct PieceShape {
  double x0 = 0, x1 = 0;
  bool alternate = false;  // every other piece is shaded apart
};

struct Tick {
  double x = 0;
  std::string text;  // empty: a tick without a label
  double textX = 0;  // the label's left edge: centred on the tick, kept inside
};

struct PointPx {
  double x = 0, y = 0;
};

struct PictureLayout {
  double width = 0, height = 0;
  Box plot;  // the horizontal extent of time: x = plot.x + seconds * scale

  Box header;
  std::string totalText;  // "Durée totale : 1:02:03,5"

  Box commentsRow;
  Box commentLabels;  // the top band of commentsRow: the names
  Box commentBars;    // the rest of it: the windows
  std::vector<WindowShape> windows;
  std::vector<PlacedLabel> windowLabels;

  Box envelopeRow;
  std::vector<PointPx> envelope;  // the corners, in order
  // The envelope one pixel column at a time from plot.x: in column c,
  // [plot.x + c, plot.x + c + 1), the envelope goes from envelopeTops[c]
  // (the smallest y: its highest gain) to envelopeBottoms[c];
  // below that the column is under the envelope. (Filled as columns, not
  // as a polygon of every corner, which costs a rasterizer tens of
  // milliseconds at an hour.)
  std::vector<double> envelopeTops, envelopeBottoms;
  // Whether the corners are far enough apart for the line through them to
  // be seen; when not, the columns' sweep shows the envelope.
  bool envelopeLine = true;
  double musicLevelY = 0;  // the line of the music level under speech

  Box musicRow;
  Box pieceLabels;  // as in the comments row
  Box pieceBars;
  std::vector<PieceShape> pieces;  // heard pieces only, cut at the end
  std::vector<PlacedLabel> pieceLabelsPlaced;

  Box axis;
  std::vector<Tick> ticks;

  bool musicRunsOut = false;
  double runOutX = 0;
  std::string runOutText;  // drawn at the top of the envelope row
  double runOutTextX = 0;
};

// The layout of `timeline` in a picture of width x height pixels.
PictureLayout layOutPicture(const Timeline& timeline, double width, double height, const TextMeasure& measure);

// The labels of spans [x0, x1) in order (see above): texts that fit,
// shortened ones, and those of narrow spans where there is room; never
// two overlapping, never beyond `limit`.
struct Span {
  double x0 = 0, x1 = 0;
  std::string text;
};
std::vector<PlacedLabel> placeLabels(const std::vector<Span>& spans, double limit, const TextMeasure& measure);

// A time in the picture's form: "m:ss" below an hour, "h:mm:ss" from an
// hour, with ",d" tenths when `tenths` (French decimal comma).
std::string formatClock(uint64_t tenthsOfSecond, bool hours, bool tenths);

}  // namespace kestrova::timeline
