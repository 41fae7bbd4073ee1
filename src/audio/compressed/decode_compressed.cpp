// The entry points of the compressed clips (decode_compressed.h): the
// loader's and the probe's way from a clip file to its decoded WAV, through
// the decoded cache when the clip is a file. The jobs behind them have files
// of their own: the sinks (decode_sinks), the choice of library and the
// checks (decode_dispatch), decoding in ranges (decode_ranges), the mix's
// image (mix_image) and decoding ahead on the pool (decode_ahead).
#include "audio/compressed/decode_compressed.h"

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_dispatch.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav/load_wav.h"

namespace kestrova {

using namespace compressed;

bool isCompressedClip(ByteSource& source) { return sniffCompressed(source) != CompressedKind::None; }

AudioResult loadCompressedClip(ByteSource& source, const std::string* path, WavImage& image, LoadMode mode,
                               ClipRate rate) {
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  // The entry is read once, its samples checked as they are read: a
  // damaged one is decoded again, never used nor blamed on the clip.
  const auto loadEntry = [mode, rate](CacheEntry& entry, WavImage& loaded) {
    const SourceOpener open = [&entry] { return entry.view(); };
    return loadWavFrom(entry, &open, loaded, mode, rate);
  };
  if (keyed) {
    CacheEntry entry;
    if (openCacheEntry(key, EntryCheck::Header, entry)) {
      WavImage loaded;
      const AudioResult r = loadEntry(entry, loaded);
      if (r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) {
        image.reset();
        return r;
      }
      if (r.ok() && entry.samplesIntact()) {
        image = std::move(loaded);
        return r;
      }
    }
  }
  Decoded decoded;
  const AudioResult r = decodeToWav(source, keyed ? &key : nullptr, decoded);
  if (!r.ok()) {
    if (r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) image.reset();
    return r;
  }
  if (decoded.opened.isOpen()) return loadEntry(decoded.opened, image);
  // The decoded WAV is the image the loader would make of it as stored
  // (16-bit PCM, canonical header), unless a 44 100 Hz clip is halved:
  // taken over as it is, never copied (a long clip decoded without the
  // cache then costs its size once).
  if (mode == LoadMode::AsStored && !(rate == ClipRate::Halved44100 && decoded.rate == 44100)) {
    WavImage taken = decoded.memory.toImage();
    if (!taken.empty()) {
      const auto size = static_cast<int32_t>(taken.blockSize());
      image = std::move(taken);
      return AudioResult::success(size);
    }
  }
  MemoryByteSource memory(decoded.memory.data(), decoded.memory.size());
  return loadWavFrom(memory, nullptr, image, mode, rate);
}

AudioResult decodeCompressedToWav(ByteSource& source, std::vector<uint8_t>& wav) {
  Decoded decoded;
  const AudioResult r = decodeToWav(source, nullptr, decoded);
  wav.assign(decoded.memory.data(), decoded.memory.data() + decoded.memory.size());
  return r;
}

AudioResult probeCompressedClip(ByteSource& source, const std::string* path, int32_t& duration) {
  duration = 0;
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  if (keyed) {
    uint64_t frames = 0;
    uint32_t rate = 0;
    // The frame count is in the header; the samples are checked by the load.
    CacheEntry entry;
    if (openCacheEntry(key, EntryCheck::Header, entry)) {
      frames = entry.frames();
      rate = entry.header().sampleRate;
      duration = tenThousandths(frames, rate);
      return AudioResult::success(0);
    }
    // Decoded once, into the cache, for the loads that follow; when no
    // entry can be written (the cache off), only counted: a probe never
    // holds the clip in memory.
    Decoded decoded;
    const AudioResult r = decodeToWav(source, &key, decoded, false);
    if (r.kind != AudioFailure::WriteFailed) {
      if (!r.ok()) return r;
      duration = tenThousandths(decoded.frames, decoded.rate);
      return r;
    }
  }
  // Counted to the end, never taken from the header alone: a truncated
  // file is refused here whether or not the cache holds it.
  CountingSink sink;
  sink.allowBytes(kMaxStreamedBytes);  // counted, never held
  const AudioResult status = decodeInto(source, sniffCompressed(source), sink);
  if (!status.ok()) return status;
  duration = tenThousandths(sink.frames(), sink.format().rate);
  return AudioResult::success(0);
}

}  // namespace kestrova
