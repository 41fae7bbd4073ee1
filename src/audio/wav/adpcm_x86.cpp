// The IMA ADPCM block coder's x86 vector paths: 16 mono blocks in two AVX2
// vectors, 32 in two AVX-512 vectors, the same steps as the portable coder
// (adpcm.cpp) lane by lane, so every width gives the same bytes.
#include "audio/wav/adpcm_kernels.h"

#ifdef KESTROVA_SIMD_X86

// The kernels are called only from code that checked the processor, so
// the vector ABI of their arguments does not cross a boundary that matters.
#pragma GCC diagnostic ignored "-Wpsabi"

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

#include "base/byteio.h"

namespace kestrova::adpcm_kernels {

namespace {

// The blocks coded side by side are as many streams of reads, more than
// the processor's own prefetching follows: each block's bytes 128 ahead of
// sample `first` are asked for (once per line when called every 4 groups).
constexpr std::size_t kPrefetchAhead = 128;
inline void prefetchBlocks(const uint8_t* pcm, int blocks, std::size_t first) {
  for (int b = 0; b < blocks; ++b)
    _mm_prefetch(reinterpret_cast<const char*>(pcm + kMonoInBytes * b + 2 * first + kPrefetchAhead), _MM_HINT_T0);
}

// 16 mono blocks in the eight 32-bit lanes of two AVX2 vectors: the same
// steps as encodeStepFast, lane by lane, the packed state looked up with a
// gather. The 8 samples of a group are read from each block and transposed
// so that lane b holds block b's sample.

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
  const __m256i product = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(step, m4), 2),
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

constexpr int kAvx512Vectors = kAvx512Blocks / 16;

// The step table as six vectors of 16 32-bit lanes: entries 0-15, 16-31,
// ... 80-88 (the rest zero).
struct Avx512StepTable {
  alignas(64) int32_t lane[96];
};
constexpr Avx512StepTable makeAvx512StepTable() {
  Avx512StepTable t{};
  for (int i = 0; i <= kMaxStepIndex; ++i) t.lane[i] = kAdpcmStepTable[i];
  return t;
}
inline constexpr Avx512StepTable kAvx512Steps = makeAvx512StepTable();

// The tables a pass of the AVX-512 coder keeps in registers: the index
// table's moves by magnitude (lanes 0-7) and the step table.
struct Avx512Tables {
  __m512i moves;
  __m512i steps[6];
};

__attribute__((target("avx512f"))) inline Avx512Tables avx512Tables() {
  alignas(64) int32_t moves[16] = {};
  for (int m = 0; m < 8; ++m) moves[m] = kAdpcmIndexTable[m];
  Avx512Tables t;
  t.moves = _mm512_load_si512(moves);
  for (int k = 0; k < 6; ++k) t.steps[k] = _mm512_load_si512(kAvx512Steps.lane + 16 * k);
  return t;
}

// The step of each lane's index (0 .. 88): a two-table permute for each
// 32 entries, the one of the index's range kept.
__attribute__((target("avx512f"))) inline __m512i avx512StepOf(__m512i index, const Avx512Tables& t) {
  const __m512i low = _mm512_permutex2var_epi32(t.steps[0], index, t.steps[1]);
  const __m512i mid = _mm512_permutex2var_epi32(t.steps[2], index, t.steps[3]);
  const __m512i high = _mm512_permutex2var_epi32(t.steps[4], index, t.steps[5]);
  const __m512i below64 = _mm512_mask_mov_epi32(low, _mm512_cmpge_epi32_mask(index, _mm512_set1_epi32(32)), mid);
  return _mm512_mask_mov_epi32(below64, _mm512_cmpge_epi32_mask(index, _mm512_set1_epi32(64)), high);
}

// One sample of 16 blocks: the same steps as avxStep, with masks for the
// comparisons. The step index and the step are kept apart, and the next
// ones found with permutes of the tables held in registers instead of a
// gather from memory (whose latency the next sample waits on).
__attribute__((target("avx512f"))) inline __m512i avx512Step(__m512i x, __m512i& pred, __m512i& index, __m512i& step,
                                                            const Avx512Tables& t) {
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
  const __m512i product =
      _mm512_add_epi32(_mm512_add_epi32(_mm512_maskz_slli_epi32(m4, step, 2), _mm512_maskz_slli_epi32(m2, step, 1)),
                       _mm512_maskz_mov_epi32(m1, step));
  const __m512i diff = _mm512_srli_epi32(_mm512_add_epi32(product, half), 2);
  const __m512i delta = _mm512_mask_sub_epi32(diff, negative, _mm512_setzero_si512(), diff);
  pred = _mm512_max_epi32(_mm512_min_epi32(_mm512_add_epi32(pred, delta), _mm512_set1_epi32(32767)),
                          _mm512_set1_epi32(-32768));
  // The index moved by the index table and clamped, then its step.
  index = _mm512_min_epi32(
      _mm512_max_epi32(_mm512_add_epi32(index, _mm512_permutexvar_epi32(magnitude, t.moves)), _mm512_setzero_si512()),
      _mm512_set1_epi32(kMaxStepIndex));
  step = avx512StepOf(index, t);
  return _mm512_mask_or_epi32(magnitude, negative, magnitude, _mm512_set1_epi32(8));
}

}  // namespace

