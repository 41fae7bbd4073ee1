/*
 * Renders a timeline to the bytes of a PNG or SVG file in memory. Either device goes through
 * paintOn, which measures text on that device, lays the picture out and paints it. An empty string
 * means a side outside 1 to kMaxSide, or an image that could not be created or encoded.
 */
#include "timeline/qt/timeline_render.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSvgGenerator>

#include "timeline/qt/timeline_painter.h"

namespace kestrova::timeline {

namespace {

constexpr int kMaxSide = 16384;

template <typename Device>
void paintOn(Device& device, const Timeline& timeline, int width, int height) {
  const FontMeasure measure(pictureFont(), &device);
  const PictureLayout layout = layOutPicture(timeline, width, height, measure);
  QPainter painter(&device);
  paintTimeline(painter, layout);
}

}  // namespace

std::string renderTimeline(const Timeline& timeline, PictureFormat format, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::string();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == PictureFormat::Png) {
    // The pixels start uninitialised; paintTimeline's background fill covers them all.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return std::string();
    paintOn(image, timeline, width, height);
    if (!image.save(&buffer, "PNG")) return std::string();
  } else {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setResolution(96);
    svg.setTitle(QStringLiteral("Kestrova"));
    // The SVG document is completed when the painter inside paintOn is destroyed, so bytes is
    // whole once this returns.
    paintOn(svg, timeline, width, height);
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace kestrova::timeline
