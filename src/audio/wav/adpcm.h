// IMA ADPCM block codec (WAV format tag 17).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/wav_image.h"
#include "base/simd.h"

namespace kestrova {

struct AdpcmState {
  int16_t stepIndex = 0;  // 0 .. 88
  int32_t predictor = 0;  // -32768 .. 32767
};

inline constexpr int16_t kAdpcmStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int8_t kAdpcmIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Bytes of the blocks the soundtrack writer produces.
constexpr std::size_t kAdpcmWriteBlockBytes = 256;
constexpr uint32_t kAdpcmMonoSamplesPerBlock = 505;
constexpr uint32_t kAdpcmStereoSamplesPerBlock = 249;

// Decodes one 4-bit code (only its low 4 bits are used) and updates state.
int16_t adpcmDecodeNibble(unsigned code, AdpcmState& state);
// Gives the 4-bit code for x and updates state exactly as decoding it does.
unsigned adpcmEncodeSample(int16_t x, AdpcmState& state);

// Samples per channel held by a block of blockBytes bytes with `channels`
// channels: 8 * floor(g / (4h)) - 7, or 0 when g < 4h (or h is 0).
uint32_t adpcmBlockSamples(std::size_t blockBytes, unsigned channels);
// Bytes of a block that declares samplesPerBlock: h * floor((s + 7) / 2).
std::size_t adpcmBlockBytes(uint32_t samplesPerBlock, unsigned channels);

// Decodes one block of blockBytes bytes (channels 1 or 2) into `out`, frames
// interleaved (left, right for stereo). `out` must hold
// adpcmBlockSamples(blockBytes, channels) * channels samples. Returns the
// samples per channel written.
uint32_t adpcmDecodeBlock(const uint8_t* block, std::size_t blockBytes, unsigned channels, int16_t* out);

// Encodes one 256-byte block from 505 mono samples or 249 stereo frames
// (interleaved), starting afresh from the block's own first two samples.
void adpcmEncodeBlock(const int16_t* frames, unsigned channels, uint8_t* out);

// Encodes `blocks` consecutive mono blocks: `pcm` holds blocks * 505 samples
// as little-endian 16-bit values (the sample bytes of an image), `out`
// receives blocks * 256 bytes, each block exactly as adpcmEncodeBlock codes
// it. Several blocks are coded side by side, which is faster than one after
// the other. With `decoded`, it receives the blocks * 505 samples the
// blocks decode to (what adpcmDecodeBlock gives of them), which the coder
// has in hand as it codes.
void adpcmEncodeMonoBlocks(const uint8_t* pcm, std::size_t blocks, uint8_t* out, int16_t* decoded = nullptr);
// The same with vector code no wider than `widest` (the same bytes and
// samples whatever the width).
void adpcmEncodeMonoBlocksWith(Simd widest, const uint8_t* pcm, std::size_t blocks, uint8_t* out,
                               int16_t* decoded = nullptr);

// Decodes `count` consecutive mono blocks of 256 bytes into count * 505
// samples, each block exactly as adpcmDecodeBlock decodes it, several side
// by side.
void adpcmDecodeMonoBlocks(const uint8_t* blocks, std::size_t count, int16_t* out);

}  // namespace kestrova
