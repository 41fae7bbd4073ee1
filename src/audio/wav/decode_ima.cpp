// The IMA ADPCM decoder: whole blocks decoded by the codec (adpcm.h), the
// last block perhaps in part; stereo made mono as the mode asks.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "audio/wav/adpcm.h"
#include "audio/wav/clip_decoders.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

// IMA ADPCM blocks are read this many bytes at a time (at least one block).
constexpr std::size_t kImaReadBytes = 65536;

// Appends `count` decoded frames (interleaved) to `out` as the mode keeps
// them; returns the samples written.
std::size_t appendImaFrames(const int16_t* frames, std::size_t count, unsigned channels, bool mix, LoadMode mode,
                            uint8_t* out) {
  if (!mix) {
    const std::size_t n = count * channels;
    for (std::size_t i = 0; i < n; ++i) putI16(out + 2 * i, frames[i]);
    return n;
  }
  if (mode == LoadMode::Left) {
    for (std::size_t j = 0; j < count; ++j) putI16(out + 2 * j, frames[2 * j]);
  } else {
    for (std::size_t j = 0; j < count; ++j)
      putI16(out + 2 * j, static_cast<int16_t>((frames[2 * j] + frames[2 * j + 1]) / 2));
  }
  return count;
}

}  // namespace

AudioResult decodeImaClip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode) {
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  const uint32_t s = clip.format.samplesPerBlock;

  const unsigned channels = h.channels;
  const bool mix = mixesToMono(h, mode);
  const unsigned outChannels = mix ? 1 : channels;
  const uint64_t k = adpcmBlockBytes(s, channels);
  // What a whole block really decodes to: s itself for every consistent
  // file (s = 8m + 1), fewer when s claims more than its block can carry.
  const uint64_t perBlock = adpcmBlockSamples(static_cast<std::size_t>(k), channels);
  const uint64_t wholeBlocks = chunk.held / k;
  const uint64_t shortBytes = chunk.held % k;
  const uint64_t blocks = wholeBlocks + (shortBytes ? 1 : 0);
  const uint64_t frames = wholeBlocks * perBlock + adpcmBlockSamples(static_cast<std::size_t>(shortBytes), channels);
  const uint64_t dataOut = 2 * outChannels * frames;
  // Room for B whole blocks of s samples; the block size is also the result.
  const uint64_t blockSize = kWavHeaderSize + 2 * outChannels * blocks * s;

  h.formatTag = kFormatPcm;
  h.bitsPerSample = 16;
  h.channels = static_cast<uint16_t>(outChannels);
  h.blockAlign = static_cast<uint16_t>(2 * outChannels);
  h.dataSize = static_cast<uint32_t>(dataOut);
  h.riffSize = h.dataSize + 36;
  h.byteRate = h.sampleRate * h.blockAlign;

  WavImage fresh;
  if (const AudioResult got = allocateClipImage(blockSize, fresh, image); !got.ok()) return got;
  fresh.setHeader(h);

  // Per thread: the coded bytes of several blocks (at least one, never more
  // than the file holds) and one block's decoded frames.
  const uint64_t blocksPerRead = std::max<uint64_t>(1, kImaReadBytes / k);
  const std::size_t bufferBytes = static_cast<std::size_t>(std::min(k * blocksPerRead, chunk.held));
  const std::size_t bufferFrames = adpcmBlockSamples(static_cast<std::size_t>(std::min(k, chunk.held)), channels);
  const std::size_t outFrameBytes = 2 * outChannels;
  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(blocks, 1, k, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> coded(new (std::nothrow) uint8_t[bufferBytes + 1]);
    std::unique_ptr<int16_t[]> decoded(new (std::nothrow) int16_t[bufferFrames * channels + 1]);
    if (!coded || !decoded) {
      lacking = true;
      return kRangeComplete;
    }
    // Block b's frames start at frame b * perBlock of the image.
    uint64_t frame = first * perBlock;
    uint8_t* out = samples + frame * outFrameBytes;
    for (uint64_t b = first; b < first + count;) {
      const uint64_t offset = b * k;
      const uint64_t n = std::min(blocksPerRead, first + count - b);
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(n * k, chunk.held - offset));
      const std::size_t got = src.readAt(chunk.start + offset, coded.get(), want);
      // Each block read (the last one perhaps in part) is decoded; a read
      // that ends early ends the data there.
      for (std::size_t at = 0; at < got; at += static_cast<std::size_t>(k), ++b) {
        const std::size_t bytes = static_cast<std::size_t>(std::min<uint64_t>(k, got - at));
        const uint64_t fit =
            std::min<uint64_t>(adpcmDecodeBlock(coded.get() + at, bytes, channels, decoded.get()), frames - frame);
        out += 2 * appendImaFrames(decoded.get(), static_cast<std::size_t>(fit), channels, mix, mode, out);
        frame += fit;
      }
      if (got < want) return static_cast<uint64_t>(out - samples);
    }
    return kRangeComplete;
  });
  if (lacking) return clipNoMemory(image);
  // Silence for anything a failed read left out, and zeros in the room past
  // the sound.
  const uint64_t end = shortAt == kRangeComplete ? dataOut : std::min(shortAt, dataOut);
  std::memset(samples + end, 0, static_cast<std::size_t>(fresh.blockSize() - kWavHeaderSize - end));
  return deliverClip(fresh, image);
}

}  // namespace kestrova
