// Which comment window or music piece lies under a point of the picture, the
// sample of a column and back, the tooltip, and the zoom and scroll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/strings.h"
#include "timeline/picture_hits.h"

namespace kestrova::timeline {
namespace {

class CharMeasure : public TextMeasure {
 public:
  double width(std::string_view text) const override { return 6.0 * static_cast<double>(text.size()); }
};

// Three windows over 300 000 samples, two heard pieces and one not; laid
// out 316 pixels wide, the plot is 300 wide from x = 8: a pixel is 1 000
// samples.
Timeline sample() {
  Timeline t;
  t.windows = {{0, "a", false, 45, 0, 60000, 100000},
               {1, "MUET", true, 23, 100000, 100000, 150000},
               {2, "b", false, 68, 150000, 200000, 300000}};
  t.pieces = {
      {0, "m1", 80, 0, 200000, true}, {1, "m2", 100, 200000, 400000, true}, {2, "m3", 100, 400000, 500000, false}};
  t.totalSamples = 300000;
  return t;
}

TEST(PictureHitsTest, WhatLiesUnderAPoint) {
  const Timeline t = sample();
  const CharMeasure measure;
  const PictureLayout p = layOutPicture(t, 316, 240, measure);
  const double comments = p.commentsRow.y + p.commentsRow.height / 2;
  const double envelope = p.envelopeRow.y + 1;
  const double music = p.musicRow.y + p.musicRow.height / 2;
  using K = PictureHit::Kind;
  struct Case {
    double x, y;
    PictureHit want;
  };
  const std::vector<Case> cases = {
      {8, comments, {K::Window, 0}},      // the first column
      {107.9, comments, {K::Window, 0}},  // the last column of the first window
      {108, comments, {K::Window, 1}},    // the silent window's first
      {158, envelope, {K::Window, 2}},    // the envelope row names its window
      {307.9, comments, {K::Window, 2}},  // the soundtrack's last column
      {308, comments, {}},                // right of the plot
      {7.9, comments, {}},                // left of it
      {8, music, {K::Piece, 0}},
      {207.9, music, {K::Piece, 0}},
      {208, music, {K::Piece, 1}},  // the join of two pieces
      {300, music, {K::Piece, 1}},  // cut at the end, still heard
      {150, p.header.y + 2, {}},    // the header
      {150, p.axis.y + 2, {}},      // the axis
  };
  for (const Case& c : cases) {
    const PictureHit got = hitTest(p, t, c.x, c.y);
    EXPECT_EQ(got, c.want) << "x " << c.x << " y " << c.y;
  }
  // Columns and samples.
  EXPECT_EQ(sampleAtX(p, t, 0), 0u);
  EXPECT_EQ(sampleAtX(p, t, 58), 50000u);
  EXPECT_EQ(sampleAtX(p, t, 1000), 300000u);
  EXPECT_DOUBLE_EQ(xOfSample(p, t, 50000), 58);
  EXPECT_DOUBLE_EQ(xOfSample(p, t, 900000), 308) << "clamped to the end";

  // An empty plan hits nothing.
  Timeline none;
  const PictureLayout empty = layOutPicture(none, 316, 240, measure);
  EXPECT_EQ(hitTest(empty, none, 100, comments), PictureHit{});
  EXPECT_EQ(sampleAtX(empty, none, 100), 0u);
}

TEST(PictureHitsTest, TooltipNamesStartEndAndLength) {
  const Timeline t = sample();
  EXPECT_EQ(describeHit(t, {PictureHit::Kind::Window, 2}),
            formatString(IDS_PLAN_TOOLTIP, {"b", "0:06,8", "0:13,6", "0:06,8"}));
  EXPECT_EQ(describeHit(t, {PictureHit::Kind::Piece, 0}),
            formatString(IDS_PLAN_TOOLTIP, {"m1 (80 %)", "0:00,0", "0:09,0", "0:09,0"}));
  EXPECT_EQ(describeHit(t, {PictureHit::Kind::Piece, 1}),
            formatString(IDS_PLAN_TOOLTIP, {"m2", "0:09,0", "0:13,6", "0:04,5"}))
      << "the piece cut at the soundtrack's end";
  EXPECT_EQ(describeHit(t, {}), "");
  EXPECT_EQ(describeHit(t, {PictureHit::Kind::Window, 9}), "") << "no such window";
}

TEST(PictureHitsTest, ZoomKeepsThePointUnderTheMouseAndScrollStaysInside) {
  PictureZoom z;
  z.zoomBy(-1, 100, 400);
  EXPECT_EQ(z.zoom, 1) << "never below the whole soundtrack";
  z.zoomBy(2, 100, 400);  // x 4, around view x 100
  EXPECT_EQ(z.zoom, 4);
  EXPECT_DOUBLE_EQ(z.scroll, 300);  // picture x 100 at zoom 1 is 400 at zoom 4
  z.zoomBy(20, 0, 400);
  EXPECT_EQ(z.zoom, PictureZoom::kMaxZoom);
  z.scrollBy(1e9, 400);
  EXPECT_DOUBLE_EQ(z.scroll, 400.0 * PictureZoom::kMaxZoom - 400);
  z.scrollBy(-1e9, 400);
  EXPECT_DOUBLE_EQ(z.scroll, 0);
  // The line running out of the view brings the view along.
  z.keepInView(200, 400);
  EXPECT_DOUBLE_EQ(z.scroll, 0) << "in view already";
  z.keepInView(1000, 400);
  EXPECT_DOUBLE_EQ(z.scroll, 960);
  z.zoomBy(-10, 0, 400);
  EXPECT_EQ(z.zoom, 1);
  EXPECT_DOUBLE_EQ(z.scroll, 0);
}

}  // namespace
}  // namespace kestrova::timeline
