#include "audio/wav/wav_chunks.h"

#include <algorithm>

#include "audio/audio_result.h"
#include "audio/dsp/downmix.h"
#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

constexpr uint64_t kFirstChunk = 12;
constexpr uint64_t kChunkHeader = 8;
// The format fields read: the 40 bytes of an extensible format chunk.
constexpr std::size_t kFormatRead = 40;
constexpr std::size_t kBasicFormat = 16;    // tag .. bitsPerSample
constexpr std::size_t kWithExtraSize = 18;  // + the extra-size field
constexpr std::size_t kImaFormat = 20;      // + samplesPerBlock
constexpr std::size_t kExtensibleFormat = 40;

// Bytes 2..15 of every sub-format GUID of the form
// xxxxxxxx-0000-0010-8000-00AA00389B71, whose first 16 bits are the tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Speaker bits of the extensible header's channel mask.
constexpr uint32_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCentre = 0x4, kLfe = 0x8, kBackLeft = 0x10,
                   kBackRight = 0x20, kBackCentre = 0x100, kSideLeft = 0x200, kSideRight = 0x400;

// Whether `channels` with `mask` lie in the order the fold takes for their
// count (a mask of 0 says nothing: the usual order is taken).
bool foldedLayout(unsigned channels, uint32_t mask) {
  if (mask == 0) return true;
  const uint32_t fronts = kFrontLeft | kFrontRight;
  switch (channels) {
    case 3:
      return mask == (fronts | kFrontCentre);
    case 4:
      return mask == (fronts | kBackLeft | kBackRight) || mask == (fronts | kSideLeft | kSideRight);
    case 5:
      return mask == (fronts | kFrontCentre | kBackLeft | kBackRight) ||
             mask == (fronts | kFrontCentre | kSideLeft | kSideRight);
    case 6:
      return mask == (fronts | kFrontCentre | kLfe | kBackLeft | kBackRight) ||
             mask == (fronts | kFrontCentre | kLfe | kSideLeft | kSideRight);
    case 7:
      return mask == (fronts | kFrontCentre | kLfe | kBackCentre | kSideLeft | kSideRight);
    case 8:
      return mask == (fronts | kFrontCentre | kLfe | kBackLeft | kBackRight | kSideLeft | kSideRight);
    default:
      return false;
  }
}

// The format chunk's fields `f` of `size` bytes, whose body starts at byte
// `at` of the file (the places of the failures).
AudioResult readFormat(const uint8_t* f, uint64_t size, uint64_t at, WavFormat& out) {
  const auto refused = [at](AudioField field, uint64_t offset) {
    return AudioResult::failure(AudioFailure::UnsupportedCoding, field, at + offset);
  };
  const AudioResult shortChunk = refused(AudioField::FmtChunk, 0);
  if (size < kBasicFormat) return shortChunk;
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
      if (size < kWithExtraSize) return shortChunk;
      break;
    case kFormatImaAdpcm:
      if (size < kImaFormat) return shortChunk;
      out.samplesPerBlock = getU16(f + 18);
      break;
    case kFormatExtensible: {
      if (size < kExtensibleFormat) return shortChunk;
      if (!std::equal(kGuidTail, kGuidTail + sizeof kGuidTail, f + 26)) return refused(AudioField::FormatTag, 24);
      out.coding = getU16(f + 24);
      if (out.coding != kFormatPcm && out.coding != kFormatIeeeFloat && out.coding != kFormatALaw &&
          out.coding != kFormatMuLaw)
        return refused(AudioField::FormatTag, 24);
      // 0 means the writer did not say: the whole container is significant.
      const uint16_t valid = getU16(f + 18);
      if (valid != 0) out.validBits = valid;
      out.channelMask = getU32(f + 20);
      break;
    }
    default:
      return refused(AudioField::FormatTag, 0);
  }

  // More than two channels: PCM and float, in one of the layouts the fold
  // knows (downmix.h), which the reader folds down to stereo.
  const bool wide = out.coding == kFormatPcm || out.coding == kFormatIeeeFloat;
  if (out.channels < 1 || out.channels > (wide ? kMaxClipChannels : 2u) ||
      (out.channels > 2 && !foldedLayout(out.channels, out.channelMask)))
    return refused(AudioField::Channels, 2);
  const uint16_t bits = out.bitsPerSample;
  const AudioResult badBits = refused(AudioField::BitsPerSample, 14);
  switch (out.coding) {
    case kFormatPcm:
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return badBits;
      if (out.validBits > bits) return badBits;
      break;
    case kFormatIeeeFloat:
      if (bits != 32 && bits != 64) return badBits;
      out.validBits = bits;
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      if (bits != 8) return badBits;
      break;
    default:  // IMA ADPCM
      if (bits != 4) return badBits;
      if (out.samplesPerBlock == 0) return refused(AudioField::SamplesPerBlock, 18);
      break;
  }
  return AudioResult::success(0);
}

}  // namespace

AudioResult walkWavChunks(ByteSource& source, WavLayout& layout) {
  const uint64_t fileSize = source.size();
  uint8_t format[kFormatRead] = {};
  uint64_t formatSize = 0;
  uint64_t formatAt = 0;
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
      formatAt = body;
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
  if (!haveFormat) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::FmtChunk, pos);
  if (!haveData) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::DataChunk, pos);
  WavFormat f;
  const AudioResult result = readFormat(format, formatSize, formatAt, f);
  if (!result.ok()) return result;
  layout.format = f;
  layout.data = data;
  return result;
}

int32_t readWavLayout(ByteSource& source, WavLayout& layout) {
  return resultCode(walkWavChunks(source, layout), AudioCall::Load);
}

}  // namespace kestrova
