// The general reading of a WAV file: its chunks walked one after another
// from byte 12, "fmt " and "data" taken wherever they stand, every other
// chunk (LIST, JUNK, bext, PEAK, cue, ...) skipped, and the format chunk
// read by its tag or, for WAVE_FORMAT_EXTENSIBLE, by its sub-format.
//
// The loader and the probe turn to it only when the fixed layouts of the
// first bytes do not give a clip they can read.
#pragma once

#include <cstdint>

#include "audio/audio_result.h"
#include "base/byte_source.h"

namespace kestrova {

// Format tags the general reader knows besides those of wav_image.h.
constexpr uint16_t kFormatIeeeFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The format of a clip as its format chunk describes it.
struct WavFormat {
  uint16_t fileTag = 0;   // the tag written in the file (0xFFFE for extensible)
  uint16_t coding = 0;    // 1 PCM, 3 IEEE float, 6 A-law, 7 µ-law, 17 IMA ADPCM
  uint16_t channels = 0;  // 1 or 2; PCM and float up to kMaxClipChannels (folded to stereo when read)
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;    // bits of one sample's container
  uint16_t validBits = 0;        // significant bits, the upper ones of the container
  uint16_t samplesPerBlock = 0;  // IMA ADPCM only
  uint32_t channelMask = 0;      // extensible only: the speakers of the channels (0: not said)
};

// Where the samples lie in the file.
struct WavData {
  uint64_t start = 0;     // offset of the first sample byte
  uint64_t declared = 0;  // the size the chunk header gives
  uint64_t held = 0;      // the bytes of it the file really holds (<= declared)
  bool cut() const { return held < declared; }
};

struct WavLayout {
  WavFormat format;
  WavData data;
};

// Walks the chunks of `source` and reads its format. Each chunk is an id, a
// 32-bit size, the body and a pad byte when the size is odd; the walk stops
// at the end of the file, and a data chunk that reaches past the end holds
// what the file has. Succeeds with the value 0, or fails with:
//   NotASoundFile      no whole "fmt " chunk (FmtChunk), or no "data" chunk
//                      header (DataChunk), at the byte where the walk ended;
//   UnsupportedCoding  a format chunk too short for its tag (FmtChunk), an
//                      unknown tag or extensible sub-format (FormatTag);
//                      channels other than 1 or 2 (Channels), or a bit depth
//                      the coding does not allow (BitsPerSample: PCM 8, 16,
//                      24, 32 bits with at most as many valid bits; float 32
//                      or 64; G.711 8; IMA ADPCM 4), an IMA ADPCM chunk with
//                      no sample per block (SamplesPerBlock).
AudioResult walkWavChunks(ByteSource& source, WavLayout& layout);

// walkWavChunks as the loader's documented integer (resultCode, Load): 0,
// -1 (not found), -3 (tag or chunk), -4 (channels, bit depth, IMA block).
int32_t readWavLayout(ByteSource& source, WavLayout& layout);

}  // namespace kestrova
