// The IMA ADPCM block decoder on arbitrary blocks, mono and stereo. The
// output buffer is exactly as large as the header promises, so a decoder
// writing one sample too many is caught by the address checker.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/wav/adpcm.h"
#include "base/byteio.h"
#include "fuzz_check.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned channels = (data[0] & 1u) + 1;
  // The block is copied into a buffer of its own size: reading past it is
  // caught as well.
  const std::size_t blockBytes = size - 1;
  std::unique_ptr<uint8_t[]> block(new uint8_t[blockBytes ? blockBytes : 1]);
  std::copy(data + 1, data + size, block.get());

  const uint32_t samples = adpcmBlockSamples(blockBytes, channels);
  std::vector<int16_t> out(std::size_t{samples} * channels);
  const uint32_t written = adpcmDecodeBlock(block.get(), blockBytes, channels, out.data());
  FUZZ_CHECK(written == samples);
  if (samples > 0) {
    FUZZ_CHECK(samples % 8 == 1);
    // Each channel starts with the sample its block header carries.
    for (unsigned k = 0; k < channels; ++k) FUZZ_CHECK(out[k] == getI16(block.get() + 4 * k));
  }
  return 0;
}
