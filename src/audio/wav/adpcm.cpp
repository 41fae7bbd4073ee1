// IMA ADPCM: one-sample steps, block decoding and block encoding.
//
// Block layout (h channels, 1 or 2): a 4-byte header per channel (first
// sample as signed 16-bit, step index byte, a zero byte), then groups of
// 4 bytes per channel, each carrying 8 samples of that channel, the earlier
// sample of each byte in its low nibble. Stereo groups are 8 bytes: 4 for the
// left channel, then 4 for the right one.
#include "audio/wav/adpcm.h"

#include <algorithm>

#include "audio/wav/adpcm_kernels.h"
#include "base/byteio.h"
#include "base/simd.h"

namespace kestrova {

using namespace adpcm_kernels;

namespace {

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

// encodeStep without branches, on the packed state: the same code and the
// same state for every input. The magnitude bits are decided one after the
// other as in encodeStep, by masks instead of jumps; the decoding that
// follows keeps its formula, (m * step + step / 2) / 4 with the sign, and
// the clamp of the predictor.
inline unsigned encodeStepFast(int x, int32_t& state, int& predictor) {
  const int step = state & 0xFFFF;
  const int d = x - predictor;
  const unsigned sign = d < 0 ? 8u : 0u;
  int a = d < 0 ? -d : d;
  const int half = step >> 1;
  const int b4 = a >= step;
  a -= step & -b4;
  const int b2 = a >= half;
  a -= half & -b2;
  const int b1 = a >= (step >> 2);
  const int magnitude = (b4 << 2) | (b2 << 1) | b1;
  const int diff = (magnitude * step + half) >> 2;
  predictor = std::clamp(predictor + (sign ? -diff : diff), -32768, 32767);
  state = kNextState.next[((state >> 16) << 3) | magnitude];
  return sign | static_cast<unsigned>(magnitude);
}

// The smallest index whose step exceeds diff (0 .. 65535), or 88 when none.
inline int startIndexFor(int diff) {
  const int16_t* end = kAdpcmStepTable + 89;
  const int16_t* it = std::upper_bound(kAdpcmStepTable, end, diff, [](int v, int16_t step) { return v < step; });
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

uint32_t adpcmDecodeBlock(const uint8_t* block, std::size_t blockBytes, unsigned channels, int16_t* out) {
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
    const int stepIndex = startIndexFor(x1 > x0 ? x1 - x0 : x0 - x1);
    int32_t state = packState(stepIndex);
    uint8_t* head = out + 4 * k;
    putI16(head, static_cast<int16_t>(x0));
    head[2] = static_cast<uint8_t>(stepIndex);
    head[3] = 0;
    const int16_t* src = frames + h + k;  // sample 1 of this channel
    uint8_t* dst = out + 4 * h + 4 * k;
    for (std::size_t j = 0; j < groups; ++j, dst += 4 * h) {
      for (int i = 0; i < 4; ++i) {
        const unsigned lo = encodeStepFast(*src, state, predictor);
        src += h;
        const unsigned hi = encodeStepFast(*src, state, predictor);
        src += h;
        dst[i] = static_cast<uint8_t>(lo | (hi << 4));
      }
    }
  }
}

int adpcm_kernels::startMonoBlock(int x0, int x1, uint8_t* out) {
  const int index = startIndexFor(x1 > x0 ? x1 - x0 : x0 - x1);
  putI16(out, static_cast<int16_t>(x0));
  out[2] = static_cast<uint8_t>(index);
  out[3] = 0;
  return index;
}

namespace {

// Codes N consecutive mono blocks side by side: their states are
// independent, so the N chains of dependent steps overlap in the processor
// instead of waiting on one another. `pcm` holds N * 505 little-endian
// 16-bit samples, `out` receives N * 256 bytes; with Decoded, `decoded`
// receives the N * 505 samples the blocks decode to (the coder's own
// predictions).
template <int N, bool Decoded = false>
void encodeMonoBlocks(const uint8_t* pcm, uint8_t* out, int16_t* decoded = nullptr) {
  int predictor[N];
  int32_t state[N];
  for (int b = 0; b < N; ++b) {
    const uint8_t* in = pcm + kMonoInBytes * b;
    predictor[b] = getI16(in);
    state[b] = packState(startMonoBlock(getI16(in), getI16(in + 2), out + kAdpcmWriteBlockBytes * b));
    if constexpr (Decoded) decoded[kAdpcmMonoSamplesPerBlock * b] = static_cast<int16_t>(predictor[b]);
  }
  for (std::size_t g = 0; g < kMonoGroups; ++g) {
    uint32_t word[N] = {};
    // Samples 1 + 8g .. 8 + 8g: the earlier of each pair in the low nibble,
    // so sample 1 + 8g + k lands in nibble k of the group's 4 bytes.
    const std::size_t first = 1 + 8 * g;
    for (int k = 0; k < 8; ++k) {
      for (int b = 0; b < N; ++b) {
        const int x = getI16(pcm + kMonoInBytes * b + 2 * (first + k));
        word[b] |= encodeStepFast(x, state[b], predictor[b]) << (4 * k);
        if constexpr (Decoded) decoded[kAdpcmMonoSamplesPerBlock * b + first + k] = static_cast<int16_t>(predictor[b]);
      }
    }
    for (int b = 0; b < N; ++b) putU32(out + kAdpcmWriteBlockBytes * b + 4 + 4 * g, word[b]);
  }
}

template <bool Decoded>
void encodeMonoBlocksOf(Simd simd, const uint8_t* pcm, std::size_t blocks, uint8_t* out, int16_t* decoded) {
  std::size_t b = 0;
  const auto decodedAt = [decoded](std::size_t block) {
    return Decoded ? decoded + kAdpcmMonoSamplesPerBlock * block : nullptr;
  };
#ifdef KESTROVA_SIMD_X86
  if (simd == Simd::Avx512) {
    for (; b + kAvx512Blocks <= blocks; b += kAvx512Blocks)
      encodeMonoBlocksAvx512<Decoded>(pcm + kMonoInBytes * b, out + kAdpcmWriteBlockBytes * b, decodedAt(b));
  }
  if (simd != Simd::Portable) {
    for (; b + kAvxBlocks <= blocks; b += kAvxBlocks)
      encodeMonoBlocksAvx2<2, Decoded>(pcm + kMonoInBytes * b, out + kAdpcmWriteBlockBytes * b, decodedAt(b));
    if (b + kAvxBlocks / 2 <= blocks) {
      encodeMonoBlocksAvx2<1, Decoded>(pcm + kMonoInBytes * b, out + kAdpcmWriteBlockBytes * b, decodedAt(b));
      b += kAvxBlocks / 2;
    }
  }
#else
  (void)simd;
#endif
  constexpr std::size_t kLanes = 4;
  for (; b + kLanes <= blocks; b += kLanes)
    encodeMonoBlocks<kLanes, Decoded>(pcm + kMonoInBytes * b, out + kAdpcmWriteBlockBytes * b, decodedAt(b));
  for (; b < blocks; ++b)
    encodeMonoBlocks<1, Decoded>(pcm + kMonoInBytes * b, out + kAdpcmWriteBlockBytes * b, decodedAt(b));
}

}  // namespace

void adpcmEncodeMonoBlocks(const uint8_t* pcm, std::size_t blocks, uint8_t* out, int16_t* decoded) {
  adpcmEncodeMonoBlocksWith(processorSimd(), pcm, blocks, out, decoded);
}

void adpcmEncodeMonoBlocksWith(Simd widest, const uint8_t* pcm, std::size_t blocks, uint8_t* out, int16_t* decoded) {
  const Simd simd = simdUpTo(widest);
  if (decoded) {
    encodeMonoBlocksOf<true>(simd, pcm, blocks, out, decoded);
  } else {
    encodeMonoBlocksOf<false>(simd, pcm, blocks, out, nullptr);
  }
}

void adpcmDecodeMonoBlocks(const uint8_t* blocks, std::size_t count, int16_t* out) {
  // Four blocks at a time, a byte of each in turn: their decodings do not
  // wait on one another.
  constexpr std::size_t kLanes = 4;
  std::size_t b = 0;
  for (; b + kLanes <= count; b += kLanes) {
    const uint8_t* in = blocks + b * kAdpcmWriteBlockBytes;
    int16_t* to = out + b * kAdpcmMonoSamplesPerBlock;
    int predictor[kLanes], stepIndex[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      predictor[l] = getI16(in + l * kAdpcmWriteBlockBytes);
      stepIndex[l] = clampIndexByte(in[l * kAdpcmWriteBlockBytes + 2]);
      to[l * kAdpcmMonoSamplesPerBlock] = static_cast<int16_t>(predictor[l]);
    }
    // Mono: the bytes after the header hold the samples in order, low
    // nibble first.
    for (std::size_t i = 4; i < kAdpcmWriteBlockBytes; ++i) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        const unsigned v = in[l * kAdpcmWriteBlockBytes + i];
        int16_t* dst = to + l * kAdpcmMonoSamplesPerBlock + 2 * (i - 4) + 1;
        dst[0] = static_cast<int16_t>(decodeStep(v & 15u, stepIndex[l], predictor[l]));
        dst[1] = static_cast<int16_t>(decodeStep(v >> 4, stepIndex[l], predictor[l]));
      }
    }
  }
  for (; b < count; ++b)
    adpcmDecodeBlock(blocks + b * kAdpcmWriteBlockBytes, kAdpcmWriteBlockBytes, 1, out + b * kAdpcmMonoSamplesPerBlock);
}

}  // namespace kestrova
