// The waveform drawing: columns from rounded frame counts, the y of each
// sample value, the first channel of stereo, the white fill over the whole
// view, and the format fields it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "playback/playback_support.h"
#include "playback/wave_view.h"

namespace kestrova {
namespace {

using namespace playbacktest;

// A view 700 pixels wide inside its border (702 outside), 100 high inside.
constexpr int kWo = 702;
constexpr int kHo = 102;
constexpr int kW = kWo - 2;
constexpr int kH = kHo - 2;

std::vector<int> blackColumns(Surface& s) {
  std::vector<int> cols;
  for (int x = 0; x < s.width(); ++x)
    if (!rowsOf(s, x, kBlack).empty()) cols.push_back(x);
  return cols;
}

TEST(DrawWaveform, FewerFramesThanColumnsLeaveTheRightWhite) {
  struct Case {
    int frames;
    std::vector<int> columns;  // columns drawn
  };
  // cum = trunc((i + 1) * frames / 700 + 0.5): 300 frames give 0 frames to
  // column 0 (nothing drawn), 500 frames give column 0 one frame and
  // column 1 none.
  for (const Case& c : {Case{300, {}}, Case{500, {0}}, Case{1, {}}, Case{0, {}}}) {
    SCOPED_TRACE(c.frames);
    LooseView view(kWo, kHo);
    WaveView v;
    v.m_pImage = image16(1, 22050, std::vector<int16_t>(c.frames, -32768));
    DrawWaveform(v, &view.view());
    EXPECT_EQ(blackColumns(view.surface()), c.columns);
    EXPECT_EQ(v.m_nFrames, c.frames);
    for (int col : c.columns) EXPECT_EQ(rowsOf(view.surface(), col, kBlack), std::vector<int>{0});
  }
}

TEST(DrawWaveform, EveryColumnGetsFramesAndTheLastEndsOnTheLastFrame) {
  // Silence, with the lowest value in the first frame and the highest in
  // the last: the top pixel belongs to column 0 alone, the bottom one
  // (y = H) to the last column alone.
  for (int frames : {700, 1001, 1399, 22050}) {
    SCOPED_TRACE(frames);
    std::vector<int16_t> s(frames, 0);
    s.front() = -32768;
    s.back() = 32767;
    LooseView view(kWo, kHo);
    WaveView v;
    v.m_pImage = image16(1, 22050, s);
    DrawWaveform(v, &view.view());
    Surface& surf = view.surface();
    for (int x = 0; x < kW; ++x) ASSERT_FALSE(rowsOf(surf, x, kBlack).empty()) << "column " << x;
    EXPECT_TRUE(rowsOf(surf, kW, kBlack).empty());
    EXPECT_TRUE(rowsOf(surf, kW + 1, kBlack).empty());
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(surf.pixel(x, 0) == kBlack, x == 0) << "column " << x;
      ASSERT_EQ(surf.pixel(x, kH) == kBlack, x == kW - 1) << "column " << x;
    }
    // Silence: 32 768 * 100 / 65 535 = 50.
    EXPECT_EQ(surf.pixel(kW / 2, 50), kBlack);
  }
}

TEST(DrawWaveform, SilenceLiesAtItsScaledRow) {
  // H = 255: an 8-bit 128 maps to 128 * 255 / 255 = 128, a 16-bit 0 to
  // 32 768 * 255 / 65 535 = 127 (truncated).
  LooseView view8(200, 257), view16(200, 257);
  WaveView v8, v16;
  v8.m_pImage = image8(1, 11025, std::vector<uint8_t>(400, 128));
  v16.m_pImage = image16(1, 11025, std::vector<int16_t>(400, 0));
  DrawWaveform(v8, &view8.view());
  DrawWaveform(v16, &view16.view());
  for (int x = 0; x < 198; ++x) {
    ASSERT_EQ(rowsOf(view8.surface(), x, kBlack), std::vector<int>{128}) << x;
    ASSERT_EQ(rowsOf(view16.surface(), x, kBlack), std::vector<int>{127}) << x;
  }
}

TEST(DrawWaveform, ColumnSpansFromSmallestToLargestValue) {
  // Two frames per column: 0 and 255 (8-bit) give the whole height, 0..H.
  LooseView view(12, 52);  // W = 10, H = 50
  WaveView v;
  std::vector<uint8_t> s;
  for (int i = 0; i < 10; ++i) {
    s.push_back(static_cast<uint8_t>(i < 5 ? 0 : 100));
    s.push_back(static_cast<uint8_t>(i < 5 ? 255 : 200));
  }
  v.m_pImage = image8(1, 11025, s);
  DrawWaveform(v, &view.view());
  std::vector<int> whole;
  for (int y = 0; y <= 50; ++y) whole.push_back(y);
  EXPECT_EQ(rowsOf(view.surface(), 0, kBlack), whole);
  // 100 * 50 / 255 = 19, 200 * 50 / 255 = 39.
  std::vector<int> part;
  for (int y = 19; y <= 39; ++y) part.push_back(y);
  EXPECT_EQ(rowsOf(view.surface(), 9, kBlack), part);
}

TEST(DrawWaveform, StereoIsDrawnFromItsFirstChannel) {
  // Left channel silent, right channel at full swing.
  std::vector<int16_t> s16;
  std::vector<uint8_t> s8;
  for (int i = 0; i < 1400; ++i) {
    s16.push_back(0);
    s16.push_back(static_cast<int16_t>(i % 2 ? 32767 : -32768));
    s8.push_back(128);
    s8.push_back(static_cast<uint8_t>(i % 2 ? 255 : 0));
  }
  LooseView view16(kWo, kHo), view8(kWo, kHo);
  WaveView v16, v8;
  v16.m_pImage = image16(2, 22050, s16);
  v8.m_pImage = image8(2, 22050, s8);
  DrawWaveform(v16, &view16.view());
  DrawWaveform(v8, &view8.view());
  EXPECT_EQ(v16.m_nFrames, 1400);
  EXPECT_EQ(v8.m_nFrames, 1400);
  for (int x = 0; x < kW; ++x) {
    ASSERT_EQ(rowsOf(view16.surface(), x, kBlack), std::vector<int>{50}) << x;
    ASSERT_EQ(rowsOf(view8.surface(), x, kBlack), std::vector<int>{50}) << x;  // 128*100/255
  }
}

TEST(DrawWaveform, NoisyColumnsMatchTheirOwnSmallestAndLargestValue) {
  // Noise in every layout, with column frame counts that vary from column
  // to column (and are not multiples of any vector width): each column runs
  // from its own smallest to its own largest first-channel value.
  struct Case {
    uint16_t channels, bits;
    int frames;
    int wo;
  };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Case& c : {Case{1, 16, 70001, kWo}, Case{2, 16, 33333, kWo}, Case{1, 8, 45679, 153},
                        Case{2, 8, 9999, kWo}, Case{1, 16, 1703, 1922}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits << " bits, " << c.frames);
    const int w = c.wo - 2;
    std::vector<uint32_t> first(c.frames);  // first-channel values, unsigned
    std::vector<uint8_t> data;
    for (int f = 0; f < c.frames; ++f) {
      // Quieter and louder stretches, so columns differ.
      const uint32_t span = (f / 997) % 2 ? 65536 : 4096;
      for (int ch = 0; ch < c.channels; ++ch) {
        const uint32_t u = 32768 - span / 2 + next() % span;
        if (ch == 0) first[f] = c.bits == 8 ? u >> 8 : u;
        if (c.bits == 8) {
          data.push_back(static_cast<uint8_t>(u >> 8));
        } else {
          const uint16_t s = static_cast<uint16_t>(u - 32768);
          data.push_back(static_cast<uint8_t>(s & 0xff));
          data.push_back(static_cast<uint8_t>(s >> 8));
        }
      }
    }
    LooseView view(c.wo, kHo);
    WaveView v;
    v.m_pImage = imageOf(wavBytes(c.channels, c.bits, 22050, data));
    DrawWaveform(v, &view.view());
    const uint64_t scale = c.bits == 8 ? 255 : 65535;
    int64_t prev = 0;
    for (int x = 0; x < w; ++x) {
      const int64_t cum = static_cast<int64_t>((x + 1) * static_cast<double>(c.frames) / w + 0.5);
      if (cum == prev) {  // a column without frames ends the drawing
        for (; x < w; ++x) ASSERT_TRUE(rowsOf(view.surface(), x, kBlack).empty()) << x;
        break;
      }
      uint32_t lo = UINT32_MAX, hi = 0;
      for (int64_t f = prev; f < cum; ++f) {
        lo = std::min(lo, first[f]);
        hi = std::max(hi, first[f]);
      }
      prev = cum;
      std::vector<int> rows;
      for (uint64_t y = lo * uint64_t{kH} / scale; y <= hi * uint64_t{kH} / scale; ++y)
        rows.push_back(static_cast<int>(y));
      ASSERT_EQ(rowsOf(view.surface(), x, kBlack), rows) << "column " << x;
    }
  }
}

