// Clip loading for the build's mix on arbitrary bytes: loadClip, then for a
// clip at a rate other than 11 025, 22 050 and 44 100 Hz, the resampling to
// 22 050 Hz. The result must agree with loadClip: the same refusals, the
// same image at the rates the mix takes as they are, a refusal (-3) for
// rates no recording has, and otherwise a 16-bit image at 22 050 Hz with the
// same channels and the frame count the rate change gives.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "base/byte_source.h"
#include "fuzz_check.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Compressed clips (a library decodes them, with other bounds) are
  // fuzz_compressed's.
  {
    MemoryByteSource head(data, size);
    if (isCompressedClip(head)) return 0;
  }
  for (int mode : {kModeAsStored, kModeLeft, kModeAverage}) {
    WavImage plain;
    MemoryByteSource a(data, size);
    const int32_t plainResult = loadClipFrom(a, plain, mode);

    WavImage mixed;
    MemoryByteSource b(data, size);
    const int32_t result = loadClipForMixFrom(b, mixed, mode);
    if (plainResult <= 0) {
      FUZZ_CHECK(result == plainResult);
      FUZZ_CHECK(mixed.empty());
      continue;
    }
    const uint32_t rate = plain.sampleRate();
    if (isMixRate(rate)) {
      FUZZ_CHECK(result == plainResult && mixed.blockSize() == plain.blockSize());
      FUZZ_CHECK(std::memcmp(mixed.data(), plain.data(), plain.blockSize()) == 0);
      continue;
    }
    if (!isResampledRate(rate)) {
      FUZZ_CHECK(result == kWavBadFormat && mixed.empty());
      continue;
    }
    if (result == kWavNoMemory) {
      FUZZ_CHECK(mixed.empty());
      continue;
    }
    FUZZ_CHECK(result > 0 && static_cast<std::size_t>(result) == mixed.blockSize());
    FUZZ_CHECK(kWavHeaderSize + uint64_t{mixed.dataSize()} <= mixed.blockSize());
    FUZZ_CHECK(mixed.formatTag() == kFormatPcm && mixed.bitsPerSample() == 16);
    FUZZ_CHECK(mixed.sampleRate() == 22050);
    FUZZ_CHECK(mixed.channels() == plain.channels());
    const uint64_t frameBytes = uint64_t{plain.channels()} * (plain.bitsPerSample() / 8u);
    const uint64_t held = std::min<uint64_t>(plain.dataSize(), plain.blockSize() - kWavHeaderSize);
    FUZZ_CHECK(mixed.dataSize() == resampledFrames(held / frameBytes, rate, 22050) * 2 * mixed.channels());
  }
  return 0;
}
