/*
 * Checks that a 44-byte WAV header survives being written to bytes and read back, and that an
 * image keeps one block which moves to a new owner.
 */
#include <gtest/gtest.h>

#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

TEST(WavHeader, WorkingFormRoundTripsThroughBytes) {
  WavHeader h = WavHeader::workingForm(1000);
  uint8_t bytes[44];
  h.write(bytes);
  EXPECT_TRUE(hasId(bytes, "RIFF"));
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 + 1000 = 1036.
  EXPECT_EQ(getU32(bytes + 4), 1036u);
  EXPECT_TRUE(hasId(bytes + 8, "WAVE"));
  EXPECT_TRUE(hasId(bytes + 12, "fmt "));
  EXPECT_EQ(getU32(bytes + 16), 16u);
  EXPECT_EQ(getU16(bytes + 20), 1);
  EXPECT_EQ(getU16(bytes + 22), 1);
  EXPECT_EQ(getU32(bytes + 24), 22050u);
  EXPECT_EQ(getU32(bytes + 28), 44100u);
  EXPECT_EQ(getU16(bytes + 32), 2);
  EXPECT_EQ(getU16(bytes + 34), 16);
  EXPECT_TRUE(hasId(bytes + 36, "data"));
  EXPECT_EQ(getU32(bytes + 40), 1000u);
  EXPECT_EQ(WavHeader::read(bytes), h);
}

TEST(WavImage, OwnsOneBlockAndMoves) {
  WavImage a = WavImage::allocate(44 + 4);
  ASSERT_FALSE(a.empty());
  a.setHeader(WavHeader::workingForm(4));
  EXPECT_EQ(a.dataSize(), 4u);
  EXPECT_EQ(a.blockSize(), 48u);
  // The header has to travel with the block, so the format is read back through b.
  WavImage b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(b.channels(), 1);
  EXPECT_EQ(b.sampleRate(), 22050u);
  EXPECT_EQ(b.bitsPerSample(), 16);
}

}  // namespace
}  // namespace kestrova
