/*
 * Turns 24-bit, 32-bit, float and double samples into 16-bit ones. convertWideTo16 picks a
 * converter for each sample by its coding; the integer ones clear unused low bits, round by adding
 * half a step and shifting, then clamp, while both float ones end in floatTo16.
 */
#include "audio/dsp/pcm_convert.h"

#include <bit>
#include <cmath>

#include "base/byteio.h"

namespace kestrova {

namespace {

int16_t clamp16(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// Clears the bits of a left-justified sample below its valid bits.
int64_t keepValid(int64_t x, unsigned containerBits, unsigned validBits) {
  // A count of 0, or one that fills the container, means nothing to clear.
  if (validBits == 0 || validBits >= containerBits) return x;
  // With 20 valid bits in 24, the mask is (1 << 4) - 1 = 15, so the low four bits go.
  const int64_t unused = (int64_t{1} << (containerBits - validBits)) - 1;
  return x & ~unused;
}

}  // namespace

unsigned wideSampleBytes(WideCoding coding) {
  switch (coding) {
    case WideCoding::Pcm24:
      return 3;
    case WideCoding::Pcm32:
    case WideCoding::Float32:
      return 4;
    case WideCoding::Float64:
      return 8;
  }
  return 4;
}

int16_t floatTo16(double x) {
  if (std::isnan(x)) return 0;
  const double y = x * 32768.0;
  // Limits are tested before the cast, since casting an out-of-range double or an infinity to
  // int16_t is undefined.
  if (y >= 32767.0) return 32767;
  if (y <= -32768.0) return -32768;
  // Floor sends halves upward for negatives too: -2.5 becomes -2.
  return static_cast<int16_t>(std::floor(y + 0.5));
}

int16_t pcm24To16(const uint8_t* p, unsigned validBits) {
  // Sign-extend the 24-bit value.
  int64_t x = static_cast<int64_t>(getU16(p)) | (static_cast<int64_t>(p[2]) << 16);
  // Bit 23 is the sign: 0xFFFFFF becomes -1.
  if (x & 0x800000) x -= 0x1000000;
  x = keepValid(x, 24, validBits);
  // Rounding can pass the top: 0x7FFFFF gives 32768, which clamp16 brings to 32767.
  return clamp16((x + 128) >> 8);
}

int16_t pcm32To16(const uint8_t* p, unsigned validBits) {
  int64_t x = static_cast<int32_t>(getU32(p));
  x = keepValid(x, 32, validBits);
  // The sum is made in 64 bits, so adding 32768 to the largest sample cannot overflow.
  return clamp16((x + 32768) >> 16);
}

int16_t float32To16(const uint8_t* p) { return floatTo16(std::bit_cast<float>(getU32(p))); }

int16_t float64To16(const uint8_t* p) {
  const uint64_t bits = static_cast<uint64_t>(getU32(p)) | (static_cast<uint64_t>(getU32(p + 4)) << 32);
  return floatTo16(std::bit_cast<double>(bits));
}

void convertWideTo16(const uint8_t* in, std::size_t count, WideCoding coding, unsigned validBits, uint8_t* out) {
  const unsigned step = wideSampleBytes(coding);
  for (std::size_t i = 0; i < count; ++i, in += step, out += 2) {
    int16_t v = 0;
    switch (coding) {
      case WideCoding::Pcm24:
        v = pcm24To16(in, validBits);
        break;
      case WideCoding::Pcm32:
        v = pcm32To16(in, validBits);
        break;
      case WideCoding::Float32:
        v = float32To16(in);
        break;
      case WideCoding::Float64:
        v = float64To16(in);
        break;
    }
    putI16(out, v);
  }
}

}  // namespace kestrova
