// IMA ADPCM: one-sample steps, block decoding and block encoding.
//
// Block layout (h channels, 1 or 2): a 4-byte header per channel (first
// sample as signed 16-bit, step index byte, a zero byte), then groups of
// 4 bytes per channel, each carrying 8 samples of that channel, the earlier
// sample of each byte in its low nibble. Stereo groups are 8 bytes: 4 for the
// left channel, then 4 for the right one.
#include "audio/wav/adpcm.h"

#include <algorithm>

#ifdef KESTROVA_SIMD_X86
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its
// flow analysis takes for an uninitialised read (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

#include "base/byteio.h"
#include "base/simd.h"

namespace kestrova {

constexpr int16_t kAdpcmStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kAdpcmIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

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

// The block coders keep a channel's step index and step in one word,
// index << 16 | step. kNextState[index * 8 + m] is that word after a code of
// magnitude m (0 .. 7): the index moved by the index table and clamped, and
// its step. One lookup per sample instead of two.
struct NextStateTable {
  int32_t next[89 * 8];
};
constexpr int32_t packState(int index) { return index << 16 | kAdpcmStepTable[index]; }
constexpr NextStateTable makeNextStateTable() {
  NextStateTable t{};
  for (int i = 0; i <= kMaxStepIndex; ++i)
    for (int m = 0; m < 8; ++m) t.next[i * 8 + m] = packState(std::clamp(i + kAdpcmIndexTable[m], 0, kMaxStepIndex));
  return t;
}
constexpr NextStateTable kNextState = makeNextStateTable();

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

namespace {

constexpr std::size_t kMonoInBytes = 2 * kAdpcmMonoSamplesPerBlock;
constexpr std::size_t kMonoGroups = (kAdpcmMonoSamplesPerBlock - 1) / 8;

// Writes the header of a mono block whose first samples are x0 and x1 and
// returns the block's starting step index.
inline int startMonoBlock(int x0, int x1, uint8_t* out) {
  const int index = startIndexFor(x1 > x0 ? x1 - x0 : x0 - x1);
  putI16(out, static_cast<int16_t>(x0));
  out[2] = static_cast<uint8_t>(index);
  out[3] = 0;
  return index;
}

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

#ifdef KESTROVA_SIMD_X86

// 16 mono blocks in the eight 32-bit lanes of two AVX2 vectors: the same
// steps as encodeStepFast, lane by lane, the packed state looked up with a
// gather. The 8 samples of a group are read from each block and transposed
// so that lane b holds block b's sample.
constexpr int kAvxBlocks = 16;  // the blocks of a pass of the AVX2 coder

__attribute__((target("avx2"))) inline __m256i avxStep(__m256i x, __m256i& pred, __m256i& state) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i step = _mm256_and_si256(state, _mm256_set1_epi32(0xFFFF));
  const __m256i d = _mm256_sub_epi32(x, pred);
  const __m256i negative = _mm256_cmpgt_epi32(zero, d);
  __m256i a = _mm256_abs_epi32(d);
  const __m256i half = _mm256_srli_epi32(step, 1);
  const __m256i quarter = _mm256_srli_epi32(step, 2);
  // a >= t is !(t > a): the masks m4, m2, m1 are all ones where the bit is set.
  const __m256i m4 = _mm256_andnot_si256(_mm256_cmpgt_epi32(step, a), _mm256_set1_epi32(-1));
  a = _mm256_sub_epi32(a, _mm256_and_si256(step, m4));
  const __m256i m2 = _mm256_andnot_si256(_mm256_cmpgt_epi32(half, a), _mm256_set1_epi32(-1));
  a = _mm256_sub_epi32(a, _mm256_and_si256(half, m2));
  const __m256i m1 = _mm256_andnot_si256(_mm256_cmpgt_epi32(quarter, a), _mm256_set1_epi32(-1));
  const __m256i magnitude = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(m4, _mm256_set1_epi32(4)), _mm256_and_si256(m2, _mm256_set1_epi32(2))),
      _mm256_and_si256(m1, _mm256_set1_epi32(1)));
  // magnitude * step = 4 step b4 + 2 step b2 + step b1.
  const __m256i product = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(step, m4), 2),
                       _mm256_slli_epi32(_mm256_and_si256(step, m2), 1)),
      _mm256_and_si256(step, m1));
  const __m256i diff = _mm256_srli_epi32(_mm256_add_epi32(product, half), 2);
  // -diff where negative: (diff ^ mask) - mask.
  const __m256i delta = _mm256_sub_epi32(_mm256_xor_si256(diff, negative), negative);
  pred = _mm256_max_epi32(_mm256_min_epi32(_mm256_add_epi32(pred, delta), _mm256_set1_epi32(32767)),
                          _mm256_set1_epi32(-32768));
  const __m256i slot = _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(state, 16), 3), magnitude);
  state = _mm256_i32gather_epi32(kNextState.next, slot, 4);
  return _mm256_or_si256(_mm256_and_si256(negative, _mm256_set1_epi32(8)), magnitude);
}

