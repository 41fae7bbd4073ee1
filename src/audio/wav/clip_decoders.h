// The decoders of the WAV codings, behind the loader's dispatch
// (load_clip.cpp): one per coding, all with the signature of ClipDecoder.
// Each makes the whole PCM image of a clip whose layout the loader has
// found, reading its data through a RangeReader.
#pragma once

#include <cstdint>

#include "audio/audio_result.h"
#include "audio/wav/range_reader.h"
#include "audio/wav/wav_chunks.h"
#include "audio/wav_image.h"

namespace kestrova {

// What the decoders need of a file, however its layout was found.
struct ClipLayout {
  WavHeader header;  // the image header before the coding's own changes
  WavFormat format;  // coding, bits, valid bits, samples per IMA block
  WavData data;
  bool general = false;                   // found by the chunk walk: the header is canonical
  ClipRate rate = ClipRate::Halved44100;  // 44 100 Hz PCM halved, or kept at its rate
};

// Decodes the clip into a new image moved into `image` on success (value:
// its block size). On NoMemory or TooLarge `image` is reset.
using ClipDecoder = AudioResult (*)(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode);

// PCM of 8 or 16 bits kept as it is; 24 and 32 bits and IEEE float made 16
// bits (decode_pcm.cpp).
AudioResult decodePcmClip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode);
// A-law and µ-law (decode_g711.cpp).
AudioResult decodeG711Clip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode);
// IMA ADPCM (decode_ima.cpp).
AudioResult decodeImaClip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode);

// --- Shared by the decoders -----------------------------------------------------

// Whether the mode makes a stereo clip mono.
inline bool mixesToMono(const WavHeader& h, LoadMode mode) {
  return h.channels == 2 && (mode == LoadMode::Left || mode == LoadMode::Average);
}

// Allocates the image block into `fresh`. The result of a load is a signed
// 32-bit block size, so a block that cannot be counted there is TooLarge;
// `image` (the caller's) is reset on failure.
AudioResult allocateClipImage(uint64_t blockSize, WavImage& fresh, WavImage& image);

// The failure of a working buffer that could not be had: `image` reset.
AudioResult clipNoMemory(WavImage& image);

// Hands the decoded image to the caller: success with its block size.
AudioResult deliverClip(WavImage& fresh, WavImage& image);

}  // namespace kestrova
