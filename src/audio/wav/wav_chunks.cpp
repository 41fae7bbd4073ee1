#include "audio/wav/wav_chunks.h"

#include <algorithm>

#include "audio/audio_result.h"
#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

constexpr uint64_t kFirstChunk = 12;
constexpr uint64_t kChunkHeader = 8;
// The format fields read: the 40 bytes of an extensible format chunk.
constexpr std::size_t kFormatRead = 40;
constexpr std::size_t kBasicFormat = 16;     // tag .. bitsPerSample
constexpr std::size_t kWithExtraSize = 18;   // + the extra-size field
constexpr std::size_t kImaFormat = 20;       // + samplesPerBlock
constexpr std::size_t kExtensibleFormat = 40;

// Bytes 2..15 of every sub-format GUID of the form
// xxxxxxxx-0000-0010-8000-00AA00389B71, whose first 16 bits are the tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

int32_t readFormat(const uint8_t* f, uint64_t size, WavFormat& out) {
  if (size < kBasicFormat) return kWavBadFormat;
  out.fileTag = getU16(f);
  out.channels = getU16(f + 2);
  out.sampleRate = getU32(f + 4);
  out.bitsPerSample = getU16(f + 14);
  out.validBits = out.bitsPerSample;
  out.coding = out.fileTag;
  switch (out.fileTag) {
    case kFormatPcm:
    case kFormatIeeeFloat:
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      if (size < kWithExtraSize) return kWavBadFormat;
      break;
    case kFormatImaAdpcm:
      if (size < kImaFormat) return kWavBadFormat;
      out.samplesPerBlock = getU16(f + 18);
      break;
    case kFormatExtensible: {
      if (size < kExtensibleFormat) return kWavBadFormat;
      if (!std::equal(kGuidTail, kGuidTail + sizeof kGuidTail, f + 26)) return kWavBadFormat;
      out.coding = getU16(f + 24);
      if (out.coding != kFormatPcm && out.coding != kFormatIeeeFloat &&
          out.coding != kFormatALaw && out.coding != kFormatMuLaw)
        return kWavBadFormat;
      // 0 means the writer did not say: the whole container is significant.
      const uint16_t valid = getU16(f + 18);
      if (valid != 0) out.validBits = valid;
      break;
    }
    default:
      return kWavBadFormat;
  }

  if (out.channels < 1 || out.channels > 2) return kWavBadBitDepth;
  const uint16_t bits = out.bitsPerSample;
  switch (out.coding) {
    case kFormatPcm:
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kWavBadBitDepth;
      if (out.validBits > bits) return kWavBadBitDepth;
      break;
    case kFormatIeeeFloat:
      if (bits != 32 && bits != 64) return kWavBadBitDepth;
      out.validBits = bits;
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      if (bits != 8) return kWavBadBitDepth;
      break;
    default:  // IMA ADPCM
      if (bits != 4 || out.samplesPerBlock == 0) return kWavBadBitDepth;
      break;
  }
  return 0;
}

}  // namespace

int32_t readWavLayout(ByteSource& source, WavLayout& layout) {
  const uint64_t fileSize = source.size();
  uint8_t format[kFormatRead] = {};
  uint64_t formatSize = 0;
  bool haveFormat = false;
  bool haveData = false;
  WavData data;

  uint64_t pos = kFirstChunk;
  while (!(haveFormat && haveData) && pos + kChunkHeader <= fileSize) {
    uint8_t header[kChunkHeader];
    if (source.readAt(pos, header, kChunkHeader) != kChunkHeader) break;
    const uint64_t size = getU32(header + 4);
    const uint64_t body = pos + kChunkHeader;
    if (!haveFormat && hasId(header, "fmt ")) {
      // A format chunk cut by the end of the file is no format chunk.
      if (size > fileSize - body) break;
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size, kFormatRead));
      if (source.readAt(body, format, want) != want) break;
      formatSize = size;
      haveFormat = true;
    } else if (!haveData && hasId(header, "data")) {
      data.start = body;
      data.declared = size;
      data.held = std::min(size, fileSize - body);
      haveData = true;
      if (data.cut()) break;  // nothing can follow a chunk that the file ends in
    }
    pos = body + size + (size & 1);
  }
  if (!haveFormat || !haveData) return kWavNotFound;
  WavFormat f;
  const int32_t result = readFormat(format, formatSize, f);
  if (result != 0) return result;
  layout.format = f;
  layout.data = data;
  return 0;
}

}  // namespace kestrova