// An 8 x 8 matrix of 16-bit values, a row per register, transposed.
__attribute__((target("avx2"))) inline void transpose8x16(const __m128i* row, __m128i* column) {
  __m128i pairs[8], quads[8];
  for (int b = 0; b < 4; ++b) {
    pairs[2 * b] = _mm_unpacklo_epi16(row[2 * b], row[2 * b + 1]);
    pairs[2 * b + 1] = _mm_unpackhi_epi16(row[2 * b], row[2 * b + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    quads[4 * h] = _mm_unpacklo_epi32(pairs[4 * h], pairs[4 * h + 2]);
    quads[4 * h + 1] = _mm_unpackhi_epi32(pairs[4 * h], pairs[4 * h + 2]);
    quads[4 * h + 2] = _mm_unpacklo_epi32(pairs[4 * h + 1], pairs[4 * h + 3]);
    quads[4 * h + 3] = _mm_unpackhi_epi32(pairs[4 * h + 1], pairs[4 * h + 3]);
  }
  for (int q = 0; q < 4; ++q) {
    column[2 * q] = _mm_unpacklo_epi64(quads[q], quads[4 + q]);
    column[2 * q + 1] = _mm_unpackhi_epi64(quads[q], quads[4 + q]);
  }
}

// Vectors: 2 (16 blocks), or 1 (8 blocks: a short run, or the tail of a
// long one).
template <int Vectors, bool Decoded = false>
__attribute__((target("avx2"))) void encodeMonoBlocksAvx2(const uint8_t* pcm, uint8_t* out,
                                                          int16_t* decoded = nullptr) {
  constexpr int kAvxVectors = Vectors;
  constexpr int kAvxBlocks = 8 * Vectors;
  alignas(32) int32_t init[kAvxBlocks][2];
  for (int b = 0; b < kAvxBlocks; ++b) {
    const uint8_t* in = pcm + kMonoInBytes * b;
    init[b][0] = getI16(in);
    init[b][1] = packState(startMonoBlock(getI16(in), getI16(in + 2), out + kAdpcmWriteBlockBytes * b));
    if constexpr (Decoded) decoded[kAdpcmMonoSamplesPerBlock * b] = static_cast<int16_t>(init[b][0]);
  }
  __m256i pred[kAvxVectors], state[kAvxVectors];
  for (int v = 0; v < kAvxVectors; ++v) {
    pred[v] = _mm256_setr_epi32(init[8 * v][0], init[8 * v + 1][0], init[8 * v + 2][0], init[8 * v + 3][0],
                                init[8 * v + 4][0], init[8 * v + 5][0], init[8 * v + 6][0], init[8 * v + 7][0]);
    state[v] = _mm256_setr_epi32(init[8 * v][1], init[8 * v + 1][1], init[8 * v + 2][1], init[8 * v + 3][1],
                                 init[8 * v + 4][1], init[8 * v + 5][1], init[8 * v + 6][1], init[8 * v + 7][1]);
  }
  alignas(32) uint32_t words[kAvxBlocks];
  for (std::size_t g = 0; g < kMonoGroups; ++g) {
    const std::size_t first = 1 + 8 * g;
    // The group's 8 samples of each vector's 8 blocks, turned from rows
    // (block by block) into columns (sample k of every block).
    __m128i column[kAvxVectors][8];
    for (int v = 0; v < kAvxVectors; ++v) {
      __m128i row[8];
      for (int b = 0; b < 8; ++b)
        row[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + kMonoInBytes * (8 * v + b) + 2 * first));
      transpose8x16(row, column[v]);
    }
    __m256i word[kAvxVectors];
    // With Decoded: per vector, the predictions after samples k and k + 1
    // of the group as 16-bit values (k even), every block's.
    __m256i pairsOfSteps[kAvxVectors][4];
    for (int v = 0; v < kAvxVectors; ++v) word[v] = _mm256_setzero_si256();
    for (int k = 0; k < 8; k += 2) {
      __m256i even[kAvxVectors];
      for (int j = 0; j < 2; ++j) {
        for (int v = 0; v < kAvxVectors; ++v) {
          const __m256i code = avxStep(_mm256_cvtepi16_epi32(column[v][k + j]), pred[v], state[v]);
          word[v] = _mm256_or_si256(word[v], _mm256_sll_epi32(code, _mm_cvtsi32_si128(4 * (k + j))));
          if constexpr (Decoded) {
            if (j == 0) {
              even[v] = pred[v];
            } else {
              // The predictions stay within 16 bits: packing keeps them.
              // packs gives k's 0-3, k+1's 0-3, k's 4-7, k+1's 4-7.
              pairsOfSteps[v][k / 2] = _mm256_permute4x64_epi64(_mm256_packs_epi32(even[v], pred[v]), 0xD8);
            }
          }
        }
      }
    }
    if constexpr (Decoded) {
      // Rows (sample k of the group, every block) become columns (block b,
      // its 8 samples), stored in place.
      for (int v = 0; v < kAvxVectors; ++v) {
        __m128i row[8];
        for (int q = 0; q < 4; ++q) {
          row[2 * q] = _mm256_castsi256_si128(pairsOfSteps[v][q]);
          row[2 * q + 1] = _mm256_extracti128_si256(pairsOfSteps[v][q], 1);
        }
        __m128i columns[8];
        transpose8x16(row, columns);
        for (int b = 0; b < 8; ++b)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(decoded + kAdpcmMonoSamplesPerBlock * (8 * v + b) + first),
                           columns[b]);
      }
    }
    for (int v = 0; v < kAvxVectors; ++v)
      _mm256_store_si256(reinterpret_cast<__m256i*>(words + 8 * v), word[v]);
    for (int b = 0; b < kAvxBlocks; ++b) putU32(out + kAdpcmWriteBlockBytes * b + 4 + 4 * g, words[b]);
  }
}

