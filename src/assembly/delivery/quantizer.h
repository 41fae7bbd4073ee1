// The last step before the encoder: float frames onto the file's grid.
// 16-bit files get TPDF dither (two uniform draws of one step each, a
// triangle of +-1 step) before the rounding; 24-bit files are rounded; the
// lossy coders take the float as it is. A sample beyond full scale is
// clamped to it and counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

class Quantizer {
 public:
  // bits: 16 or 24 for a PCM file, 0 for a coder that takes float.
  Quantizer(unsigned bits, bool dither);

  // In place, `count` samples.
  void apply(float* samples, std::size_t count);
  uint64_t clamped() const { return clamped_; }

 private:
  double uniform();  // [0, 1)

  unsigned bits_;
  bool dither_;
  double scale_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  uint64_t clamped_ = 0;
};

}  // namespace kestrova
