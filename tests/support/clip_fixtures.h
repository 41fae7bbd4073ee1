// Clips of a chosen duration written into a test folder, for the selection
// dialogs and the main window.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/wav_image.h"
#include "support/wav_bytes.h"

namespace kestrova::testing {

// Writes <folder><name>.wav, an 8-bit mono 11 025 Hz PCM clip of silence
// whose probed duration is exactly `tenThousandths` (the smallest frame
// count that reaches it).
inline void writeClipOfDuration(const std::string& folder, const std::string& name, uint32_t tenThousandths,
                                uint32_t rate = 11025) {
  const uint64_t frames = (static_cast<uint64_t>(tenThousandths) * rate + 9999) / 10000;
  uint8_t header[kWavHeaderSize];
  testsupport::putPcmHeader(header, rate, 8, 1, static_cast<uint32_t>(frames));
  std::vector<char> data(static_cast<std::size_t>(frames), static_cast<char>(0x80));
  std::ofstream out(folder + name + ".wav", std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The duration the probe gives for a clip, in ten-thousandths of a second.
inline int32_t probed(const std::string& folder, const std::string& name) {
  int32_t d = 0;
  probeClipDuration(folder, name, d);
  return d;
}

}  // namespace kestrova::testing
