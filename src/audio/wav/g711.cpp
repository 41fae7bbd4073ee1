#include "audio/wav/g711.h"

#include <array>

namespace kestrova {

namespace {

using ExpansionTable = std::array<int16_t, 256>;

// µ-law: the byte is stored complemented; bit 7 is the sign (set = negative
// after complementing), bits 4-6 the segment, bits 0-3 the step within it.
// The 14-bit magnitude is ((2m + 33) << e) - 33; the 16-bit sample is that
// magnitude shifted left by 2.
constexpr int16_t expandMuLawByte(uint8_t code) {
  const unsigned u = static_cast<uint8_t>(~code);
  const unsigned segment = (u >> 4) & 7u;
  const unsigned step = u & 15u;
  const int magnitude = static_cast<int>(((2u * step + 33u) << segment) - 33u) * 4;
  return static_cast<int16_t>((u & 0x80u) ? -magnitude : magnitude);
}

// A-law: the even bits are stored inverted (xor 0x55); bit 7 is the sign
// (set = positive after the xor), bits 4-6 the segment, bits 0-3 the step.
// The 13-bit magnitude is 2m + 1 in segment 0 and (2m + 33) << (e - 1)
// above it; the 16-bit sample is that magnitude shifted left by 3.
constexpr int16_t expandALawByte(uint8_t code) {
  const unsigned a = code ^ 0x55u;
  const unsigned segment = (a >> 4) & 7u;
  const unsigned step = a & 15u;
  const unsigned units = segment == 0 ? 2u * step + 1u : (2u * step + 33u) << (segment - 1);
  const int magnitude = static_cast<int>(units) * 8;
  return static_cast<int16_t>((a & 0x80u) ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr ExpansionTable makeTable() {
  ExpansionTable t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = Expand(static_cast<uint8_t>(b));
  return t;
}

constexpr ExpansionTable kMuLawTable = makeTable<expandMuLawByte>();
constexpr ExpansionTable kALawTable = makeTable<expandALawByte>();

}  // namespace

const int16_t* muLawTable() { return kMuLawTable.data(); }
const int16_t* aLawTable() { return kALawTable.data(); }

}  // namespace kestrova
