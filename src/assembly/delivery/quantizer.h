// The last step before the encoder: float frames onto the file's grid.
// 16-bit files get TPDF dither (two uniform draws of one step each, a
// triangle of +-1 step) before the rounding; 24-bit files are rounded; the
// lossy coders take the float as it is. A sample beyond full scale is
// clamped to it and counted.
//
// The dither of each sample is drawn from its place in the stream alone (a
// hash of its index), so the bytes are the same whatever the blocks and
// whichever thread quantizes which of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

class Quantizer {
 public:
  // bits: 16 or 24 for a PCM file, 0 for a coder that takes float.
  Quantizer(unsigned bits, bool dither);

  // In place, the next `count` samples of the stream.
  void apply(float* samples, std::size_t count);
  // In place, `count` samples from sample `first` of the stream (any order,
  // any thread); returns how many were beyond full scale (not counted in
  // clamped()).
  uint64_t quantize(float* samples, std::size_t count, uint64_t first) const;
  uint64_t clamped() const { return clamped_; }

 private:
  unsigned bits_;
  bool dither_;
  float scale_;
  uint64_t position_ = 0;
  uint64_t clamped_ = 0;
};

}  // namespace kestrova
