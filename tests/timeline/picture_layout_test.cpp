// The picture's layout at the two scales that matter (minutes and hours):
// every label fits, none overlaps another, names thin out instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/strings.h"
#include "timeline/picture_layout.h"
#include "timeline/timeline.h"

namespace kestrova::timeline {
namespace {

// Six pixels per character, whatever its bytes.
class FixedMeasure : public TextMeasure {
 public:
  double width(std::string_view text) const override {
    double chars = 0;
    // A UTF-8 continuation byte has 10 in its top two bits and adds nothing, so the three bytes of
    // "…" count as one character and measure 6 px.
    for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 6 * chars;
  }
};

// `count` windows of `tenths` each, speaking the first half, with names
// "commentaire_NNN"; one music piece per ten windows.
Timeline evenTimeline(std::size_t count, int64_t tenths) {
  Timeline t;
  // 2 205 samples are a tenth of a second at 22 050 Hz: a window of 100 tenths is 220 500 samples
  // long.
  const uint64_t length = static_cast<uint64_t>(tenths) * 2205;
  for (std::size_t j = 0; j < count; ++j) {
    Window w;
    w.index = j;
    char name[48];
    std::snprintf(name, sizeof name, "commentaire_%03zu", j);
    w.name = name;
    w.tenths = tenths;
    w.start = j * length;
    w.speechEnd = w.start + length / 2;
    w.end = w.start + length;
    t.windows.push_back(w);
  }
  t.totalSamples = count * length;
  // Rounds up: 12 windows give two pieces, and the second spans windows 10 to 19, so it ends past
  // totalSamples and the layout has to cope with a piece longer than the soundtrack.
  for (std::size_t k = 0; k * 10 < count; ++k) {
    Piece p;
    p.index = k;
    p.name = "musique " + std::to_string(k);
    p.amplification = k % 2 ? 80 : 100;
    p.start = k * 10 * length;
    p.end = p.start + 10 * length;
    t.pieces.push_back(p);
  }
  t.rampSamples = 2205 * 5;
  t.musicLevel = 40;
  // Comes last because it reads the windows, the ramp and the level set above.
  t.envelope = gainEnvelope(t.windows, t.rampSamples, t.musicLevel);
  return t;
}

// Expects the labels from left to right, so comparing neighbours is enough to keep all of them
// apart. The comparison is strict: two labels that merely touch fail.
void expectApart(const std::vector<PlacedLabel>& labels, double width) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_GE(labels[i].x, 0);
    EXPECT_LE(labels[i].x + labels[i].width, width) << labels[i].text;
    if (i > 0) {
      EXPECT_LT(labels[i - 1].x + labels[i - 1].width, labels[i].x) << labels[i].text;
    }
  }
}

// A label names its item: the whole name or a start of it and "…".
void expectNames(const std::vector<PlacedLabel>& labels, const std::vector<std::string>& names) {
  for (const PlacedLabel& label : labels) {
    // An item beyond the list makes at() throw, which fails the test.
    const std::string& name = names.at(label.item);
    if (label.text == name) continue;
    const std::string ellipsis = "\xE2\x80\xA6";
    // At least one byte of the name must stay before the ellipsis; a lone "…" would name nothing.
    // This also keeps the subtractions below from wrapping.
    ASSERT_GT(label.text.size(), ellipsis.size());
    EXPECT_EQ(label.text.substr(label.text.size() - ellipsis.size()), ellipsis);
    // rfind from position 0 can only match at the very start, so this asks whether the name begins
    // with the shortened text.
    EXPECT_EQ(name.rfind(label.text.substr(0, label.text.size() - ellipsis.size()), 0), 0u);
  }
}

