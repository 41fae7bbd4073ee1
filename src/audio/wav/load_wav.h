// Reading a WAV clip into a PCM image: the layout found in the file's first
// bytes (the fixed layouts, else the general chunk walk of wav_chunks.h),
// then the decoder of the clip's coding (clip_decoders.h). The clip loader
// (audio.h) comes here for WAV files, and so does the decoded-clip path for
// the WAV images a library decoder made, without going through the loader
// again.
#pragma once

#include <string>

#include "audio/audio_result.h"
#include "audio/wav/clip_decoders.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova {

// The layout of a WAV clip our reader takes, or the refusal: the fixed
// layouts first; when they refuse, the chunk walk decides, and a file it
// cannot read either keeps the refusal of the fixed layouts.
AudioResult findWavLayout(ByteSource& source, ClipLayout& clip);

// Decodes a clip whose layout findWavLayout found into a new image (value:
// its block size); `open`, when given, lets a large clip be read in ranges
// on several threads, each through a handle of its own.
// `rate` overrides the layout's.
AudioResult decodeWavClip(ByteSource& source, const SourceOpener* open, const ClipLayout& clip, WavImage& image,
                          LoadMode mode, ClipRate rate = ClipRate::Halved44100);

// findWavLayout, then decodeWavClip.
AudioResult loadWavFrom(ByteSource& source, const SourceOpener* open, WavImage& image, LoadMode mode,
                        ClipRate rate = ClipRate::Halved44100);

// Opens further handles of the file at `path` for a range reader; a handle
// whose file is no longer `source`'s size is not taken.
SourceOpener reopenerOf(const std::string& path, const ByteSource& source);

// The WAV file at `path`, read in ranges on several threads.
AudioResult loadWavFile(const std::string& path, WavImage& image, LoadMode mode, ClipRate rate = ClipRate::Halved44100);

}  // namespace kestrova
