// Clip loading on arbitrary bytes, in the three modes, through the same byte
// source seam the file path uses.
//
// Besides "no crash, no read outside a buffer", every load must keep these:
// - a refusal (-1, -3, -4) leaves the caller's image as it was; -2 empties it;
// - a success returns the block size, delivers PCM of 8 or 16 bits with 1 or
//   2 channels, and the sound fits in the block;
// - the block is bounded by what the file holds, never by what its header
//   declares;
// - a clip loaded as mono gives the same image in every mode, and modes 2
//   and 3 of a stereo clip give mono images of the same size;
// - where the probe and the loader read the same fixed layout, the probe's
//   duration is the one the loaded frames give.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "base/byte_source.h"
#include "base/byteio.h"
#include "fuzz_check.h"

namespace {

using namespace kestrova;

// The largest whole IMA block any header can declare, decoded to 16-bit
// stereo: the room one short final block may take beyond the data.
constexpr uint64_t kLargestImaBlockRoom = 2 * 2 * 65535;

// The caller's image before the call: a small block with a known pattern.
WavImage sentinel() {
  WavImage image = WavImage::allocate(kWavHeaderSize + 4);
  FUZZ_CHECK(!image.empty());
  for (std::size_t i = 0; i < image.blockSize(); ++i) image.data()[i] = static_cast<uint8_t>(0xA5 ^ i);
  return image;
}

bool isSentinel(const WavImage& image, const uint8_t* block) {
  if (image.data() != block || image.blockSize() != kWavHeaderSize + 4) return false;
  for (std::size_t i = 0; i < image.blockSize(); ++i)
    if (image.data()[i] != static_cast<uint8_t>(0xA5 ^ i)) return false;
  return true;
}

struct Loaded {
  int32_t result = 0;
  WavImage image;
};

Loaded load(const uint8_t* data, std::size_t size, int mode) {
  MemoryByteSource source(data, size);
  Loaded out;
  out.image = sentinel();
  const uint8_t* before = out.image.data();
  out.result = loadClipFrom(source, out.image, mode);
  const int32_t r = out.result;
  if (r == kWavNotFound || r == kWavBadFormat || r == kWavBadBitDepth) {
    FUZZ_CHECK(isSentinel(out.image, before));
    return out;
  }
  FUZZ_CHECK(r == kWavNoMemory || r > 0);
  if (r == kWavNoMemory) {
    FUZZ_CHECK(out.image.empty());
    return out;
  }
  const WavImage& img = out.image;
  FUZZ_CHECK(!img.empty());
  FUZZ_CHECK(static_cast<std::size_t>(r) == img.blockSize());
  FUZZ_CHECK(img.formatTag() == kFormatPcm);
  FUZZ_CHECK(img.bitsPerSample() == 8 || img.bitsPerSample() == 16);
  FUZZ_CHECK(img.channels() == 1 || img.channels() == 2);
  FUZZ_CHECK(kWavHeaderSize + uint64_t{img.dataSize()} <= img.blockSize());
  // Memory follows the bytes the file holds: at most four output bytes for
  // each byte of the file (IMA ADPCM, the densest coding) and the room of
  // one IMA block past the data.
  FUZZ_CHECK(img.blockSize() <= kWavHeaderSize + 4 * uint64_t{size} + kLargestImaBlockRoom);
  return out;
}

bool sameImage(const Loaded& a, const Loaded& b) {
  if (a.result != b.result || a.image.empty() != b.image.empty()) return false;
  if (a.image.empty()) return true;
  return a.image.blockSize() == b.image.blockSize() &&
         std::memcmp(a.image.data(), b.image.data(), a.image.blockSize()) == 0;
}

// The probe reads the chunk at 20 + the format chunk's low size byte for
// every format; the loader at that place for PCM, at 38 for A-law and
// mu-law, at 40 for IMA ADPCM. Where both agree, so must the durations.
void checkProbeAgrees(const uint8_t* data, std::size_t size, const Loaded& asStored) {
  if (asStored.result <= 0) return;
  const uint16_t tag = getU16(data + 20);
  const unsigned fmtLow = data[16];
  const uint16_t channels = getU16(data + 22);
  const uint32_t rate = getU32(data + 24);
  const uint16_t bits = getU16(data + 34);
  if (rate == 0) return;
  if (channels != 1 && channels != 2) return;
  // Only headers the fixed layout of the loader accepts: others go through
  // the general chunk reader, which may find other chunks.
  if (tag == kFormatPcm && (rate == 44100 || (bits != 8 && bits != 16))) return;
  if ((tag == kFormatALaw || tag == kFormatMuLaw) && (fmtLow != 18 || bits != 8)) return;
  if (tag == kFormatImaAdpcm && (fmtLow != 20 || bits != 4 || getU16(data + 38) == 0)) return;
  if (tag != kFormatPcm && tag != kFormatALaw && tag != kFormatMuLaw && tag != kFormatImaAdpcm) return;
  // The "data" id and its size where both fixed layouts look, in the
  // probe's 64 bytes.
  std::size_t at = 20 + fmtLow;
  if (at + 4 <= size && hasId(data + at, "fact")) at += 12;
  if (at + 4 > 64 || at + 8 > size || !hasId(data + at, "data")) return;

  MemoryByteSource source(data, size);
  int32_t duration = -1;
  const int32_t probed = probeClipFrom(source, duration);
  FUZZ_CHECK(probed == 1);

  const WavImage& img = asStored.image;
  const uint64_t frameBytes = uint64_t{img.channels()} * (img.bitsPerSample() / 8u);
  const uint64_t frames = img.dataSize() / frameBytes;
  const double tenThousandths = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  const int32_t expected =
      tenThousandths >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(tenThousandths);
  FUZZ_CHECK(duration == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Compressed clips (a library decodes them, with other bounds) are
  // fuzz_compressed's.
  {
    MemoryByteSource head(data, size);
    if (isCompressedClip(head)) return 0;
  }
  Loaded modes[3] = {load(data, size, kModeAsStored), load(data, size, kModeLeft), load(data, size, kModeAverage)};
  FUZZ_CHECK(modes[1].result == modes[2].result);
  if (modes[0].result > 0) {
    if (modes[0].image.channels() == 1) {
      FUZZ_CHECK(sameImage(modes[0], modes[1]));
      FUZZ_CHECK(sameImage(modes[0], modes[2]));
    } else {
      FUZZ_CHECK(modes[1].result > 0 && modes[1].image.channels() == 1);
    }
  }
  if (modes[1].result > 0) FUZZ_CHECK(modes[1].image.dataSize() == modes[2].image.dataSize());
  if (size >= 40) checkProbeAgrees(data, size, modes[0]);
  return 0;
}
