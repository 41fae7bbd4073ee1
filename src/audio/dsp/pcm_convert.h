// Conversions of wide PCM and IEEE float samples to 16-bit samples.
//
// Every conversion rounds to the nearest 16-bit value (a value half-way
// between two goes up, toward +32 767) and clamps to -32 768 .. 32 767.
// Integer samples are left-justified in their container: when fewer bits
// are valid than the container holds, the bits below the valid ones carry
// no sound and are cleared first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// The codings converted here.
enum class WideCoding { Pcm24, Pcm32, Float32, Float64 };

// Bytes of one sample of the coding.
unsigned wideSampleBytes(WideCoding coding);

// A float sample (full scale ±1.0) as 16 bits: x × 32 768, rounded, clamped;
// NaN gives 0.
int16_t floatTo16(double x);

// One little-endian sample at p.
int16_t pcm24To16(const uint8_t* p, unsigned validBits = 24);
int16_t pcm32To16(const uint8_t* p, unsigned validBits = 32);
int16_t float32To16(const uint8_t* p);
int16_t float64To16(const uint8_t* p);

// Converts `count` samples at `in` into 16-bit little-endian samples at
// `out` (2 × count bytes). validBits applies to the integer codings.
void convertWideTo16(const uint8_t* in, std::size_t count, WideCoding coding, unsigned validBits, uint8_t* out);

}  // namespace kestrova