TEST(DrawWaveform, FillsTheWholeViewWhiteBorderIncluded) {
  LooseView view(kWo, kHo);
  view.surface().fillRect({0, 0, kWo, kHo}, makeRgb(10, 20, 30));
  WaveView v;
  v.m_pImage = image16(1, 22050, std::vector<int16_t>(300, 0));  // no column drawn
  DrawWaveform(v, &view.view());
  EXPECT_EQ(countColour(view.surface(), kWhite), kWo * kHo);
}

TEST(DrawWaveform, SetsTheFormatFieldsFromTheHeader) {
  struct Case {
    uint16_t channels, bits;
    uint32_t rate;
    int frames;
    uint32_t length;  // hundredths of a second
  };
  for (const Case& c : {Case{1, 8, 22050, 220500, 1000}, Case{2, 16, 11025, 16538, 150},
                        Case{1, 16, 22050, 100, 0}, Case{2, 8, 44100, 441, 1}}) {
    SCOPED_TRACE(c.frames);
    LooseView view(kWo, kHo);
    WaveView v;
    v.m_pImage = imageOf(wavBytes(c.channels, c.bits, c.rate,
                                  std::vector<uint8_t>(static_cast<std::size_t>(c.frames) *
                                                           c.channels * c.bits / 8,
                                                       c.bits == 8 ? 128 : 0)));
    DrawWaveform(v, &view.view());
    EXPECT_EQ(v.m_nChannels, c.channels);
    EXPECT_EQ(v.m_nBytesPerSample, c.bits / 8);
    EXPECT_EQ(v.m_nRate, static_cast<int32_t>(c.rate));
    EXPECT_EQ(v.m_nFrames, c.frames);
    EXPECT_EQ(v.m_nLength, c.length);
  }
}