// Vectors: 2 (16 blocks), or 1 (8 blocks: a short run, or the tail of a
// long one).
template <int Vectors, bool Decoded>
__attribute__((target("avx2"))) void encodeMonoBlocksAvx2(const uint8_t* pcm, uint8_t* out, int16_t* decoded) {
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
    if (g % 4 == 0) prefetchBlocks(pcm, kAvxBlocks, first);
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
    for (int v = 0; v < kAvxVectors; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(words + 8 * v), word[v]);
    for (int b = 0; b < kAvxBlocks; ++b) putU32(out + kAdpcmWriteBlockBytes * b + 4 + 4 * g, words[b]);
  }
}

// 32 mono blocks in the sixteen 32-bit lanes of two AVX-512 vectors: the
// same steps as avxStep, with masks for the comparisons.

template <bool Decoded>
__attribute__((target("avx512f,avx2"))) void encodeMonoBlocksAvx512(const uint8_t* pcm, uint8_t* out,
                                                                    int16_t* decoded) {
  alignas(64) int32_t initPred[kAvx512Blocks], initIndex[kAvx512Blocks];
  for (int b = 0; b < kAvx512Blocks; ++b) {
    const uint8_t* in = pcm + kMonoInBytes * b;
    initPred[b] = getI16(in);
    initIndex[b] = startMonoBlock(getI16(in), getI16(in + 2), out + kAdpcmWriteBlockBytes * b);
    if constexpr (Decoded) decoded[kAdpcmMonoSamplesPerBlock * b] = static_cast<int16_t>(initPred[b]);
  }
  const Avx512Tables tables = avx512Tables();
  __m512i pred[kAvx512Vectors], index[kAvx512Vectors], step[kAvx512Vectors];
  for (int v = 0; v < kAvx512Vectors; ++v) {
    pred[v] = _mm512_load_si512(initPred + 16 * v);
    index[v] = _mm512_load_si512(initIndex + 16 * v);
    step[v] = avx512StepOf(index[v], tables);
  }
  alignas(64) uint32_t words[kAvx512Blocks];
  for (std::size_t g = 0; g < kMonoGroups; ++g) {
    const std::size_t first = 1 + 8 * g;
    if (g % 4 == 0) prefetchBlocks(pcm, kAvx512Blocks, first);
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
        const __m512i code = avx512Step(x, pred[v], index[v], step[v], tables);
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

template void encodeMonoBlocksAvx2<1, false>(const uint8_t*, uint8_t*, int16_t*);
template void encodeMonoBlocksAvx2<1, true>(const uint8_t*, uint8_t*, int16_t*);
template void encodeMonoBlocksAvx2<2, false>(const uint8_t*, uint8_t*, int16_t*);
template void encodeMonoBlocksAvx2<2, true>(const uint8_t*, uint8_t*, int16_t*);
template void encodeMonoBlocksAvx512<false>(const uint8_t*, uint8_t*, int16_t*);
template void encodeMonoBlocksAvx512<true>(const uint8_t*, uint8_t*, int16_t*);

}  // namespace kestrova::adpcm_kernels

#endif  // KESTROVA_SIMD_X86
