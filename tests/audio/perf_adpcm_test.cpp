// The fast block coders against the one-sample steps: adpcmEncodeBlock and
// adpcmEncodeMonoBlocks (several blocks side by side, and vector lanes
// where the processor has them) must give the bytes that adpcmEncodeSample
// gives sample by sample, on signals that reach every code and both clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/wav/adpcm.h"
#include "base/byteio.h"
#include "base/simd.h"

namespace kestrova {
namespace {

// One block coded from the one-sample steps alone: the header from the
// first two samples of each channel, then every nibble by adpcmEncodeSample.
std::vector<uint8_t> referenceBlock(const int16_t* frames, unsigned h) {
  const uint32_t s = h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
  std::vector<uint8_t> out(kAdpcmWriteBlockBytes, 0);
  for (unsigned k = 0; k < h; ++k) {
    const int x0 = frames[k], x1 = frames[h + k];
    const int diff = x1 > x0 ? x1 - x0 : x0 - x1;
    int index = 88;
    for (int i = 0; i < 89; ++i) {
      if (kAdpcmStepTable[i] > diff) {
        index = i;
        break;
      }
    }
    AdpcmState st{static_cast<int16_t>(index), x0};
    putI16(out.data() + 4 * k, static_cast<int16_t>(x0));
    out[4 * k + 2] = static_cast<uint8_t>(index);
    for (uint32_t n = 1; n < s; ++n) {
      const unsigned code = adpcmEncodeSample(frames[n * h + k], st);
      const uint32_t group = (n - 1) / 8, within = (n - 1) % 8;
      uint8_t& byte = out[4 * h + 4 * h * group + 4 * k + within / 2];
      byte = static_cast<uint8_t>(byte | (code << (within % 2 ? 4 : 0)));
    }
  }
  return out;
}

// Signals that go through small and large steps, silence and both ends of
// the 16-bit range.
std::vector<int16_t> testSignal(std::size_t n, int kind) {
  std::vector<int16_t> v(n);
  uint32_t state = 99u + static_cast<uint32_t>(kind);
  int walk = 0;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 16) - 32768;
    int x = 0;
    switch (kind) {
      case 0:
        x = noise;
        break;  // full-range noise
      case 1:
        x = (i / 3) % 2 ? 32767 : -32768;
        break;  // square at the clamps
      case 2:
        x = static_cast<int>(20000 * std::sin(0.003 * i));
        break;  // slow sine
      case 3:
        x = 0;
        break;  // silence
      case 4:
        walk = std::clamp(walk + noise / 64, -32768, 32767);
        x = walk;
        break;
      case 5:
        x = (i % 505 == 0) ? 32767 : (i % 505 == 1 ? -32768 : noise / 8);
        break;
      default:
        x = static_cast<int>(i % 700) * 90 - 31000;
        break;  // saw with jumps
    }
    v[i] = static_cast<int16_t>(x);
  }
  return v;
}

TEST(AdpcmFastCoders, BlockCoderGivesTheBytesOfTheOneSampleSteps) {
  for (unsigned h : {1u, 2u}) {
    const std::size_t s = h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
    for (int kind = 0; kind < 7; ++kind) {
      const std::vector<int16_t> in = testSignal(s * h * 6, kind);
      for (std::size_t b = 0; b < 6; ++b) {
        uint8_t block[kAdpcmWriteBlockBytes];
        adpcmEncodeBlock(in.data() + b * s * h, h, block);
        const std::vector<uint8_t> expect = referenceBlock(in.data() + b * s * h, h);
        ASSERT_EQ(std::vector<uint8_t>(block, block + kAdpcmWriteBlockBytes), expect)
            << h << " channels, signal " << kind << ", block " << b;
      }
    }
  }
}

// Every vector width this processor has (narrower ones are asked for), on
// counts around the widths the coder works in (32, 16, 8, 4 and 1 at a time),
// with and without the samples the blocks decode to.
TEST(AdpcmFastCoders, MonoBlocksSideBySideGiveTheBytesOfOneBlockAtATime) {
  for (Simd simd : {Simd::Portable, Simd::Avx2, Simd::Avx512}) {
    if (simdUpTo(simd) != simd) continue;  // not on this processor
    for (std::size_t blocks : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 15u, 16u, 17u, 21u, 24u, 32u, 37u, 45u, 48u, 64u, 69u}) {
      for (int kind = 0; kind < 7; ++kind) {
        const std::vector<int16_t> in = testSignal(blocks * kAdpcmMonoSamplesPerBlock, kind);
        std::vector<uint8_t> bytes(in.size() * 2);
        for (std::size_t i = 0; i < in.size(); ++i) putI16(bytes.data() + 2 * i, in[i]);
        std::vector<uint8_t> out(blocks * kAdpcmWriteBlockBytes, 0xAA), withSamples(out);
        std::vector<int16_t> samples(in.size(), 0x5555);
        adpcmEncodeMonoBlocksWith(simd, bytes.data(), blocks, out.data());
        adpcmEncodeMonoBlocksWith(simd, bytes.data(), blocks, withSamples.data(), samples.data());
        ASSERT_EQ(withSamples, out) << static_cast<int>(simd) << ", " << blocks << " blocks, signal " << kind;
        for (std::size_t b = 0; b < blocks; ++b) {
          uint8_t expect[kAdpcmWriteBlockBytes];
          adpcmEncodeBlock(in.data() + b * kAdpcmMonoSamplesPerBlock, 1, expect);
          ASSERT_EQ(std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(b * kAdpcmWriteBlockBytes),
                                         out.begin() + static_cast<std::ptrdiff_t>((b + 1) * kAdpcmWriteBlockBytes)),
                    std::vector<uint8_t>(expect, expect + kAdpcmWriteBlockBytes))
              << static_cast<int>(simd) << ", " << blocks << " blocks, signal " << kind << ", block " << b;
          int16_t decoded[kAdpcmMonoSamplesPerBlock];
          adpcmDecodeBlock(expect, kAdpcmWriteBlockBytes, 1, decoded);
          ASSERT_TRUE(std::equal(decoded, decoded + kAdpcmMonoSamplesPerBlock,
                                 samples.begin() + static_cast<std::ptrdiff_t>(b * kAdpcmMonoSamplesPerBlock)))
              << static_cast<int>(simd) << ", " << blocks << " blocks, signal " << kind << ", block " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrova
