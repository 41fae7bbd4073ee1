#include <gtest/gtest.h>

#include "audio/wav/g711.h"

namespace kestrova {
namespace {

TEST(G711, KnownExpansions) {
  const std::pair<uint8_t, int16_t> mu[] = {{0xFF, 0},     {0x7F, 0},      {0xFE, 8},  {0x7E, -8},
                                            {0x80, 32124}, {0x00, -32124}, {0xEF, 132}};
  for (const auto& [code, value] : mu) EXPECT_EQ(expandMuLaw(code), value) << int{code};
  const std::pair<uint8_t, int16_t> a[] = {{0xD5, 8},      {0x55, -8}, {0xAA, 32256},
                                           {0x2A, -32256}, {0xD4, 24}, {0xC5, 264}};
  for (const auto& [code, value] : a) EXPECT_EQ(expandALaw(code), value) << int{code};
}

// Every entry of both tables against the G.711 decoders written out here in
// their usual integer form: µ-law complements the byte and adds the bias
// 0x84 before the shift; A-law inverts the even bits (0x55) and adds half a
// step (8, and 0x100 above segment 0).
int16_t muLawDecoder(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int t = ((mantissa << 3) + 0x84) << exponent;
  return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

int16_t aLawDecoder(uint8_t code) {
  const int a = code ^ 0x55;
  const int segment = (a >> 4) & 7;
  int t = ((a & 0x0F) << 4) + 8;
  if (segment > 0) t = (t + 0x100) << (segment - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

TEST(G711, EveryEntryIsTheStandardDecodersOutput) {
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<uint8_t>(b);
    EXPECT_EQ(expandMuLaw(c), muLawDecoder(c)) << b;
    EXPECT_EQ(expandALaw(c), aLawDecoder(c)) << b;
    // The 16-bit samples are the 14-bit and 13-bit outputs shifted left.
    EXPECT_EQ(expandMuLaw(c) % 4, 0) << b;
    EXPECT_EQ(expandALaw(c) % 8, 0) << b;
  }
}

// Both laws are odd functions of the sign bit and grow with the magnitude
// code: µ-law magnitude runs down from 0x80 to 0xFF, A-law (after the xor
// with 0x55) up from 0x80 to 0xFF.
TEST(G711, TablesAreSymmetricAndMonotonic) {
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<uint8_t>(b);
    EXPECT_EQ(expandMuLaw(c), -expandMuLaw(static_cast<uint8_t>(c ^ 0x80))) << b;
    EXPECT_EQ(expandALaw(c), -expandALaw(static_cast<uint8_t>(c ^ 0x80))) << b;
  }
  for (unsigned b = 0x80; b < 0xFF; ++b) {
    EXPECT_GT(expandMuLaw(static_cast<uint8_t>(b)), expandMuLaw(static_cast<uint8_t>(b + 1))) << b;
    const auto a0 = static_cast<uint8_t>(b ^ 0x55), a1 = static_cast<uint8_t>((b + 1) ^ 0x55);
    EXPECT_LT(expandALaw(a0), expandALaw(a1)) << b;
  }
}

}  // namespace
}  // namespace kestrova
