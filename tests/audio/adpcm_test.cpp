/*
 * Checks the IMA ADPCM coder from the bottom up: the step table, single 4-bit codes against a
 * state of predictor and step index, then whole blocks with one header per channel. Some expected
 * values are worked out by hand; other tests run encoder and decoder against each other, since
 * both must move the same state in the same way or the sound drifts. Noise comes from fixed seeds,
 * so a failure repeats on the next run. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/wav/adpcm.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

TEST(AdpcmTables, StepTableShape) {
  EXPECT_EQ(kAdpcmStepTable[0], 7);
  EXPECT_EQ(kAdpcmStepTable[8], 16);
  EXPECT_EQ(kAdpcmStepTable[51], 963);
  EXPECT_EQ(kAdpcmStepTable[52], 1060);
  EXPECT_EQ(kAdpcmStepTable[85], 24623);
  EXPECT_EQ(kAdpcmStepTable[88], 32767);
  for (int i = 1; i < 89; ++i) EXPECT_LT(kAdpcmStepTable[i - 1], kAdpcmStepTable[i]) << i;
}

TEST(AdpcmNibble, DecodesFromZeroState) {
  struct Case {
    unsigned code;
    int sample;
    int index;
  };
  // The low three bits m of a code give a change of (m * step + step / 2) / 4 in whole numbers,
  // and bit 8 its sign. At step 7, code 7 gives (49 + 3) / 4 = 13, where the common shift-and-add
  // form gives 7 + 3 + 1 + 0 = 11, so the two cannot be exchanged. The index moves by +8 for m = 7
  // and +2 for m = 4; for m = 0 or 1 it would fall but stops at 0.
  const Case cases[] = {{7, 13, 8}, {15, -13, 8}, {1, 2, 0}, {0, 0, 0}, {4, 7, 2}, {12, -7, 2}};
  for (const Case& c : cases) {
    AdpcmState st;
    EXPECT_EQ(adpcmDecodeNibble(c.code, st), c.sample) << "code " << c.code;
    EXPECT_EQ(st.predictor, c.sample) << "code " << c.code;
    EXPECT_EQ(st.stepIndex, c.index) << "code " << c.code;
  }
}

TEST(AdpcmNibble, ClampsPredictorAndIndex) {
  // The state lists the step index first, then the predictor. At step 32767 code 7 adds (229369 +
  // 16383) / 4 = 61438, so the sum 93438 must be formed in more than 16 bits before it is cut to
  // 32767.
  AdpcmState up{88, 32000};
  EXPECT_EQ(adpcmDecodeNibble(7, up), 32767);
  EXPECT_EQ(up.stepIndex, 88);
  EXPECT_EQ(adpcmDecodeNibble(7, up), 32767);

  AdpcmState down{88, -32000};
  EXPECT_EQ(adpcmDecodeNibble(15, down), -32768);
  EXPECT_EQ(down.stepIndex, 88);

  AdpcmState low{0, 100};
  EXPECT_EQ(adpcmDecodeNibble(3, low), 100 + (3 * 7 + 3) / 4);
  EXPECT_EQ(low.stepIndex, 0);
}

TEST(AdpcmNibble, EncoderMovesStateAsDecoderDoes) {
  AdpcmState enc{52, 0};
  // At index 52 the step is 1060: code 3 rebuilds (3180 + 530) / 4 = 927, while code 4 would give
  // 1192, further from 1000. The encoder must keep the rebuilt 927, not the true sample, because
  // the decoder knows nothing else.
  unsigned code = adpcmEncodeSample(1000, enc);
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(enc.predictor, 927);
  EXPECT_EQ(enc.stepIndex, 51);

  // Over a wild signal the encoder's state is always the decoder's state.
  AdpcmState e, d;
  uint32_t lcg = 12345;
  for (int n = 0; n < 5000; ++n) {
    lcg = lcg * 1103515245u + 12345u;
    int16_t x = static_cast<int16_t>(lcg >> 16);
    unsigned c = adpcmEncodeSample(x, e);
    ASSERT_LT(c, 16u);
    int16_t y = adpcmDecodeNibble(c, d);
    ASSERT_EQ(y, e.predictor);
    ASSERT_EQ(e.stepIndex, d.stepIndex);
  }
}

TEST(AdpcmBlock, SizeRules) {
  // Each channel's 4-byte header holds one sample, and only whole groups of 4 bytes per channel
  // add 8 more. So 256 mono bytes give 1 + 63 * 8 = 505, 256 stereo bytes give 1 + 31 * 8 = 249
  // per channel, and the 3 spare bytes of a 7-byte mono block give nothing. A block shorter than
  // its headers, or zero channels, counts 0.
  EXPECT_EQ(adpcmBlockSamples(256, 1), 505u);
  EXPECT_EQ(adpcmBlockSamples(36, 1), 65u);
  EXPECT_EQ(adpcmBlockSamples(3, 1), 0u);
  EXPECT_EQ(adpcmBlockSamples(4, 1), 1u);
  EXPECT_EQ(adpcmBlockSamples(7, 1), 1u);
  EXPECT_EQ(adpcmBlockSamples(256, 2), 249u);
  EXPECT_EQ(adpcmBlockSamples(7, 2), 0u);
  EXPECT_EQ(adpcmBlockSamples(2048, 2), 2041u);
  EXPECT_EQ(adpcmBlockSamples(100, 0), 0u);
  EXPECT_EQ(adpcmBlockBytes(505, 1), 256u);
  EXPECT_EQ(adpcmBlockBytes(249, 2), 256u);
  EXPECT_EQ(adpcmBlockBytes(1017, 1), 512u);
  EXPECT_EQ(adpcmBlockBytes(2041, 2), 2048u);
}

TEST(AdpcmBlock, DecodedSampleCounts) {
  struct Case {
    std::size_t bytes;
    unsigned channels;
    uint32_t samples;
  };
  const Case cases[] = {{256, 1, 505},  {36, 1, 65},     {3, 1, 0},       {256, 2, 249},
                        {512, 1, 1017}, {1024, 2, 1017}, {2048, 1, 4089}, {39, 1, 65}};
  for (const Case& c : cases) {
    // 0x5A is 90, so the step index byte of each header is also above the table's last index, 88.
    std::vector<uint8_t> block(c.bytes, 0x5A);
    // Exactly the samples the count promises are written: a guard follows.
    std::vector<int16_t> out(c.samples * c.channels + 1, 0x7777);
    EXPECT_EQ(adpcmDecodeBlock(block.data(), block.size(), c.channels, out.data()), c.samples)
        << c.bytes << " bytes, " << c.channels << " ch";
    EXPECT_EQ(out.back(), 0x7777) << c.bytes << " bytes, " << c.channels << " ch";
  }
  // Three channels are refused with a count of 0.
  uint8_t block[16] = {};
  int16_t out[8];
  EXPECT_EQ(adpcmDecodeBlock(block, sizeof block, 3, out), 0u);
}

TEST(AdpcmBlock, HeaderAndNibbleOrder) {
  // Mono: header sample 100, index 0; byte 0x17 gives code 7 then code 1.
  uint8_t mono[8] = {0, 0, 0, 0, 0x17, 0, 0, 0};
  putI16(mono, 100);
  int16_t out[9];
  ASSERT_EQ(adpcmDecodeBlock(mono, sizeof mono, 1, out), 9u);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 113);                     // code 7 at step 7
  EXPECT_EQ(out[2], 113 + (1 * 16 + 8) / 4);  // code 1 at index 8 (step 16)

  // Stereo: left and right headers, then 4 left bytes, 4 right bytes;
  // frames come out interleaved.
  uint8_t stereo[16] = {};
  putI16(stereo, -500);
  putI16(stereo + 4, 700);
  // Sixteen bytes are two headers and one group of 4 bytes per channel, so 1 + 8 = 9 frames.
  // Opposite codes on the two sides show up any mixing of their states: left goes up by 13, right
  // down by 13.
  stereo[8] = 0x07;   // left sample 1: code 7
  stereo[12] = 0x0F;  // right sample 1: code 15
  int16_t frames[18];
  ASSERT_EQ(adpcmDecodeBlock(stereo, sizeof stereo, 2, frames), 9u);
  EXPECT_EQ(frames[0], -500);
  EXPECT_EQ(frames[1], 700);
  EXPECT_EQ(frames[2], -500 + 13);
  EXPECT_EQ(frames[3], 700 - 13);
}

TEST(AdpcmBlock, StepIndexByteAbove88ReadsAs88) {
  for (uint8_t indexByte : {uint8_t{89}, uint8_t{200}, uint8_t{255}}) {
    // Byte 2 of the header is the step index. Here it would point past the 89 table entries, so it
    // has to be limited before the first lookup.
    uint8_t block[8] = {0, 0, indexByte, 0, 0x01, 0, 0, 0};
    int16_t out[9];
    ASSERT_EQ(adpcmDecodeBlock(block, sizeof block, 1, out), 9u);
    // Code 1 at step 32767: (32767 + 16383) / 4.
    EXPECT_EQ(out[1], (32767 + 16383) / 4) << int(indexByte);
  }
}

TEST(AdpcmBlock, AnyBytesDecodeWithinRange) {
  std::vector<uint8_t> block(2048);
  uint32_t lcg = 7;
  for (auto& b : block) {
    lcg = lcg * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(lcg >> 24);
  }
  for (unsigned h : {1u, 2u}) {
    // The buffer is sized by adpcmBlockSamples, 4089 values for mono and 2041 * 2 = 4082 for
    // stereo, and the decoder must return the matching count.
    std::vector<int16_t> out(adpcmBlockSamples(block.size(), h) * h);
    EXPECT_EQ(adpcmDecodeBlock(block.data(), block.size(), h, out.data()) * h, out.size());
  }
}

// Blocks decoded side by side give what each decoded alone gives, for any
// bytes (step index bytes above 88 among them) and any count of blocks.
TEST(AdpcmBlock, MonoBlocksSideBySideDecodeAsOneByOne) {
  std::vector<uint8_t> blocks(9 * kAdpcmWriteBlockBytes);
  uint32_t lcg = 11;
  for (auto& b : blocks) {
    lcg = lcg * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(lcg >> 24);
  }
  // Count 0 belongs to the contract too: the output vector is then empty, its data pointer may be
  // null, and nothing may be written.
  for (std::size_t count = 0; count <= 9; ++count) {
    std::vector<int16_t> together(count * kAdpcmMonoSamplesPerBlock), alone(together.size());
    adpcmDecodeMonoBlocks(blocks.data(), count, together.data());
    for (std::size_t b = 0; b < count; ++b)
      adpcmDecodeBlock(blocks.data() + b * kAdpcmWriteBlockBytes, kAdpcmWriteBlockBytes, 1,
                       alone.data() + b * kAdpcmMonoSamplesPerBlock);
    EXPECT_EQ(together, alone) << count << " blocks";
  }
}

// The samples the coder hands out as it codes are those its blocks decode
// to, and its bytes are the same as without them: every path (16, 4 and 1
// blocks at a time), loud noise that makes the predictor clamp.
TEST(AdpcmBlock, CodedMonoBlocksGiveWhatTheyDecodeTo) {
  // The 23 blocks take one step of 16, one of 4 and three single ones; the count of 5 below takes
  // 4 + 1, and the count of 1 a single one.
  constexpr std::size_t kBlocks = 16 + 4 + 3;
  std::vector<uint8_t> pcm(kBlocks * kAdpcmMonoSamplesPerBlock * 2);
  uint32_t lcg = 5;
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    // Runs of 350 full-range noise samples alternate with 350 of a calmer sine, so the step index
    // has to climb and fall again within the blocks.
    const int v = i % 700 < 350 ? static_cast<int>(lcg >> 16) - 32768 : static_cast<int>(9000 * std::sin(i * 0.03));
    putI16(pcm.data() + 2 * i, static_cast<int16_t>(v));
  }
  for (std::size_t count : {kBlocks, std::size_t{5}, std::size_t{1}}) {
    std::vector<uint8_t> plain(count * kAdpcmWriteBlockBytes), coded(plain.size());
    std::vector<int16_t> handedOut(count * kAdpcmMonoSamplesPerBlock), decoded(handedOut.size());
    adpcmEncodeMonoBlocks(pcm.data(), count, plain.data());
    adpcmEncodeMonoBlocks(pcm.data(), count, coded.data(), handedOut.data());
    EXPECT_EQ(coded, plain) << count;
    adpcmDecodeMonoBlocks(coded.data(), count, decoded.data());
    EXPECT_EQ(handedOut, decoded) << count;
  }
}

// Interleaved sine frames, each channel 1.3 radians ahead of the one before, so that swapped
// channels cannot pass for each other. The amplitude must stay within 16 bits, as the rounded
// value is cast without a clamp.
std::vector<int16_t> sineFrames(std::size_t frames, unsigned channels, double amplitude) {
  std::vector<int16_t> v(frames * channels);
  for (std::size_t n = 0; n < frames; ++n)
    for (unsigned k = 0; k < channels; ++k)
      v[n * channels + k] = static_cast<int16_t>(std::lround(amplitude * std::sin(0.05 * n + 1.3 * k)));
  return v;
}

TEST(AdpcmBlock, EncoderStartIndexFromFirstTwoSamples) {
  std::vector<int16_t> frames(505, 0);
  frames[1] = 1000;
  uint8_t out[256];
  adpcmEncodeBlock(frames.data(), 1, out);
  EXPECT_EQ(getI16(out), 0);
  EXPECT_EQ(out[2], 52);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4] & 15, 3);  // sample 1 codes as 3
  int16_t dec[505];
  ASSERT_EQ(adpcmDecodeBlock(out, 256, 1, dec), 505u);
  EXPECT_EQ(dec[1], 927);

  struct Case {
    int x0, x1, index;
  };
  // The start index is the first whose step is greater than the distance between the first two
  // samples, or 88 if there is none. A distance of 963 equals step 51 and so gives 52; 7 gives 1,
  // 6 gives 0. From -32768 to 32767 the distance is 65535, which 16 signed bits cannot hold.
  const Case cases[] = {{5, 5, 0},     {0, 6, 0},      {0, 7, 1},      {-32768, 32767, 88}, {32767, -32768, 88},
                        {0, -963, 52}, {0, 32766, 88}, {0, 29794, 88}, {0, 29793, 87}};
  for (const Case& c : cases) {
    std::fill(frames.begin(), frames.end(), int16_t{0});
    frames[0] = static_cast<int16_t>(c.x0);
    frames[1] = static_cast<int16_t>(c.x1);
    adpcmEncodeBlock(frames.data(), 1, out);
    EXPECT_EQ(getI16(out), c.x0);
    EXPECT_EQ(out[2], c.index) << c.x0 << " -> " << c.x1;
  }
}

TEST(AdpcmBlock, EncodeDecodeRoundTrip) {
  for (unsigned h : {1u, 2u}) {
    const uint32_t s = h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock;
    std::vector<int16_t> in = sineFrames(s, h, 12000.0);
    uint8_t block[256];
    adpcmEncodeBlock(in.data(), h, block);
    for (unsigned k = 0; k < h; ++k) {
      EXPECT_EQ(getI16(block + 4 * k), in[k]);
      EXPECT_EQ(block[4 * k + 3], 0);
    }
    std::vector<int16_t> out(s * h);
    ASSERT_EQ(adpcmDecodeBlock(block, 256, h, out.data()), s);
    // The decoder follows the encoder's states exactly, so replaying the
    // codes one by one must give the same samples.
    for (unsigned k = 0; k < h; ++k) {
      // The replay starts from what the header stores, the chosen step index and the exact first
      // sample, and feeds the original input again; the predictor after each sample is what the
      // decoder must have put out.
      AdpcmState st{static_cast<int16_t>(block[4 * k + 2]), in[k]};
      for (uint32_t n = 1; n < s; ++n) {
        adpcmEncodeSample(in[n * h + k], st);
        ASSERT_EQ(out[n * h + k], st.predictor) << "ch " << k << " sample " << n;
      }
    }
    double worst = 0;
    // The first two frames are left out: the header sample and the first coded one. The bound of
    // 600 equals the steepest change of this sine per frame, 12000 * 0.05.
    for (std::size_t i = 2 * h; i < in.size(); ++i) worst = std::max(worst, std::fabs(double(in[i]) - double(out[i])));
    EXPECT_LT(worst, 600.0) << h << " channels";
  }
}

}  // namespace
}  // namespace kestrova
