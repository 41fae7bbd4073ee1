/*
 * Draws a finished PictureLayout with a QPainter, or a single centred message in place of the
 * picture. paintTimeline works from back to front: background, header, comment windows, envelope,
 * music pieces, the run-out mark over the rows, then the axis. Positions come from the layout,
 * whose label spacing depends on text widths, so the text must be measured in the font that
 * pictureFont gives here. Both paint functions save the painter first and restore it last, so the
 * caller's pen, brush and font survive.
 */
#include "timeline/qt/timeline_painter.h"

#include <QPainterPath>
#include <QPolygonF>

namespace kestrova::timeline {

namespace {

const QColor kBackground(255, 255, 255);
const QColor kText(32, 32, 32);
const QColor kSpeech(58, 110, 165);
const QColor kSilence(169, 196, 226);
const QColor kSilentWindow(200, 200, 200);
const QColor kPiece(106, 168, 106);
const QColor kPieceAlternate(156, 204, 156);
const QColor kEnvelopeLine(192, 112, 26);
const QColor kEnvelopeFill(249, 230, 203);  // opaque: columns never blend twice
const QColor kEnvelopeSweep(232, 170, 96);
const QColor kGuide(150, 150, 150);
const QColor kRunOut(192, 57, 43);

// Bars narrower than this show no boundary line: it would hide them.
constexpr double kMinBoundaryGap = 8;

QRectF rectOf(const Box& box) { return {box.x, box.y, box.width, box.height}; }

QString textOf(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void drawLabels(QPainter& painter, const Box& band, const std::vector<PlacedLabel>& labels) {
  painter.setPen(kText);
  for (const PlacedLabel& label : labels) {
    // The 2 extra pixels and TextDontClip keep rounding from cutting the last letter; they stay
    // within the gap of 6 the layout leaves between labels.
    painter.drawText(QRectF(label.x, band.y, label.width + 2, band.height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, textOf(label.text));
  }
}

// A boundary line between two bars, where they are wide enough to show it.
void drawBoundary(QPainter& painter, double x, const Box& bars) {
  painter.setPen(QPen(kBackground, 1));
  painter.drawLine(QPointF(x, bars.y), QPointF(x, bars.bottom()));
}

}  // namespace

QFont pictureFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  // The size is in pixels because the layout's rows and gaps are too; a point size would change
  // with the device's resolution.
  font.setPixelSize(11);
  // Chooses a sans serif substitute where the named font is not installed.
  font.setStyleHint(QFont::SansSerif);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

double FontMeasure::width(std::string_view text) const {
  return metrics_.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void paintTimeline(QPainter& painter, const PictureLayout& p) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(pictureFont());
  painter.fillRect(QRectF(0, 0, p.width, p.height), kBackground);

  painter.setPen(kText);
  painter.drawText(rectOf(p.header), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, textOf(p.totalText));

  // Comment windows: the spoken part, the silence after it.
  painter.setPen(Qt::NoPen);
  const Box& cb = p.commentBars;
  for (const WindowShape& w : p.windows) {
    if (w.silent) {
      painter.fillRect(QRectF(w.x0, cb.y, w.x1 - w.x0, cb.height), kSilentWindow);
      continue;
    }
    // Speech and silence meet at xSpeech. When no silence follows, xSpeech equals x1 and the
    // second rectangle has no width.
    painter.fillRect(QRectF(w.x0, cb.y, w.xSpeech - w.x0, cb.height), kSpeech);
    painter.fillRect(QRectF(w.xSpeech, cb.y, w.x1 - w.xSpeech, cb.height), kSilence);
  }
  for (const WindowShape& w : p.windows)
    if (w.x1 - w.x0 >= kMinBoundaryGap) drawBoundary(painter, w.x0, cb);
  drawLabels(painter, p.commentLabels, p.windowLabels);

  // The envelope over its guides: 0 and 100 % and the music level.
  const Box& er = p.envelopeRow;
  // The guides come before the envelope, whose opaque fill then covers the parts of them lying
  // beneath it.
  painter.setPen(QPen(kGuide, 1, Qt::DotLine));
  painter.drawLine(QPointF(er.x, er.y), QPointF(er.right(), er.y));
  painter.drawLine(QPointF(er.x, p.musicLevelY), QPointF(er.right(), p.musicLevelY));
  painter.setPen(QPen(kGuide, 1));
  painter.drawLine(QPointF(er.x, er.bottom()), QPointF(er.right(), er.bottom()));
  if (!p.envelope.empty()) {
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(p.envelope.size()));
    for (const PointPx& point : p.envelope) line << QPointF(point.x, point.y);
    // Take a row bottom of 200, a column top of 120 and a column bottom of 180. With the line, the
    // fill runs from 120 to 200 and there is no sweep; without it, the fill runs from 180 to 200
    // and the sweep from 120 to 180. A column the envelope does not reach has both values at the
    // row's bottom, so neither rectangle is painted.
    for (std::size_t c = 0; c < p.envelopeTops.size(); ++c) {
      const double x = p.plot.x + static_cast<double>(c);
      const double top = p.envelopeTops[c];
      // With the line, the column is filled up to it; without, the part
      // the gain sweeps through is shaded apart.
      const double low = p.envelopeLine ? top : p.envelopeBottoms[c];
      if (low < er.bottom()) painter.fillRect(QRectF(x, low, 1, er.bottom() - low), kEnvelopeFill);
      if (top < low) painter.fillRect(QRectF(x, top, 1, low - top), kEnvelopeSweep);
    }
    // A one-pixel cosmetic pen: a wider pen is stroked as outlines, some
    // 30 times slower at the corners of an hour (70 ms instead of 2).
    QPen pen(kEnvelopeLine, 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    // The layout allows the line only when corners average at least 3 pixels apart: 300 corners
    // need a plot 900 pixels wide.
    if (p.envelopeLine) painter.drawPolyline(line);
  }

  // Music pieces.
  painter.setPen(Qt::NoPen);
  const Box& mb = p.pieceBars;
  // Neighbouring pieces differ in shade, so their join shows even where the bars are too narrow
  // for a boundary line.
  for (const PieceShape& piece : p.pieces)
    painter.fillRect(QRectF(piece.x0, mb.y, piece.x1 - piece.x0, mb.height),
                     piece.alternate ? kPieceAlternate : kPiece);
  for (const PieceShape& piece : p.pieces)
    if (piece.x1 - piece.x0 >= kMinBoundaryGap) drawBoundary(painter, piece.x0, mb);
  drawLabels(painter, p.pieceLabels, p.pieceLabelsPlaced);

  // Where the music runs out: a line, the silence after it hatched.
  if (p.musicRunsOut) {
    const double right = p.plot.right();
    painter.setPen(Qt::NoPen);
    // The pattern brush paints only its strokes, leaving the envelope and pieces visible between
    // them; with no pen set, the rectangle gets no outline.
    painter.setBrush(QBrush(kRunOut, Qt::BDiagPattern));
    painter.drawRect(QRectF(p.runOutX, er.y, right - p.runOutX, mb.bottom() - er.y));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRunOut, 1.5));
    painter.drawLine(QPointF(p.runOutX, er.y), QPointF(p.runOutX, mb.bottom()));
    const QRectF textBox(p.runOutTextX, er.y + 1, p.width - p.runOutTextX, 15);
    // The layout stores where this text starts but not its width, so it is measured again, for the
    // device being painted on.
    const QFontMetricsF metrics(painter.font(), painter.device());
    // A mostly opaque white plate, one pixel wider than the text on each side, keeps the hatching
    // from running through the letters. It must come after the hatching and before the text, which
    // takes its colour from the pen set for the line.
    painter.fillRect(
        QRectF(textBox.x() - 1, textBox.y(), metrics.horizontalAdvance(textOf(p.runOutText)) + 2, textBox.height()),
        QColor(255, 255, 255, 200));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     textOf(p.runOutText));
  }