// 32 mono blocks in the sixteen 32-bit lanes of two AVX-512 vectors: the
// same steps as avxStep, with masks for the comparisons.
constexpr int kAvx512Vectors = 2;
constexpr int kAvx512Blocks = 16 * kAvx512Vectors;

__attribute__((target("avx512f"))) inline __m512i avx512Step(__m512i x, __m512i& pred, __m512i& state) {
  const __m512i step = _mm512_and_si512(state, _mm512_set1_epi32(0xFFFF));
  const __m512i d = _mm512_sub_epi32(x, pred);
  const __mmask16 negative = _mm512_cmplt_epi32_mask(d, _mm512_setzero_si512());
  __m512i a = _mm512_abs_epi32(d);
  const __m512i half = _mm512_srli_epi32(step, 1);
  const __m512i quarter = _mm512_srli_epi32(step, 2);
  const __mmask16 m4 = _mm512_cmpge_epi32_mask(a, step);
  a = _mm512_mask_sub_epi32(a, m4, a, step);
  const __mmask16 m2 = _mm512_cmpge_epi32_mask(a, half);
  a = _mm512_mask_sub_epi32(a, m2, a, half);
  const __mmask16 m1 = _mm512_cmpge_epi32_mask(a, quarter);
  const __m512i magnitude = _mm512_or_si512(_mm512_or_si512(_mm512_maskz_mov_epi32(m4, _mm512_set1_epi32(4)),
                                                            _mm512_maskz_mov_epi32(m2, _mm512_set1_epi32(2))),
                                            _mm512_maskz_mov_epi32(m1, _mm512_set1_epi32(1)));
  // magnitude * step = 4 step b4 + 2 step b2 + step b1.
  const __m512i product = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_maskz_slli_epi32(m4, step, 2), _mm512_maskz_slli_epi32(m2, step, 1)),
      _mm512_maskz_mov_epi32(m1, step));
  const __m512i diff = _mm512_srli_epi32(_mm512_add_epi32(product, half), 2);
  const __m512i delta = _mm512_mask_sub_epi32(diff, negative, _mm512_setzero_si512(), diff);
  pred = _mm512_max_epi32(_mm512_min_epi32(_mm512_add_epi32(pred, delta), _mm512_set1_epi32(32767)),
                          _mm512_set1_epi32(-32768));
  const __m512i slot = _mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi32(state, 16), 3), magnitude);
  state = _mm512_i32gather_epi32(slot, kNextState.next, 4);
  return _mm512_mask_or_epi32(magnitude, negative, magnitude, _mm512_set1_epi32(8));
}

