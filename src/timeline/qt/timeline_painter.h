// Painting the timeline picture with QPainter, exactly as laid out by
// layOutPicture: the same painter draws the PNG and SVG files and the
// window's waveform area.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <string>

#include "timeline/picture_layout.h"

namespace kestrova::timeline {

// The picture's font: DejaVu Sans at 11 pixels (fonts-dejavu-core), so the
// picture is the same on every machine that has it.
QFont pictureFont();

// Text widths in a font as a given paint device renders it.
class FontMeasure : public TextMeasure {
 public:
  FontMeasure(const QFont& font, QPaintDevice* device) : metrics_(font, device) {}
  double width(std::string_view text) const override;

 private:
  QFontMetricsF metrics_;
};

// Paints `layout` with its top-left corner at the painter's origin, the
// background included. The painter's font is set to pictureFont().
void paintTimeline(QPainter& painter, const PictureLayout& layout);

// In place of a picture: one line of text (a refused plan's message) in
// `area`, on the picture's background.
void paintTimelineMessage(QPainter& painter, const QRectF& area, const std::string& text);

}  // namespace kestrova::timeline