  // The time axis.
  const Box& ax = p.axis;
  painter.setPen(QPen(kText, 1));
  // The half pixel centres the line on one pixel row: with the axis at y 180 it fills row 180
  // instead of blurring over 179 and 180.
  painter.drawLine(QPointF(ax.x, ax.y + 0.5), QPointF(ax.right(), ax.y + 0.5));
  for (const Tick& tick : p.ticks) {
    painter.drawLine(QPointF(tick.x, ax.y), QPointF(tick.x, ax.y + 4));
    // A tick whose label would have touched the one before has empty text, but its mark is still
    // drawn.
    if (!tick.text.empty())
      painter.drawText(QRectF(tick.textX, ax.y + 4, p.width - tick.textX, ax.height - 4),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, textOf(tick.text));
  }
  painter.restore();
}

void paintTimelineMessage(QPainter& painter, const QRectF& area, const std::string& text) {
  painter.save();
  painter.fillRect(area, kBackground);
  painter.setFont(pictureFont());
  painter.setPen(kText);
  // Taken after setFont, since painter.font() would otherwise still be the caller's and the text
  // would be shortened to the wrong width.
  const QFontMetricsF metrics(painter.font(), painter.device());
  // Text wider than the area less 8 pixels ends in an ellipsis, so at least 4 pixels stay free on
  // each side.
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                   metrics.elidedText(textOf(text), Qt::ElideRight, area.width() - 8));
  painter.restore();
}

}  // namespace kestrova::timeline
