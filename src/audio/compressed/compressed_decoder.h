// The library decoders of compressed clips (FLAC, Ogg Vorbis, Opus, MP3,
// AIFF through libsndfile; M4A/AAC and what libsndfile refuses through
// FFmpeg), behind one signature: each reads a ByteSource and hands its
// frames, interleaved, to a sink as they are decoded. Nothing is allocated
// on the word of a header: the sink receives what the file really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/audio_result.h"
#include "base/byte_source.h"

namespace kestrova {

// The containers recognised from a file's first bytes. The extension of a
// file plays no part: a file is decoded as what it holds.
enum class CompressedKind { None, Flac, Ogg, Aiff, Mpeg, Mp4, Adts };

// What the first bytes of `source` hold; None for anything else (a WAV file
// among them, and every file whose bytes match no container above).
CompressedKind sniffCompressed(ByteSource& source);
// "flac", "ogg", "aiff", "mpeg", "mp4", "adts"; "none".
const char* compressedKindName(CompressedKind kind);

// The samples a sink takes.
enum class SampleType { Int16, Float32 };

struct StreamFormat {
  uint32_t rate = 0;
  uint16_t channels = 0;
  // Frames the container declares (FLAC STREAMINFO, the LAME/Xing count, the
  // last Ogg granule, the M4A track less its priming); 0 when unknown.
  uint64_t declaredFrames = 0;
};

class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  virtual SampleType type() const = 0;
  // Called once before the first frames. False stops the decoding (the
  // sink's own refusal, its kind in `reason`).
  virtual bool start(const StreamFormat& format, AudioFailure& reason) = 0;
  // `count` frames of `format.channels` interleaved samples, int16_t or
  // float as type() says. False stops the decoding.
  virtual bool write(const void* frames, std::size_t count, AudioFailure& reason) = 0;
};

// The outcome of a decoding: ok, or the kind of failure.
struct DecodeStatus {
  bool ok = false;
  bool noMemory = false;
  AudioFailure reason = AudioFailure::None;
};

// Each decoder reads the whole stream into the sink, gapless: the encoder
// delay and padding are gone (LAME header, Opus pre-skip, M4A edit list, the
// last Ogg granule), so the frames are those of the audio encoded.
DecodeStatus decodeWithSndfile(ByteSource& source, DecodeSink& sink);
DecodeStatus decodeWithFfmpeg(ByteSource& source, DecodeSink& sink);

// Float samples are turned into 16-bit ones as FFmpeg's resampler does it:
// scaled by 32 768, rounded to the nearest, clipped.
void floatTo16(const float* in, std::size_t n, int16_t* out);

}  // namespace kestrova
