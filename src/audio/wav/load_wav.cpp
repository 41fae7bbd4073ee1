// Reading a WAV clip into a PCM image (PCM, A-law, µ-law or IMA ADPCM).
//
// The layout is first looked for in the first bytes of the file: the format
// fields at 20-35, then the "data" chunk at a place fixed by the format tag,
// with at most one "fact" chunk (taken as 12 bytes) before it. The image
// header is then the file's first 36 bytes with fmtSize 16, followed by
// "data" and the image's data size, with the changes each format's
// conversion needs.
//
// When those places hold no "data" chunk, or the tag or the bit depth is not
// one of theirs, the general reader (wav_chunks.h) walks the chunks of the
// file instead: "fmt " and "data" wherever they stand, extensible headers,
// 24- and 32-bit PCM and IEEE float, which become 16-bit samples. Its image
// header is the canonical one made from the format: tag 1, riffSize =
// dataSize + 36, byteRate = sampleRate × blockAlign. Both ways end in the
// same decoders.
//
// The data is what the file actually holds: a declared size beyond the end
// of the file (streaming writers put 0x7FFFF000 or 0xFFFFFFFF there) is cut
// to the bytes present, so no memory is ever taken on the word of a header.
//
// The samples are converted in pieces straight into the image, allocated
// once at its final size, by the decoder of the clip's coding
// (clip_decoders.h: decode_pcm.cpp, decode_g711.cpp, decode_ima.cpp). A
// large clip loaded from its file is read in ranges on several
// threads (range_reader.h), each through its own handle of the file and
// into its own part of the image; the result is the one pass's from the
// start, up to the silence after data that ran short.
//

#include "audio/wav/load_wav.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/byteio.h"

namespace kestrova {

namespace {

// "data" must start within this many bytes of the file.
constexpr std::size_t kDataIdLimit = 80;
// Bytes read for the header: the limit plus the size field of a "data" id
// that starts just below it.
constexpr std::size_t kHeadRead = kDataIdLimit + 8;
// Bytes 0-35 are copied into every image's header.
constexpr std::size_t kCopiedHeader = 36;

// Places of the "data" chunk (or of a "fact" chunk before it) in the coded
// layouts, of the format fields, and of samplesPerBlock in IMA ADPCM files.
constexpr std::size_t kG711ChunkAt = 38;
constexpr std::size_t kImaChunkAt = 40;
constexpr std::size_t kFormatTagAt = 20;
constexpr std::size_t kChannelsAt = 22;
constexpr std::size_t kBitsPerSampleAt = 34;
constexpr std::size_t kImaSamplesPerBlockAt = 38;

// The bytes read from the start of the file; only the first `got` exist.
struct Head {
  uint8_t bytes[kHeadRead] = {};
  std::size_t got = 0;

  bool holds(std::size_t offset, std::size_t n) const { return offset + n <= got; }
};

// Finds "data" at `at`, or 12 bytes further on when a "fact" chunk stands at
// `at`. A failure names where "data" was looked for: it is not there, lies
// past the limit, or its size field is missing from the file.
AudioResult findData(const Head& head, ByteSource& source, std::size_t at, WavData& chunk) {
  if (head.holds(at, 4) && hasId(head.bytes + at, "fact")) at += 12;
  if (at + 4 > kDataIdLimit || !head.holds(at, 8) || !hasId(head.bytes + at, "data"))
    return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::DataChunk, at);
  chunk.start = at + 8;
  chunk.declared = getU32(head.bytes + at + 4);
  const uint64_t size = source.size();
  const uint64_t avail = size > chunk.start ? size - chunk.start : 0;
  chunk.held = std::min(chunk.declared, avail);
  return AudioResult::success(0);
}

// The image header before the format's own changes.
WavHeader headerFromFile(const Head& head) {
  uint8_t bytes[kWavHeaderSize] = {};
  std::memcpy(bytes, head.bytes, kCopiedHeader);
  WavHeader h = WavHeader::read(bytes);
  h.fmtSize = 16;
  h.dataId = {'d', 'a', 't', 'a'};
  return h;
}

// The image header of a clip found by the chunk walk, before the coding's
// own changes: canonical, from the format fields.
WavHeader canonicalHeader(const WavFormat& f) {
  WavHeader h;
  h.formatTag = f.coding;
  h.channels = f.channels;
  h.sampleRate = f.sampleRate;
  h.bitsPerSample = f.bitsPerSample;
  h.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  h.byteRate = f.sampleRate * h.blockAlign;
  return h;
}

AudioResult unsupported(AudioField field, std::size_t at) {
  return AudioResult::failure(AudioFailure::UnsupportedCoding, field, at);
}

}  // namespace

// --- Sniffing: the fixed layouts of the first bytes, then the chunk walk -------

