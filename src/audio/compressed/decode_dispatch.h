// Which library decodes a container, the checks of the whole stream, and
// the decoded WAV a clip becomes: in its cache entry (in ranges when the
// clip is taken so) or in memory.
//
// The checks of the whole stream, whatever the library: at least one
// frame, and no fewer than the container declares when its count is exact
// (FLAC, Ogg, AIFF, M4A, MP3 with a LAME/Xing header): a shorter stream is
// a truncated or lying file. Frames go to the sink as they are decoded, so
// memory follows what the file really holds, never what its header claims.
#pragma once

#include <cstdint>
#include <string>

#include "audio/audio_result.h"
#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_sinks.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova::compressed {

// The rate the mix resamples other rates to.
constexpr uint32_t kMixRate = kBaseRate;
// The rate libopus decodes at, which the one pass asks libsndfile for.
constexpr int kOpusRate = 48000;

struct MixImageWriter;

// Runs the decoder of the container into `sink`, then the checks of the
// whole stream.
// A failure's kind is the decoder's (NotASoundFile when it had none), found
// in the header (byte 0), with what the library said.
AudioResult decodeInto(ByteSource& source, CompressedKind kind, CheckedSink& sink);

// The decoded WAV of a clip: its cache entry (its path, and the entry held
// open), or its bytes in `memory` when no entry could be written.
struct Decoded {
  std::string entry;
  CacheEntry opened;
  MemoryWav memory;
  uint64_t frames = 0;
  uint32_t rate = 0;
};

// Into a cache entry when `key` is given and the cache takes it (in
// ranges when the clip is taken so, `follow` then made on the way); into
// memory otherwise, or when the cache fails midway (a full disk), unless
// `intoMemory` is false (nothing then, and `out.entry` empty).
AudioResult decodeToWav(ByteSource& source, const CacheKey* key, Decoded& out, bool intoMemory = true,
                        MixImageWriter* follow = nullptr);

// F × 10 000 / rate, truncated, saturating at the largest 32-bit value.
int32_t tenThousandths(uint64_t frames, uint32_t rate);

}  // namespace kestrova::compressed
