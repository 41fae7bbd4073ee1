// The mix's image of a compressed clip (mix_image.h), and the loader's way
// to it (loadCompressedClipForMix).
#include "audio/compressed/mix_image.h"

#include <cstring>
#include <vector>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decode_dispatch.h"
#include "audio/dsp/resample.h"
#include "base/byteio.h"

namespace kestrova::compressed {

CacheKey mixImageKey(const CacheKey& key, LoadMode mode) {
  CacheKey mix = key;
  const char* how = mode == LoadMode::Left ? "left" : mode == LoadMode::Average ? "average" : "as stored";
  mix.variant = "mix image " + std::to_string(kMixRate) + " Hz, stereo " + how + ", " + resamplerVersion();
  return mix;
}

AudioResult mixImageOf(WavHeader h, const SampleReader& read, LoadMode mode, WavHeader& header,
                       const std::function<bool(const uint8_t*, std::size_t)>& write) {
  if (isMixRate(h.sampleRate) || !isResampledRate(h.sampleRate) || h.blockAlign == 0)
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::SampleRate);

  // The image the loader would make in this mode, 16-bit at the clip's rate.
  const unsigned inChannels = h.channels;
  const bool mono = inChannels == 2 && (mode == LoadMode::Left || mode == LoadMode::Average);
  const uint64_t frames = h.dataSize / h.blockAlign;
  if (mono) {
    h.channels = 1;
    h.blockAlign = 2;
    h.byteRate = h.sampleRate * 2;
    h.dataSize = static_cast<uint32_t>(frames * 2);
    h.riffSize = h.dataSize + 36;
  }
  std::vector<uint8_t> piece;
  uint64_t at = 0;
  const auto toFloats = [&](float* dst, std::size_t n) {
    piece.resize(n * 2 * inChannels);
    const std::size_t got = read(at, piece.data(), piece.size());
    // Silence for bytes a read does not give (an entry cut since it was checked).
    if (got < piece.size()) std::memset(piece.data() + got, 0, piece.size() - got);
    at += piece.size();
    const uint8_t* p = piece.data();
    for (std::size_t j = 0; j < n; ++j, p += 2 * inChannels) {
      if (!mono) {
        for (unsigned c = 0; c < inChannels; ++c) dst[j * inChannels + c] = getI16(p + 2 * c) / 32768.0f;
      } else if (mode == LoadMode::Left) {
        dst[j] = getI16(p) / 32768.0f;
      } else {
        dst[j] = static_cast<int16_t>((getI16(p) + getI16(p + 2)) / 2) / 32768.0f;
      }
    }
  };
  return resampleFramesTo(h, frames, kMixRate, header, toFloats, write);
}

bool entrySamples(ByteSource& file, WavHeader& h, SampleReader& read) {
  uint8_t head[kWavHeaderSize];
  if (file.readAt(0, head, kWavHeaderSize) != kWavHeaderSize) return false;
  h = WavHeader::read(head);
  read = [&file](uint64_t at, uint8_t* dst, std::size_t n) { return file.readAt(kWavHeaderSize + at, dst, n); };
  return true;
}

bool MixImageWriter::make(const WavHeader& h, const SampleReader& read) {
  if (isMixRate(h.sampleRate) || !isResampledRate(h.sampleRate)) return false;
  writer.emplace(key);
  made = writer->isOpen() && mixImageOf(h, read, mode, header, [this](const uint8_t* bytes, std::size_t n) {
                               return writer->write(bytes, n);
                             }).ok();
  return made;
}
void MixImageWriter::commit() {
  if (!made || !writer) return;
  uint8_t head[kWavHeaderSize];
  header.write(head);
  committed = !writer->commit(head).empty();
}

void storeMixImage(const CacheKey& key, CacheEntry& entry, LoadMode mode) {
  WavHeader h;
  SampleReader read;
  if (!entrySamples(entry, h, read)) return;
  MixImageWriter mix(key, mode);
  if (mix.make(h, read) && entry.samplesIntact()) mix.commit();
}

}  // namespace kestrova::compressed

namespace kestrova {

using namespace compressed;

bool loadCompressedClipForMix(const std::string& path, WavImage& image, LoadMode mode, AudioResult& result) {
  FileByteSource source(path);
  return loadCompressedClipForMix(source, path, image, mode, result);
}

bool loadCompressedClipForMix(FileByteSource& source, const std::string& path, WavImage& image, LoadMode mode,
                              AudioResult& result) {
  // Most clips are WAV files: their first bytes say so before any lookup
  // in the cache (a stat, the real path's links, two entries looked for).
  // The file stays open for its decoding, should it come to that.
  // What is not a file (a named pipe could block) is left to the usual
  // load, which names it.
  if (!source.isOpen() || !specialFileFailure(path).ok() || !isCompressedClip(source)) return false;
  CacheKey key;
  if (!cacheKeyOf(path, key)) return false;
  // The mix's image kept in the cache: read as it stands.
  const CacheKey mixKey = mixImageKey(key, mode);
  if (WavImage kept; readCacheEntry(mixKey, kept)) {
    if (kept.sampleRate() == kMixRate) {
      const auto size = static_cast<int32_t>(kept.blockSize());
      image = std::move(kept);
      result = AudioResult::success(size);
      return true;
    }
  }
  // A clip the mix takes at its own rate goes the usual way: known from
  // its entry's header, before its samples are checked (as they are read).
  CacheEntry entry;
  if (openCacheEntry(key, EntryCheck::Header, entry)) {
    const uint32_t rate = entry.header().sampleRate;
    if (isMixRate(rate) || !isResampledRate(rate)) return false;
  } else {
    Decoded decoded;
    if (!decodeToWav(source, &key, decoded).ok() || !decoded.opened.isOpen()) return false;
    entry = std::move(decoded.opened);
  }
  WavHeader h;
  SampleReader read;
  if (!entrySamples(entry, h, read)) return false;
  WavImage made;
  WavHeader header;
  uint8_t* at = nullptr;
  const AudioResult r = mixImageOf(h, read, mode, header, [&](const uint8_t* bytes, std::size_t n) {
    if (made.empty()) {  // the header is set before the first samples
      made = WavImage::allocate(kWavHeaderSize + std::size_t{header.dataSize});
      if (made.empty()) return false;
      at = made.samples();
    }
    std::memcpy(at, bytes, n);
    at += n;
    return true;
  });
  // A damaged entry: the usual way decodes the clip again.
  if (r.kind == AudioFailure::UnsupportedCoding || !entry.samplesIntact()) return false;
  if (r.ok() && made.empty()) made = WavImage::allocate(kWavHeaderSize + std::size_t{header.dataSize});
  if (!r.ok() || made.empty()) {
    image.reset();
    result = AudioResult::failure(AudioFailure::NoMemory);
    return true;
  }
  made.setHeader(header);
  // Kept for the next build, which then reads it as it stands.
  CacheEntryWriter writer(mixKey);
  if (writer.isOpen() && writer.write(made.samples(), header.dataSize)) writer.commit(made.data());
  const auto size = static_cast<int32_t>(made.blockSize());
  image = std::move(made);
  result = AudioResult::success(size);
  return true;
}

}  // namespace kestrova
