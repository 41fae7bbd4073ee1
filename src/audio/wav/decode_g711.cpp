// The A-law and µ-law decoder: each byte expanded to a 16-bit sample, stereo
// made mono as the mode asks.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "audio/wav/clip_decoders.h"
#include "audio/wav/g711.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

// The coded bytes read at a time by each range.
constexpr std::size_t kCodedPieceBytes = 65536;

}  // namespace

AudioResult decodeG711Clip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode) {
  const int16_t* table = clip.format.coding == kFormatALaw ? aLawTable() : muLawTable();
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  const bool mix = mixesToMono(h, mode);
  const uint64_t held = chunk.cut() ? chunk.held / h.channels * h.channels : chunk.held;
  // Bytes of the file that become samples: pairs only when mixing.
  const uint64_t used = mix ? held / 2 * 2 : held;
  const uint64_t dataOut = mix ? used : 2 * used;
  h.formatTag = kFormatPcm;
  h.bitsPerSample = 16;
  if (mix) h.channels = 1;
  h.blockAlign = static_cast<uint16_t>(2 * h.channels);
  h.dataSize = static_cast<uint32_t>(dataOut);
  h.riffSize = h.dataSize + 36;
  h.byteRate = h.sampleRate * h.blockAlign;

  WavImage fresh;
  if (const AudioResult got = allocateClipImage(kWavHeaderSize + dataOut, fresh, image); !got.ok()) return got;
  fresh.setHeader(h);

  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(used, mix ? 2 : 1, 1, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCodedPieceBytes]);
    if (!piece) {
      lacking = true;
      return kRangeComplete;
    }
    // Two bytes of image per byte of the file, or per pair when mixing.
    uint8_t* out = samples + (mix ? first : 2 * first);
    const uint8_t* in = piece.get();
    for (uint64_t done = 0; done < count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kCodedPieceBytes, count - done));
      const std::size_t got = src.readAt(chunk.start + first + done, piece.get(), want);
      if (!mix) {
        for (std::size_t i = 0; i < got; ++i, out += 2) putI16(out, table[in[i]]);
      } else if (mode == LoadMode::Left) {
        for (std::size_t i = 0; i + 1 < got; i += 2, out += 2) putI16(out, table[in[i]]);
      } else {
        for (std::size_t i = 0; i + 1 < got; i += 2, out += 2)
          putI16(out, static_cast<int16_t>((table[in[i]] + table[in[i + 1]]) / 2));
      }
      if (got < want) return static_cast<uint64_t>(out - samples);
      done += want;
    }
    return kRangeComplete;
  });
  if (lacking) return clipNoMemory(image);
  if (shortAt != kRangeComplete) std::memset(samples + shortAt, 0, static_cast<std::size_t>(dataOut - shortAt));
  return deliverClip(fresh, image);
}

}  // namespace kestrova
