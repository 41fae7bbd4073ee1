// The library decoders of compressed clips (FLAC, Ogg Vorbis, Opus, MP3,
// AIFF through libsndfile; M4A/AAC and what libsndfile refuses through
// FFmpeg), behind one signature: each reads a ByteSource and hands its
// frames, interleaved, to a sink as they are decoded. Nothing is allocated
// on the word of a header: the sink receives what the file really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

struct StreamFormat {
  uint32_t rate = 0;
  uint16_t channels = 0;
  // Frames the container declares (FLAC STREAMINFO, the LAME/Xing count, the
  // last Ogg granule, the M4A track less its priming); 0 when unknown.
  uint64_t declaredFrames = 0;
  // The channels of the file when it held more than two, downmixed to
  // stereo as decoded (then `channels` is 2); else 0.
  uint16_t downmixedFrom = 0;
  // The links of a chained Ogg file (decoded one after the other), else 1.
  uint32_t links = 1;
};

class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  // Called once before the first frames. False stops the decoding (the
  // sink's own refusal, its kind in `reason`).
  virtual bool start(const StreamFormat& format, AudioFailure& reason) = 0;
  // `count` frames of `format.channels` interleaved 16-bit samples. False
  // stops the decoding.
  virtual bool write(const int16_t* frames, std::size_t count, AudioFailure& reason) = 0;
};

// Each decoder reads the whole stream into the sink, gapless: the encoder
// delay and padding are gone (LAME header, Opus pre-skip, M4A edit list, the
// last Ogg granule), so the frames are those of the audio encoded.
// The outcome is an AudioResult: success, or the kind of failure (a sink's
// refusal as the sink gave it) with what the library said in `detail`.
AudioResult decodeWithSndfile(ByteSource& source, DecodeSink& sink);
AudioResult decodeWithFfmpeg(ByteSource& source, DecodeSink& sink);

// Where the links of an Ogg file begin: a link is a run of pages that
// starts with its streams' first pages (the "beginning of stream" flag),
// and a chained file holds one link after another, whatever their serial
// numbers (each link may reuse the one before's). The first offset is 0.
// The walk stops at the first bytes that are not a page (a damaged file):
// what follows stays part of the link before, for the decoder to judge.
// libsndfile reads the first link of a chain only: decodeWithSndfile
// decodes the links one after the other, as one clip, when they share one
// rate and channel count (else UnsupportedCoding).
std::vector<uint64_t> oggLinkStarts(ByteSource& source);

// The format of a compressed clip in words, from its headers (nothing is
// decoded, and FFmpeg's module is not loaded): "flac stereo 44100 Hz",
// "ogg mono 48000 Hz, 3 links", "flac 6 channels 48000 Hz, downmixed to
// stereo"; for the containers FFmpeg reads (mp4, adts) the container's
// name only; "none" for what is not a compressed clip.
std::string describeCompressedClip(ByteSource& source);

// Float samples are turned into 16-bit ones as FFmpeg's resampler does it:
// scaled by 32 768, rounded to the nearest, clipped.
void floatTo16(const float* in, std::size_t n, int16_t* out);

}  // namespace kestrova