namespace {

// Finds the clip by the fixed layout of its tag, or says why not.
AudioResult findFixedLayout(ByteSource& source, ClipLayout& clip) {
  Head head;
  head.got = source.readAt(0, head.bytes, kHeadRead);
  if (head.got == 0) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Header, 0);
  if (head.got < kCopiedHeader) return AudioResult::failure(AudioFailure::Truncated, AudioField::Header, head.got);
  const uint16_t tag = getU16(head.bytes + kFormatTagAt);
  std::size_t dataAt = 0;
  switch (tag) {
    case kFormatPcm:
      dataAt = 20 + std::size_t{head.bytes[16]};
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      dataAt = kG711ChunkAt;
      break;
    case kFormatImaAdpcm:
      dataAt = kImaChunkAt;
      break;
    default:
      return unsupported(AudioField::FormatTag, kFormatTagAt);
  }
  if (const AudioResult found = findData(head, source, dataAt, clip.data); !found.ok()) return found;
  clip.header = headerFromFile(head);
  const WavHeader& h = clip.header;
  if (h.channels < 1 || h.channels > 2) return unsupported(AudioField::Channels, kChannelsAt);
  switch (tag) {
    case kFormatPcm:
      if (h.bitsPerSample != 8 && h.bitsPerSample != 16)
        return unsupported(AudioField::BitsPerSample, kBitsPerSampleAt);
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      if (h.bitsPerSample != 8) return unsupported(AudioField::BitsPerSample, kBitsPerSampleAt);
      break;
    default:
      clip.format.samplesPerBlock = getU16(head.bytes + kImaSamplesPerBlockAt);
      if (h.bitsPerSample != 4) return unsupported(AudioField::BitsPerSample, kBitsPerSampleAt);
      // A block that declares no sample is shorter than its own header:
      // such a file cannot be decoded.
      if (clip.format.samplesPerBlock == 0) return unsupported(AudioField::SamplesPerBlock, kImaSamplesPerBlockAt);
      break;
  }
  clip.format.fileTag = tag;
  clip.format.coding = tag;
  clip.format.channels = h.channels;
  clip.format.sampleRate = h.sampleRate;
  clip.format.bitsPerSample = h.bitsPerSample;
  clip.format.validBits = h.bitsPerSample;
  return AudioResult::success(0);
}

// The layout of the clip: the fixed layouts first; when they refuse, the
// chunk walk decides, and a file it cannot read either keeps the refusal
// of the fixed layouts.
}  // namespace

AudioResult findWavLayout(ByteSource& source, ClipLayout& clip) {
  const AudioResult fixed = findFixedLayout(source, clip);
  if (fixed.ok()) return fixed;
  WavLayout layout;
  if (!walkWavChunks(source, layout).ok()) return fixed;
  clip = ClipLayout();
  clip.format = layout.format;
  clip.data = layout.data;
  clip.header = canonicalHeader(layout.format);
  clip.general = true;
  return AudioResult::success(0);
}

// --- Dispatch --------------------------------------------------------------------

namespace {

ClipDecoder decoderFor(uint16_t coding) {
  switch (coding) {
    case kFormatALaw:
    case kFormatMuLaw:
      return decodeG711Clip;
    case kFormatImaAdpcm:
      return decodeImaClip;
    default:  // PCM and IEEE float: the layout's checks admit no other coding
      return decodePcmClip;
  }
}

}  // namespace

AudioResult decodeWavClip(ByteSource& source, const SourceOpener* open, const ClipLayout& clip, WavImage& image,
                          LoadMode mode, ClipRate rate) {
  RangeReader reader(source, open);
  ClipLayout at = clip;
  at.rate = rate;
  return decoderFor(clip.format.coding)(reader, at, image, mode);
}

AudioResult loadWavFrom(ByteSource& source, const SourceOpener* open, WavImage& image, LoadMode mode, ClipRate rate) {
  ClipLayout clip;
  if (const AudioResult found = findWavLayout(source, clip); !found.ok()) return found;
  return decodeWavClip(source, open, clip, image, mode, rate);
}

SourceOpener reopenerOf(const std::string& path, const ByteSource& source) {
  // Worker threads of a large clip read through handles of their own, on
  // the same file (one of another size is not taken: its range is then
  // read through the first handle).
  const uint64_t size = source.size();
  return [path, size]() -> std::unique_ptr<ByteSource> {
    std::unique_ptr<FileByteSource> own(new (std::nothrow) FileByteSource(path));
    if (!own || !own->isOpen() || own->size() != size) return nullptr;
    return own;
  };
}

AudioResult loadWavFile(const std::string& path, WavImage& image, LoadMode mode, ClipRate rate) {
  FileByteSource source(path);
  if (!source.isOpen()) return openFailure(path);
  const SourceOpener open = reopenerOf(path, source);
  return loadWavFrom(source, &open, image, mode, rate);
}

// --- Shared by the decoders --------------------------------------------------------

AudioResult allocateClipImage(uint64_t blockSize, WavImage& fresh, WavImage& image) {
  if (blockSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    image.reset();
    return AudioResult::failure(AudioFailure::TooLarge, AudioField::DataChunk);
  }
  fresh = WavImage::allocate(static_cast<std::size_t>(blockSize));
  if (fresh.empty()) return clipNoMemory(image);
  return AudioResult::success(0);
}

AudioResult clipNoMemory(WavImage& image) {
  image.reset();
  return AudioResult::failure(AudioFailure::NoMemory);
}

AudioResult deliverClip(WavImage& fresh, WavImage& image) {
  const auto size = static_cast<int32_t>(fresh.blockSize());
  image = std::move(fresh);
  return AudioResult::success(size);
}

}  // namespace kestrova
