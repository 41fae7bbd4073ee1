#include <gtest/gtest.h>

#include <algorithm>

#include "base/byteio.h"
#include "project/temp_dir.h"
#include "project/totals.h"

namespace kestrova {
namespace {

using testing::TempDir;
using Entries = std::vector<std::string>;

struct CommentCase {
  Entries entries;
  int32_t seconds;
};

TEST(Totals, CommentTotalSumsTenthsThenTruncates) {
  const CommentCase cases[] = {
      {{"a(25)", "b(36)"}, 6},
      {{"a(-15)"}, -1},  // toward zero
      {{"a(-25)", "b(-36)"}, -6},
      {{}, 0},
      {{"pause", "x(", "y(abc)", "a(19)"}, 1},  // no number adds nothing
      {{"MUET(30)", "intro(45)"}, 7},
      {{"air(2)(100)"}, 10},             // the clip air(2), 100 tenths
      {{"a(99999999999)", "b(20)"}, 2},  // beyond 32 bits: adds nothing
      // The sum itself may pass the 32-bit range: kept in 64 bits.
      {{"a(2147483647)", "b(2147483647)", "c(6)"}, 429496730},
      {Entries(200, "a(2147483647)"), INT32_MAX},  // saturates
      {Entries(200, "a(-2147483648)"), INT32_MIN},
  };
  for (const CommentCase& c : cases) {
    SCOPED_TRACE(c.entries.empty() ? "(empty)" : c.entries.front());
    EXPECT_EQ(commentTotalSeconds(c.entries), c.seconds);
  }
}

TEST(Totals, FormatsWholeSeconds) {
  EXPECT_EQ(formatTotal(6), "6s");
  EXPECT_EQ(formatTotal(0), "0s");
  EXPECT_EQ(formatTotal(-1), "-1s");
  EXPECT_EQ(formatTotal(INT32_MIN), "-2147483648s");
}

// An 8-bit mono PCM clip at 10 000 Hz: `frames` frames last `frames`
// ten-thousandths of a second.
void writeClip(const TempDir& dir, const std::string& file, uint32_t frames, uint32_t rate = 10000) {
  uint8_t h[44] = {};
  std::copy_n("RIFF", 4, h);
  putU32(h + 4, 36 + frames);
  std::copy_n("WAVEfmt ", 8, h + 8);
  putU32(h + 16, 16);
  putU16(h + 20, 1);
  putU16(h + 22, 1);
  putU32(h + 24, rate);
  putU32(h + 28, rate);
  putU16(h + 32, 1);
  putU16(h + 34, 8);
  std::copy_n("data", 4, h + 36);
  putU32(h + 40, frames);
  dir.write(file, std::string(reinterpret_cast<const char*>(h), sizeof h) + std::string(frames, '\x80'));
}

TEST(Totals, MusicTotalTruncatesEachClipToMilliseconds) {
  TempDir dir;
  writeClip(dir, "a.wav", 9996);  // 999.6 ms counts 999
  writeClip(dir, "b.WAV", 9996);  // extension in another case
  writeClip(dir, "long.wav", 123456);
  EXPECT_EQ(musicTotalSeconds({"a(100)", "a(50)", "b"}, dir.prefix()), 2u);  // 2 997 ms
  EXPECT_EQ(musicTotalSeconds({"a(100)", "missing(100)", "long(10)"}, dir.prefix()), 13u);
  EXPECT_EQ(musicTotalSeconds({}, dir.prefix()), 0u);
  EXPECT_EQ(musicTotalSeconds({"(100)", "missing"}, dir.prefix()), 0u);
  // The folder is a prefix: without its "/" the clips are not found.
  EXPECT_EQ(musicTotalSeconds({"long"}, dir.path()), 0u);
}

TEST(Totals, MusicTotalSaturatesInsteadOfWrapping) {
  TempDir dir;
  writeClip(dir, "huge.wav", 214748, 1);  // 214 748 000 ms at 1 Hz
  EXPECT_EQ(musicTotalSeconds(Entries(20, "huge"), dir.prefix()), 4294960u);
  EXPECT_EQ(musicTotalSeconds(Entries(21, "huge"), dir.prefix()), UINT32_MAX / 1000);
}

}  // namespace
}  // namespace kestrova