TEST(DrawWaveform, OddImagesDrawOnlyWhatTheyHold) {
  // A data size larger than the block: only the frames held are counted.
  auto bytes = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(700, -32768)));
  putU32(bytes.data() + 40, 1000000);
  LooseView view(kWo, kHo);
  WaveView v;
  v.m_pImage = imageOf(bytes);
  DrawWaveform(v, &view.view());
  EXPECT_EQ(v.m_nFrames, 700);
  EXPECT_EQ(blackColumns(view.surface()).size(), 700u);

  // No channels, a bit depth under 8, a rate of 0: nothing drawn, nothing
  // divided by zero.
  for (auto patch : {std::pair<int, uint32_t>{22, 0}, {34, 4}, {24, 0}}) {
    auto b = wavBytes(1, 16, 22050, bytes16(std::vector<int16_t>(1000, -32768)));
    if (patch.first == 24) {
      putU32(b.data() + 24, patch.second);
    } else {
      putU16(b.data() + patch.first, static_cast<uint16_t>(patch.second));
    }
    LooseView lv(kWo, kHo);
    WaveView w;
    w.m_pImage = imageOf(b);
    DrawWaveform(w, &lv.view());
    EXPECT_EQ(w.m_nLength, 0u);
    if (patch.first != 24) {
      EXPECT_EQ(countColour(lv.surface(), kBlack), 0);
    }
  }
}

TEST(DrawWaveform, NeedsAViewAndAnImage) {
  WaveView v;
  DrawWaveform(v, nullptr);
  LooseView view(kWo, kHo);
  DrawWaveform(v, &view.view());  // no image
  EXPECT_FALSE(view->hasSurface() && countColour(view.surface(), kBlack) > 0);
  v.m_pImage = image16(1, 22050, std::vector<int16_t>(1000, 0));
  DrawWaveform(v, nullptr);
  EXPECT_EQ(v.m_nFrames, 0) << "nothing is computed without a view";
}

}  // namespace
}  // namespace kestrova
