// The waveform's arithmetic, apart from any drawing: the format read from a
// sound's header, the column extremes, and the two conversions between the
// time played and the x of the position line.
//
// Widths and x are those of the view with its 1-pixel border: the columns
// fill the inner width (width - 2) from x = 0, the line spans the whole
// width, as the view has always drawn them.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/wav_image.h"

namespace kestrova {

struct WaveFormat {
  uint16_t bytesPerSample = 0;
  uint16_t channels = 0;
  int32_t frames = 0;  // the frames the image really holds
  int32_t rate = 0;
  uint32_t lengthHundredths = 0;  // frames * 100 / rate, truncated
};

WaveFormat waveFormatOf(const WavImage& image);

// One column's smallest and largest first-channel value, unsigned (16-bit
// samples offset by 32 768).
struct ColumnExtremes {
  uint32_t smallest = 0;
  uint32_t largest = 0;
};

struct WaveColumns {
  std::vector<ColumnExtremes> columns;  // at most innerWidth; fewer frames leave the right empty
  uint32_t scale = 65535;               // 255 for 8-bit sounds
  int innerWidth = 0;
};

// The columns of `image` for a view `width` pixels wide (border included):
// column i takes the frames from round(i * frames / w) to round((i + 1) *
// frames / w), w = width - 2.
WaveColumns computeWaveColumns(const WavImage& image, int width);

// The rows a column spans in a view `height` pixels high (border included):
// from extreme * (height - 2) / scale, both ends drawn.
inline int columnRow(uint32_t extreme, uint32_t scale, int height) {
  const int inner = height > 2 ? height - 2 : 0;
  return static_cast<int>(static_cast<uint64_t>(extreme) * static_cast<uint64_t>(inner) / scale);
}

// The x of the line `elapsed` hundredths of a second into a sound of
// `length` hundredths, in a view `width` pixels wide: width * elapsed /
// length; -1 (no line) once past the view, or for a sound without a length.
int lineXAt(int width, uint32_t elapsedHundredths, uint32_t lengthHundredths);

// The frame under x: frames * x / width, truncated.
int frameAtX(int32_t frames, int x, int width);

}  // namespace kestrova
