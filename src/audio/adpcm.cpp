// IMA ADPCM: one-sample steps, block decoding and block encoding.
//
// Block layout (h channels, 1 or 2): a 4-byte header per channel (first
// sample as signed 16-bit, step index byte, a zero byte), then groups of
// 4 bytes per channel, each carrying 8 samples of that channel, the earlier
// sample of each byte in its low nibble. Stereo groups are 8 bytes: 4 for the
// left channel, then 4 for the right one.
#include "audio/adpcm.h"

#include <algorithm>

#include "audio/byteio.h"

namespace kestrova {

const int16_t kAdpcmStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int8_t kAdpcmIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

namespace {

constexpr int kMaxStepIndex = 88;

// The decoding step on plain ints, kept inline for the block loops.
// The predictor moves with the old step; the index moves afterwards.
inline int decodeStep(unsigned code, int& stepIndex, int& predictor) {
  const int step = kAdpcmStepTable[stepIndex];
  const int magnitude = static_cast<int>(code & 7u);
  int diff = (magnitude * step + step / 2) / 4;
  if (code & 8u) diff = -diff;
  predictor = std::clamp(predictor + diff, -32768, 32767);
  stepIndex = std::clamp(stepIndex + kAdpcmIndexTable[magnitude], 0, kMaxStepIndex);
  return predictor;
}

inline unsigned encodeStep(int x, int& stepIndex, int& predictor) {
  int step = kAdpcmStepTable[stepIndex];
  int d = x - predictor;
  unsigned code = 0;
  if (d < 0) {
    code = 8;
    d = -d;
  }
  if (d >= step) {
    code |= 4;
    d -= step;
  }
  step /= 2;
  if (d >= step) {
    code |= 2;
    d -= step;
  }
  step /= 2;
  if (d >= step) code |= 1;
  decodeStep(code, stepIndex, predictor);
  return code;
}

// The smallest index whose step exceeds diff (0 .. 65535), or 88 when none.
inline int startIndexFor(int diff) {
  const int16_t* end = kAdpcmStepTable + 89;
  const int16_t* it = std::upper_bound(kAdpcmStepTable, end, diff,
                                       [](int v, int16_t step) { return v < step; });
  return it == end ? kMaxStepIndex : static_cast<int>(it - kAdpcmStepTable);
}

inline int clampIndexByte(uint8_t b) { return b > kMaxStepIndex ? kMaxStepIndex : b; }

}  // namespace

int16_t adpcmDecodeNibble(unsigned code, AdpcmState& state) {
  int stepIndex = std::clamp<int>(state.stepIndex, 0, kMaxStepIndex);
  int predictor = std::clamp<int32_t>(state.predictor, -32768, 32767);
  int sample = decodeStep(code & 15u, stepIndex, predictor);
  state.stepIndex = static_cast<int16_t>(stepIndex);
  state.predictor = predictor;
  return static_cast<int16_t>(sample);
}

unsigned adpcmEncodeSample(int16_t x, AdpcmState& state) {
  int stepIndex = std::clamp<int>(state.stepIndex, 0, kMaxStepIndex);
  int predictor = std::clamp<int32_t>(state.predictor, -32768, 32767);
  unsigned code = encodeStep(x, stepIndex, predictor);
  state.stepIndex = static_cast<int16_t>(stepIndex);
  state.predictor = predictor;
  return code;
}

uint32_t adpcmBlockSamples(std::size_t blockBytes, unsigned channels) {
  if (channels == 0) return 0;
  const std::size_t unit = 4u * channels;
  if (blockBytes < unit) return 0;
  const std::size_t units = blockBytes / unit;
  // A block larger than any WAV block field allows still gives a sane count.
  const std::size_t samples = 8 * units - 7;
  return samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(samples);
}

std::size_t adpcmBlockBytes(uint32_t samplesPerBlock, unsigned channels) {
  return static_cast<std::size_t>(channels) * ((static_cast<std::size_t>(samplesPerBlock) + 7) / 2);
}

uint32_t adpcmDecodeBlock(const uint8_t* block, std::size_t blockBytes, unsigned channels,
                          int16_t* out) {
  if (channels != 1 && channels != 2) return 0;
  const uint32_t samples = adpcmBlockSamples(blockBytes, channels);
  if (samples == 0) return 0;
  const std::size_t groups = (samples - 1) / 8;
  const std::size_t h = channels;
  for (std::size_t k = 0; k < h; ++k) {
    const uint8_t* head = block + 4 * k;
    int predictor = getI16(head);
    int stepIndex = clampIndexByte(head[2]);
    int16_t* dst = out + k;
    *dst = static_cast<int16_t>(predictor);
    dst += h;
    // This channel's 4 bytes of group j start at 4h + 4hj + 4k.
    const uint8_t* src = block + 4 * h + 4 * k;
    for (std::size_t j = 0; j < groups; ++j, src += 4 * h) {
      for (int i = 0; i < 4; ++i) {
        const unsigned b = src[i];
        *dst = static_cast<int16_t>(decodeStep(b & 15u, stepIndex, predictor));
        dst += h;
        *dst = static_cast<int16_t>(decodeStep(b >> 4, stepIndex, predictor));
        dst += h;
      }
    }
  }
  return samples;
}

void adpcmEncodeBlock(const int16_t* frames, unsigned channels, uint8_t* out) {
  if (channels != 1 && channels != 2) {
    std::fill(out, out + kAdpcmWriteBlockBytes, uint8_t{0});
    return;
  }
  const std::size_t h = channels;
  const uint32_t s = channels == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
  const std::size_t groups = (s - 1) / 8;
  for (std::size_t k = 0; k < h; ++k) {
    const int x0 = frames[k];
    const int x1 = frames[h + k];
    int predictor = x0;
    int stepIndex = startIndexFor(x1 > x0 ? x1 - x0 : x0 - x1);
    uint8_t* head = out + 4 * k;
    putI16(head, static_cast<int16_t>(x0));
    head[2] = static_cast<uint8_t>(stepIndex);
    head[3] = 0;
    const int16_t* src = frames + h + k;  // sample 1 of this channel
    uint8_t* dst = out + 4 * h + 4 * k;
    for (std::size_t j = 0; j < groups; ++j, dst += 4 * h) {
      for (int i = 0; i < 4; ++i) {
        const unsigned lo = encodeStep(*src, stepIndex, predictor);
        src += h;
        const unsigned hi = encodeStep(*src, stepIndex, predictor);
        src += h;
        dst[i] = static_cast<uint8_t>(lo | (hi << 4));
      }
    }
  }
}

}  // namespace kestrova