template <bool Decoded = false>
__attribute__((target("avx512f,avx2"))) void encodeMonoBlocksAvx512(const uint8_t* pcm, uint8_t* out,
                                                                   int16_t* decoded = nullptr) {
  alignas(64) int32_t initPred[kAvx512Blocks], initState[kAvx512Blocks];
  for (int b = 0; b < kAvx512Blocks; ++b) {
    const uint8_t* in = pcm + kMonoInBytes * b;
    initPred[b] = getI16(in);
    initState[b] = packState(startMonoBlock(getI16(in), getI16(in + 2), out + kAdpcmWriteBlockBytes * b));
    if constexpr (Decoded) decoded[kAdpcmMonoSamplesPerBlock * b] = static_cast<int16_t>(initPred[b]);
  }
  __m512i pred[kAvx512Vectors], state[kAvx512Vectors];
  for (int v = 0; v < kAvx512Vectors; ++v) {
    pred[v] = _mm512_load_si512(initPred + 16 * v);
    state[v] = _mm512_load_si512(initState + 16 * v);
  }
  alignas(64) uint32_t words[kAvx512Blocks];
  for (std::size_t g = 0; g < kMonoGroups; ++g) {
    const std::size_t first = 1 + 8 * g;
    // The group's 8 samples of each set of 8 blocks, turned into columns
    // (sample k of every block of the set); two sets make a vector.
    __m128i column[2 * kAvx512Vectors][8];
    for (int q = 0; q < 2 * kAvx512Vectors; ++q) {
      __m128i row[8];
      for (int b = 0; b < 8; ++b)
        row[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + kMonoInBytes * (8 * q + b) + 2 * first));
      transpose8x16(row, column[q]);
    }
    __m512i word[kAvx512Vectors];
    __m256i steps[kAvx512Vectors][8];  // with Decoded: the predictions after each sample, 16 bits
    for (int v = 0; v < kAvx512Vectors; ++v) word[v] = _mm512_setzero_si512();
    for (int k = 0; k < 8; ++k) {
      for (int v = 0; v < kAvx512Vectors; ++v) {
        const __m512i x = _mm512_cvtepi16_epi32(_mm256_set_m128i(column[2 * v + 1][k], column[2 * v][k]));
        const __m512i code = avx512Step(x, pred[v], state[v]);
        word[v] = _mm512_or_si512(word[v], _mm512_sll_epi32(code, _mm_cvtsi32_si128(4 * k)));
        // The predictions stay within 16 bits: narrowing keeps them.
        if constexpr (Decoded) steps[v][k] = _mm512_cvtepi32_epi16(pred[v]);
      }
    }
    if constexpr (Decoded) {
      // Rows (sample k of the group, every block of a set) become columns
      // (block b, its 8 samples), stored in place.
      for (int q = 0; q < 2 * kAvx512Vectors; ++q) {
        __m128i row[8], columns[8];
        for (int k = 0; k < 8; ++k)
          row[k] = q % 2 ? _mm256_extracti128_si256(steps[q / 2][k], 1) : _mm256_castsi256_si128(steps[q / 2][k]);
        transpose8x16(row, columns);
        for (int b = 0; b < 8; ++b)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(decoded + kAdpcmMonoSamplesPerBlock * (8 * q + b) + first),
                           columns[b]);
      }
    }
    for (int v = 0; v < kAvx512Vectors; ++v) _mm512_store_si512(words + 16 * v, word[v]);
    for (int b = 0; b < kAvx512Blocks; ++b) putU32(out + kAdpcmWriteBlockBytes * b + 4 + 4 * g, words[b]);
  }
}
#endif

}  // namespace

namespace {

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

void adpcmEncodeMonoBlocksWith(Simd widest, const uint8_t* pcm, std::size_t blocks, uint8_t* out,
                               int16_t* decoded) {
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
