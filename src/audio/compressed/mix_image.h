// The image the mix loads of a compressed clip at a rate the mix resamples
// (Opus at 48 000 Hz, most often): made from the clip's decoded PCM piece
// by piece, averaged or cut to mono as the mode asks and resampled as it is
// read, never whole at its own rate, and kept in the cache as an entry of
// its own (keyed by the clip's key, the mode and the resampler's version).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/audio_result.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova::compressed {

// The key of the image the mix loads of the clip of `key` in `mode`.
CacheKey mixImageKey(const CacheKey& key, LoadMode mode);

// Gives `n` bytes of a decoded clip's samples from byte `at` of them into
// `dst`; the bytes given (fewer at the end, or on failure).
using SampleReader = std::function<std::size_t(uint64_t at, uint8_t* dst, std::size_t n)>;

// The image the mix loads of a decoded clip (`h`, the header of its
// canonical 16-bit WAV, and `read`, its samples) in `mode`. Its header goes
// to `header`, its samples to `write` (resampleFramesTo's pieces).
// UnsupportedCoding when the clip's rate is one the mix takes as it is (or
// none it can resample), WriteFailed when `write` refused, NoMemory or
// TooLarge; else success.
AudioResult mixImageOf(WavHeader h, const SampleReader& read, LoadMode mode, WavHeader& header,
                       const std::function<bool(const uint8_t*, std::size_t)>& write);

// The decoded clip in the cache entry open in `file`: its header, and a
// reader of its samples from the file.
bool entrySamples(ByteSource& file, WavHeader& h, SampleReader& read);

// The mix's image of a clip in one mode on its way into its own cache
// entry, written piece by piece: never whole in memory.
struct MixImageWriter {
  MixImageWriter(const CacheKey& clip, LoadMode m) : key(mixImageKey(clip, m)), mode(m) {}
  // Makes the image from the decoded clip (`h`, `read`); false when there
  // is none to keep (a rate the mix takes as it is) or it failed.
  bool make(const WavHeader& h, const SampleReader& read);
  // Keeps the image made in the cache.
  void commit();
  CacheKey key;
  LoadMode mode;
  std::optional<CacheEntryWriter> writer;  // opened once the image is known to be kept
  WavHeader header;
  bool made = false;
  bool committed = false;
};

// Writes the mix's image of the clip of `key` in `mode` into its own cache
// entry, from the clip's decoded entry `entry` (its samples checked as they
// are read). Nothing when the clip is at a rate the mix takes as it is,
// the entry is damaged, or the image cannot be written.
void storeMixImage(const CacheKey& key, CacheEntry& entry, LoadMode mode);

}  // namespace kestrova::compressed
