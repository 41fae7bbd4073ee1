#include <gtest/gtest.h>

#include "audio/g711.h"

namespace kestrova {
namespace {

TEST(G711, KnownExpansions) {
  const std::pair<uint8_t, int16_t> mu[] = {
      {0xFF, 0}, {0x7F, 0}, {0xFE, 8}, {0x7E, -8}, {0x80, 32124}, {0x00, -32124}, {0xEF, 132}};
  for (const auto& [code, value] : mu) EXPECT_EQ(expandMuLaw(code), value) << int{code};
  const std::pair<uint8_t, int16_t> a[] = {
      {0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}, {0xD4, 24}, {0xC5, 264}};
  for (const auto& [code, value] : a) EXPECT_EQ(expandALaw(code), value) << int{code};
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
