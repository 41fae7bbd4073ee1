// Writing a 16-bit PCM image as an IMA ADPCM WAV file with 256-byte blocks.
//
// File layout: a 48-byte header (RIFF, a 20-byte "fmt " chunk ending with the
// extra-size field 2 and samplesPerBlock, "data" and its size D), then the
// blocks. The last block, when the frames do not fill it, is coded from its
// frames padded with zeros and cut after the groups its frames need.
//
// The file is replaced atomically: it goes to a temporary file beside the
// target, which takes the target's name only once every byte is written and
// flushed. Any failure leaves an earlier file of that name as it was.
#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/adpcm.h"
#include "audio/atomic_file.h"
#include "audio/audio.h"
#include "audio/byteio.h"
#include "audio/clip_path.h"

namespace kestrova {

namespace {

constexpr std::size_t kOutHeaderBytes = 48;
// Blocks coded into the output buffer before each write.
constexpr std::size_t kBlocksPerWrite = 16;

// Bytes kept of a final block of r frames (0 < r < s): its headers and the
// groups carrying samples 1 .. r-1 of each channel.
uint32_t shortBlockBytes(uint32_t r, unsigned h) { return 4 * h * ((r + 6) / 8 + 1); }

void writeHeader(uint8_t* p, unsigned h, uint32_t sampleRate, uint32_t s, uint32_t d) {
  std::copy_n("RIFF", 4, p);
  putU32(p + 4, d + 40);
  std::copy_n("WAVE", 4, p + 8);
  std::copy_n("fmt ", 4, p + 12);
  putU32(p + 16, 20);
  putU16(p + 20, kFormatImaAdpcm);
  putU16(p + 22, static_cast<uint16_t>(h));
  putU32(p + 24, sampleRate);
  putU32(p + 28, static_cast<uint32_t>(uint64_t{sampleRate} * kAdpcmWriteBlockBytes / s));
  putU16(p + 32, static_cast<uint16_t>(kAdpcmWriteBlockBytes));
  putU16(p + 34, 4);
  putU16(p + 36, 2);
  putU16(p + 38, static_cast<uint16_t>(s));
  std::copy_n("data", 4, p + 40);
  putU32(p + 44, d);
}

}  // namespace

int32_t writeWav(const std::string& folder, const std::string& name, const WavImage* image,
                 int formatCode) {
  // Every refusal comes before anything is created, so a refused call
  // never touches a file.
  if (!image || image->empty()) return kWavNotFound;
  if (image->formatTag() != kFormatPcm || formatCode != kFormatImaAdpcm) return kWavBadFormat;
  if (image->bitsPerSample() != 16) return kWavBadBitDepth;
  const unsigned h = image->channels();
  if (h != 1 && h != 2) return kWavBadFormat;

  const uint32_t s = h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
  // Never read past the image's block, whatever its dataSize claims.
  const uint64_t held = image->blockSize() - kWavHeaderSize;
  const uint64_t dataBytes = std::min<uint64_t>(image->dataSize(), held);
  const uint64_t frames = dataBytes / (2 * h);
  const uint64_t wholeBlocks = frames / s;
  const uint32_t r = static_cast<uint32_t>(frames % s);
  const uint32_t tailBytes = r ? shortBlockBytes(r, h) : 0;
  // At most 2^31 frames give at most ~1.1e9 bytes: D and 48 + D fit.
  const uint32_t d = static_cast<uint32_t>(wholeBlocks * kAdpcmWriteBlockBytes + tailBytes);

  AtomicFile file;
  if (!file.open(clipPathForLoad(folder, name))) return kWavNoMemory;

  uint8_t header[kOutHeaderBytes];
  writeHeader(header, h, image->sampleRate(), s, d);
  bool ok = file.write(header, sizeof header);

  std::array<int16_t, kAdpcmMonoSamplesPerBlock> pcm{};  // one block of frames
  static_assert(kAdpcmMonoSamplesPerBlock >= 2 * kAdpcmStereoSamplesPerBlock);
  std::array<uint8_t, kBlocksPerWrite * kAdpcmWriteBlockBytes> coded;
  const std::size_t blockSamples = std::size_t{s} * h;
  const uint8_t* src = image->samples();
  std::size_t pending = 0;  // coded bytes waiting in `coded`

  const uint64_t blocks = wholeBlocks + (r ? 1 : 0);
  for (uint64_t b = 0; b < blocks && ok; ++b) {
    const bool last = b == wholeBlocks;  // only the short block reaches this
    const std::size_t n = last ? std::size_t{r} * h : blockSamples;
    for (std::size_t i = 0; i < n; ++i, src += 2) pcm[i] = getI16(src);
    std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(n),
              pcm.begin() + static_cast<std::ptrdiff_t>(blockSamples), int16_t{0});
    adpcmEncodeBlock(pcm.data(), h, coded.data() + pending);
    pending += last ? tailBytes : kAdpcmWriteBlockBytes;
    if (pending + kAdpcmWriteBlockBytes > coded.size() || b + 1 == blocks) {
      ok = file.write(coded.data(), pending);
      pending = 0;
    }
  }
  if (!ok || !file.commit()) return kWavNoMemory;  // the temporary file is gone
  return static_cast<int32_t>(kOutHeaderBytes + d);
}

}  // namespace kestrova
