// The picture of a fixed plan against a stored reference, pixel by pixel
// with a small tolerance for font rendering; the SVG from the same painter.
#include <gtest/gtest.h>

#include <QImage>
#include <QXmlStreamReader>
#include <cstdlib>
#include <fstream>

#include "timeline/qt/timeline_painter.h"
#include "timeline/qt/timeline_render.h"
#include "timeline/timeline.h"

namespace kestrova::timeline {
namespace {

const std::string kReference = std::string(KESTROVA_FIXTURES) + "/timeline/fixed_plan.png";

// A 30-second soundtrack: three comments (one silent, one that fills its
// window), three pieces (amplified, quieter) and music running out at 27 s.
Timeline fixedTimeline() {
  Timeline t;
  const struct {
    const char* name;
    bool silent;
    uint64_t tenths, speechTenths;
  } windows[] = {{"bienvenue", false, 80, 35},
                 {"MUET", true, 30, 0},
                 {"la promenade du matin", false, 120, 120},
                 {"fin", false, 70, 22}};
  uint64_t at = 0;
  for (const auto& w : windows) {
    Window window;
    window.index = t.windows.size();
    window.name = w.name;
    window.silent = w.silent;
    window.tenths = static_cast<int64_t>(w.tenths);
    window.start = at;
    window.speechEnd = at + w.speechTenths * 2205;
    window.end = at + w.tenths * 2205;
    at = window.end;
    t.windows.push_back(window);
  }
  t.totalSamples = at;
  const struct {
    const char* name;
    int32_t amplification;
    uint64_t tenths;
  } pieces[] = {{"ouverture", 80, 100}, {"promenade", 120, 120}, {"final", 100, 50}};
  at = 0;
  for (const auto& p : pieces) {
    Piece piece;
    piece.index = t.pieces.size();
    piece.name = p.name;
    piece.amplification = p.amplification;
    piece.start = at;
    piece.end = at + p.tenths * 2205;
    at = piece.end;
    t.pieces.push_back(piece);
  }
  t.musicRunsOut = true;
  t.musicRunOutSample = at;
  t.rampSamples = 2205 * 8;
  t.musicLevel = 35;
  t.slopeTenths = 8;
  t.envelope = gainEnvelope(t.windows, t.rampSamples, t.musicLevel);
  return t;
}

QImage imageOf(const std::string& png) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(TimelinePicture, MatchesTheReference) {
  const std::string png = renderTimeline(fixedTimeline(), PictureFormat::Png, 480, 160);
  ASSERT_FALSE(png.empty());
  if (std::getenv("KESTROVA_UPDATE_REFERENCE")) {
    std::ofstream(kReference, std::ios::binary) << png;
    GTEST_SKIP() << "reference written: " << kReference;
  }
  const QImage got = imageOf(png);
  const QImage want(QString::fromStdString(kReference));
  ASSERT_FALSE(want.isNull()) << kReference;
  ASSERT_EQ(got.size(), want.size());
  const QImage ref = want.convertToFormat(QImage::Format_RGB32);
  // Font rendering (hinting, antialiasing of another FreeType) may move
  // the edges of letters: at most 2 % of the pixels may differ by more than
  // 64 in a channel, and the mean difference must stay below 3.
  long differing = 0;
  double sum = 0;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y), b = ref.pixel(x, y);
      const int d =
          std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      differing += d > 64;
      sum += d;
    }
  }
  const double pixels = static_cast<double>(got.width()) * got.height();
  EXPECT_LE(differing / pixels, 0.02) << differing << " pixels differ";
  EXPECT_LE(sum / pixels, 3.0);
}

TEST(TimelinePicture, SvgFromTheSamePainter) {
  const std::string svg = renderTimeline(fixedTimeline(), PictureFormat::Svg, 600, 200);
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  int texts = 0;
  bool sawName = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
      ++texts;
      sawName = sawName || xml.readElementText(QXmlStreamReader::IncludeChildElements).contains("bienvenue");
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(sawName);
  EXPECT_GE(texts, 8);
}

TEST(TimelinePicture, SizesOutOfRangeGiveNothing) {
  EXPECT_TRUE(renderTimeline(fixedTimeline(), PictureFormat::Png, 0, 100).empty());
  EXPECT_TRUE(renderTimeline(fixedTimeline(), PictureFormat::Png, 100, 20000).empty());
  // An empty soundtrack still draws: the header and an empty axis.
  EXPECT_FALSE(renderTimeline(Timeline{}, PictureFormat::Png, 200, 80).empty());
}

TEST(TimelinePicture, MessageInsteadOfAPicture) {
  QImage image(300, 40, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  paintTimelineMessage(painter, QRectF(0, 0, 300, 40), "Le commentaire c a une durée totale inférieure");
  painter.end();
  // Painted over: the background, and dark text in the middle row.
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
  int dark = 0;
  for (int x = 0; x < 300; ++x) dark += qGray(image.pixel(x, 20)) < 128;
  EXPECT_GT(dark, 5);
}

}  // namespace
}  // namespace kestrova::timeline
