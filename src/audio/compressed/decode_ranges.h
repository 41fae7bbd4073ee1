// A long FLAC or Ogg Opus clip decoded into its cache entry in ranges, side
// by side on the worker pool.
#pragma once

#include <cstdint>

#include "audio/compressed/decode_dispatch.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/compressed/mix_image.h"

namespace kestrova::compressed {

// A long clip that can be seeked exactly is decoded in ranges of this many
// frames, on a grid that depends on nothing but the clip (the entry is the
// same on every machine); a clip shorter than two ranges decodes in one
// pass.
constexpr uint64_t kRangeFrames = uint64_t{1} << 20;

// Decodes the clip of `key` into `entry` in ranges of `rangeFrames` frames
// (0: kRangeFrames), one task of the pool each: every range opens the file
// for itself, seeks to its first frame and decodes its frames into its own
// place of the image. Taken so: FLAC (libsndfile seeks to the exact
// sample) and Ogg Opus (libsndfile seeks with the decoder's pre-roll, and
// each join is decoded twice so that the ranges give the one pass's bytes:
// see decode_ranges.cpp). Integer samples are read as they are, Opus's float ones turned into
// 16-bit ones as the one pass does. False when the file is not such a
// stream of a known length the front takes, is shorter than two ranges,
// or a range does not give exactly its frames: the caller decodes it in
// one pass then, which reports what is wrong (into a new entry when `used`
// says this one was written to).
//
// With `follow`, its mix image is made while the ranges are decoded, from
// each range as soon as it and those before it are done, on the calling
// thread, and kept when the decoding succeeds.
bool decodeInRanges(const CacheKey& key, CacheEntryWriter& entry, uint64_t rangeFrames, Decoded& out, bool& used,
                    MixImageWriter* follow = nullptr);

}  // namespace kestrova::compressed
