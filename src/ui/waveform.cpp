#include "ui/waveform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/audio.h"

namespace kestrova {

namespace {

// The sample bytes an image really holds: its data size, bounded by its
// block, so a header that claims more is never read past the block.
uint64_t heldDataBytes(const WavImage& image) {
  if (image.empty() || image.blockSize() < kWavHeaderSize) return 0;
  return std::min<uint64_t>(image.dataSize(), image.blockSize() - kWavHeaderSize);
}

// The loops have no bound or width test inside, so they run at memory speed.
ColumnExtremes columnRange8(const uint8_t* p, uint64_t frames, uint64_t stride) {
  uint8_t lo = 255;
  uint8_t hi = 0;
  if (stride == 1) {
    for (uint64_t k = 0; k < frames; ++k) {
      lo = std::min(lo, p[k]);
      hi = std::max(hi, p[k]);
    }
  } else {
    for (uint64_t k = 0; k < frames; ++k) {
      lo = std::min(lo, p[k * stride]);
      hi = std::max(hi, p[k * stride]);
    }
  }
  return {lo, hi};
}

// Stride is the frame size in bytes (a compile-time 2 for mono, so the
// common case becomes a vector loop). The bytes are little-endian whatever
// the machine.
template <uint64_t FixedStride>
ColumnExtremes scanColumn16(const uint8_t* p, uint64_t frames, uint64_t stride) {
  if constexpr (FixedStride != 0) stride = FixedStride;
  int16_t lo = std::numeric_limits<int16_t>::max();
  int16_t hi = std::numeric_limits<int16_t>::min();
  for (uint64_t k = 0; k < frames; ++k) {
    const uint8_t* q = p + k * stride;
    const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(q[0] | (q[1] << 8)));
    lo = value < lo ? value : lo;
    hi = value > hi ? value : hi;
  }
  return {static_cast<uint32_t>(lo + 32768), static_cast<uint32_t>(hi + 32768)};
}

ColumnExtremes columnRange16(const uint8_t* p, uint64_t frames, uint64_t stride) {
  if (stride == 2) return scanColumn16<2>(p, frames, stride);
  if (stride == 4) return scanColumn16<4>(p, frames, stride);
  return scanColumn16<0>(p, frames, stride);
}

}  // namespace

WaveFormat waveFormatOf(const WavImage& image) {
  WaveFormat f;
  if (image.empty() || image.blockSize() < kWavHeaderSize) return f;
  f.rate = static_cast<int32_t>(std::min<uint32_t>(image.sampleRate(), std::numeric_limits<int32_t>::max()));
  f.channels = image.channels();
  f.bytesPerSample = static_cast<uint16_t>(image.bitsPerSample() / 8);
  const uint64_t frameBytes = static_cast<uint64_t>(f.channels) * f.bytesPerSample;
  const uint64_t frames = frameBytes ? heldDataBytes(image) / frameBytes : 0;
  f.frames =
      static_cast<int32_t>(std::min<uint64_t>(frames, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
  const double length = f.rate > 0 ? std::trunc(static_cast<double>(f.frames) * 100.0 / f.rate) : 0.0;
  f.lengthHundredths =
      static_cast<uint32_t>(std::min(length, static_cast<double>(std::numeric_limits<uint32_t>::max())));
  return f;
}

WaveColumns computeWaveColumns(const WavImage& image, int width) {
  WaveColumns out;
  const int w = width > 2 ? width - 2 : 0;
  out.innerWidth = w;
  const WaveFormat f = waveFormatOf(image);
  const bool oneByte = f.bytesPerSample == 1;
  out.scale = oneByte ? 255u : 65535u;
  const uint64_t frameBytes = static_cast<uint64_t>(f.channels) * f.bytesPerSample;
  if (w == 0 || frameBytes == 0) return out;
  const uint8_t* data = image.data() + kWavHeaderSize;
  const uint64_t frameCount = static_cast<uint64_t>(f.frames);
  out.columns.reserve(static_cast<std::size_t>(w));
  uint64_t first = 0;
  int64_t prev = 0;
  for (int i = 0; i < w && first < frameCount; ++i) {
    const int64_t cum = static_cast<int64_t>(std::trunc(static_cast<double>(i + 1) * f.frames / w + 0.5));
    const int64_t n = cum - prev;
    prev = cum;
    if (n <= 0) break;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), frameCount - first);
    out.columns.push_back(oneByte ? columnRange8(data + first * frameBytes, count, frameBytes)
                                  : columnRange16(data + first * frameBytes, count, frameBytes));
    first += count;
  }
  return out;
}

int lineXAt(int width, uint32_t elapsedHundredths, uint32_t lengthHundredths) {
  if (lengthHundredths == 0) return -1;
  const uint64_t wo = static_cast<uint32_t>(std::max(width, 0));
  // In 64 bits: kept to 32 it would wrap some hours after the end and bring
  // the line back over a finished sound.
  const uint64_t x = wo * elapsedHundredths / lengthHundredths;
  return x > wo ? -1 : static_cast<int>(x);
}

int frameAtX(int32_t frames, int x, int width) {
  if (width <= 0) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(frames) * x / width));
}

}  // namespace kestrova
