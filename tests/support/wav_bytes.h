// Canonical PCM WAV files built in memory, for the tests of every folder
// that needs a clip of given samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova::testsupport {

// Writes at `p` the 44-byte header of a canonical PCM clip of `dataSize`
// sample bytes.
inline void putPcmHeader(uint8_t* p, uint32_t rate, uint16_t bits, uint16_t channels, uint32_t dataSize) {
  WavHeader h;
  h.channels = channels;
  h.bitsPerSample = bits;
  h.sampleRate = rate;
  h.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  h.byteRate = rate * h.blockAlign;
  h.dataSize = dataSize;
  h.riffSize = dataSize + 36;
  h.write(p);
}

// The bytes of a canonical PCM WAV file holding `samples` (already in the
// file's byte layout).
inline std::vector<uint8_t> wavBytes(uint16_t channels, uint16_t bits, uint32_t rate,
                                     const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out(kWavHeaderSize + samples.size());
  putPcmHeader(out.data(), rate, bits, channels, static_cast<uint32_t>(samples.size()));
  std::copy(samples.begin(), samples.end(), out.begin() + kWavHeaderSize);
  return out;
}

// Signed 16-bit samples in the file's byte layout (little-endian).
inline std::vector<uint8_t> bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  for (std::size_t i = 0; i < s.size(); ++i) putI16(&b[2 * i], s[i]);
  return b;
}

}  // namespace kestrova::testsupport
