// What the IMA ADPCM block coder's portable code (adpcm.cpp) and its x86
// vector paths (adpcm_x86.cpp) share: the packed step state, its table, the
// mono block's header, and the vector kernels' entry points.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio/wav/adpcm.h"
#include "base/simd.h"

namespace kestrova::adpcm_kernels {

constexpr int kMaxStepIndex = 88;

// A mono block: 505 samples in, 256 bytes out, 63 groups of 8 samples after
// the header's sample.
constexpr std::size_t kMonoInBytes = 2 * kAdpcmMonoSamplesPerBlock;
constexpr std::size_t kMonoGroups = (kAdpcmMonoSamplesPerBlock - 1) / 8;

// The block coders keep a channel's step index and step in one word,
// index << 16 | step. kNextState.next[index * 8 + m] is that word after a
// code of magnitude m (0 .. 7): the index moved by the index table and
// clamped, and its step. One lookup per sample instead of two.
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
inline constexpr NextStateTable kNextState = makeNextStateTable();

// Writes the header of a mono block whose first samples are x0 and x1 and
// returns the block's starting step index.
int startMonoBlock(int x0, int x1, uint8_t* out);

#ifdef KESTROVA_SIMD_X86
constexpr int kAvxBlocks = 16;     // the blocks of a pass of the AVX2 coder
constexpr int kAvx512Blocks = 32;  // and of the AVX-512 coder

// Codes 8 * Vectors (1 or 2) consecutive mono blocks of `pcm` into `out`;
// with Decoded, `decoded` receives the samples they decode to.
template <int Vectors, bool Decoded>
__attribute__((target("avx2"))) void encodeMonoBlocksAvx2(const uint8_t* pcm, uint8_t* out, int16_t* decoded);
// The same for kAvx512Blocks blocks.
template <bool Decoded>
__attribute__((target("avx512f,avx2"))) void encodeMonoBlocksAvx512(const uint8_t* pcm, uint8_t* out, int16_t* decoded);
#endif

}  // namespace kestrova::adpcm_kernels