TEST(PictureLayout, TwoMinutesAndTwoHoursAreReadable) {
  const FixedMeasure measure;
  const struct {
    const char* what;
    std::size_t count;
    int64_t tenths;
    std::size_t minLabels, maxLabels;
    const char* lastTickShape;  // the form of the axis labels
  } cases[] = {
      {"2 minutes", 12, 100, 12, 12, "1:50"},   // 98 px a window: every name whole
      {"2 hours", 300, 240, 8, 20, "1:55:00"},  // 4 px a window: one name in so many
      {"10 hours", 3000, 120, 8, 20, "10:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Timeline t = evenTimeline(c.count, c.tenths);
    const PictureLayout p = layOutPicture(t, 1200, 240, measure);
    ASSERT_EQ(p.windows.size(), c.count);
    // The last window ends at totalSamples, which must fall on the plot's right edge, up to
    // rounding.
    EXPECT_NEAR(p.windows.back().x1, p.plot.right(), 1e-6);
    EXPECT_GE(p.windowLabels.size(), c.minLabels);
    EXPECT_LE(p.windowLabels.size(), c.maxLabels);
    expectApart(p.windowLabels, p.width);
    expectApart(p.pieceLabelsPlaced, p.width);
    std::vector<std::string> names;
    for (const Window& w : t.windows) names.push_back(w.name);
    expectNames(p.windowLabels, names);

    // Axis labels apart from each other and inside the picture.
    std::vector<PlacedLabel> ticks;
    // Ticks without text are skipped. The item is a dummy 0, since expectApart looks only at
    // position and width.
    for (const Tick& tick : p.ticks)
      if (!tick.text.empty()) ticks.push_back({0, tick.text, tick.textX, measure.width(tick.text)});
    // Also guards the back() below against an empty list.
    ASSERT_GE(ticks.size(), 4u);
    expectApart(ticks, p.width);
    // Only the number of characters is compared: "1:50" asks for four, so hours must not appear on
    // the short axis.
    EXPECT_EQ(ticks.back().text.size(), std::string(c.lastTickShape).size()) << ticks.back().text;
    EXPECT_EQ(p.envelope.size(), t.envelope.size());
  }
}

TEST(PictureLayout, LabelsFitShortenOrGiveWay) {
  const FixedMeasure measure;
  // Names are placed 3 px into their span and keep 3 px before its end.
  const struct {
    const char* what;
    std::vector<Span> spans;
    double limit;
    // Texts expected from left to right; a label that gives way is simply absent. In "shortened",
    // 40 - 6 leaves 34 px, room for five characters, the ellipsis included. In the case after it,
    // 14 px are too few, so the whole name runs from 3 to 63 and "k", due at 23, is dropped. At
    // 190 the name would end at 229, past the limit of 200.
    std::vector<std::string> want;
  } cases[] = {
      {"fits", {{0, 40, "abcde"}}, 100, {"abcde"}},                       // 30 <= 34
      {"shortened", {{0, 40, "abcdefghij"}}, 100, {"abcd\xE2\x80\xA6"}},  // 5 chars, 30 px
      {"too narrow to shorten: shown where there is room",
       {{0, 20, "abcdefghij"}, {20, 200, "k"}},
       200,
       {"abcdefghij"}},
      {"the span's end is the picture's", {{0, 1000, "abcdefghij"}}, 30, {"abc\xE2\x80\xA6"}},
      {"a narrow span at the end", {{190, 195, "abcdef"}}, 200, {}},
      {"empty names take no room", {{0, 10, ""}, {10, 60, "ab"}}, 100, {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PlacedLabel> got = placeLabels(c.spans, c.limit, measure);
    std::vector<std::string> texts;
    for (const PlacedLabel& label : got) texts.push_back(label.text);
    EXPECT_EQ(texts, c.want);
    expectApart(got, c.limit);
  }
}

TEST(PictureLayout, EmptySoundtrackAndRunOut) {
  const FixedMeasure measure;
  // With totalSamples 0 there is no scale from samples to pixels, yet the layout must still return
  // its total text.
  const PictureLayout empty = layOutPicture(Timeline{}, 300, 120, measure);
  EXPECT_TRUE(empty.windows.empty());
  EXPECT_TRUE(empty.ticks.empty());
  EXPECT_EQ(empty.totalText, formatString(IDS_TIMELINE_TOTAL, "0:00,0"));

  Timeline t = evenTimeline(4, 100);  // 40 s
  t.musicRunsOut = true;
  t.musicRunOutSample = t.totalSamples * 3 / 4;
  // The only piece would last ten windows, 100 s; it is cut to the run-out at 30 s so that the
  // pieces agree with the flag.
  t.pieces.back().end = t.musicRunOutSample;
  const PictureLayout p = layOutPicture(t, 1200, 240, measure);
  ASSERT_TRUE(p.musicRunsOut);
  EXPECT_NEAR(p.runOutX, p.plot.x + p.plot.width * 0.75, 1e-6);
  EXPECT_EQ(p.runOutText, loadString(IDS_TIMELINE_MUSIC_RUNS_OUT));
  EXPECT_LE(p.runOutTextX + measure.width(p.runOutText), p.width);
  // Spelled out rather than built with formatString, so the wording and the decimal comma are
  // checked too.
  EXPECT_EQ(p.totalText, "Durée totale : 0:40,0");
}

TEST(FormatClock, MinutesHoursAndTenths) {
  EXPECT_EQ(formatClock(0, false, true), "0:00,0");
  // 65.5 s without tenths: the half second is cut off, not rounded up to 1:06.
  EXPECT_EQ(formatClock(655, false, false), "1:05");
  // 36 000 tenths are an hour, and 12 345 tenths are 1 234.5 s, that is 20 min 34.5 s. With hours
  // off, the same remainder starts at the minutes.
  EXPECT_EQ(formatClock(36000 * 2 + 12345, true, true), "2:20:34,5");
  EXPECT_EQ(formatClock(12345, false, true), "20:34,5");
}

}  // namespace
}  // namespace kestrova::timeline
