#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "audio/wav_image.h"

namespace kestrova {
namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

// Fills the first n bytes of the block with a pattern that depends on the
// position and on seed, and checks it back.
void fill(WavImage& img, std::size_t n, uint8_t seed) {
  uint8_t* p = img.data();
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i >> 12) + i + seed);
}
bool holds(const WavImage& img, std::size_t n, uint8_t seed) {
  const uint8_t* p = img.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != static_cast<uint8_t>((i >> 12) + i + seed)) return false;
  }
  return true;
}

TEST(WavImageReuse, SpareServesASmallerBlockThenGrowsKeepingItsBytes) {
  const WavImage::ReuseScope scope;
  WavImage first = WavImage::allocate(16 * kMB);
  ASSERT_FALSE(first.empty());
  uint8_t* const block = first.data();
  fill(first, 16 * kMB, 7);
  first.reset();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(WavImage::spareCapacityForTest(), 16 * kMB);

  // Smaller: the same block, reported at the size asked for, and kept again
  // afterwards with its whole capacity.
  WavImage smaller = WavImage::allocate(12 * kMB);
  EXPECT_EQ(smaller.data(), block);
  EXPECT_EQ(smaller.blockSize(), 12 * kMB);
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);
  smaller.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 16 * kMB);

  // Larger: grown by realloc, so the first 16 MB are still there.
  WavImage larger = WavImage::allocate(20 * kMB);
  ASSERT_FALSE(larger.empty());
  EXPECT_EQ(larger.blockSize(), 20 * kMB);
  EXPECT_TRUE(holds(larger, 16 * kMB, 7));
  larger.data()[20 * kMB - 1] = 1;  // the growth is writable
  larger.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 20 * kMB);
}

TEST(WavImageReuse, NothingIsKeptOutsideAScopeNorForSmallBlocks) {
  WavImage outside = WavImage::allocate(16 * kMB);
  ASSERT_FALSE(outside.empty());
  outside.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);

  const WavImage::ReuseScope scope;
  WavImage small = WavImage::allocate(kLargeImageBlock - 1);
  ASSERT_FALSE(small.empty());
  small.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);

  WavImage threshold = WavImage::allocate(kLargeImageBlock);
  ASSERT_FALSE(threshold.empty());
  threshold.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), kLargeImageBlock);

  // A small allocation leaves the spare alone.
  WavImage tiny = WavImage::allocate(44);
  EXPECT_EQ(WavImage::spareCapacityForTest(), kLargeImageBlock);
}

TEST(WavImageReuse, TheLargerOfTwoFreedBlocksIsKept) {
  const WavImage::ReuseScope scope;
  WavImage a = WavImage::allocate(10 * kMB);
  WavImage b = WavImage::allocate(20 * kMB);
  WavImage c = WavImage::allocate(9 * kMB);
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  uint8_t* const bBlock = b.data();
  a.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 10 * kMB);
  b = std::move(c);  // move-assigning over an image frees its block too
  EXPECT_EQ(WavImage::spareCapacityForTest(), 20 * kMB);
  { WavImage dropped = std::move(b); }  // destroyed: 9 MB, smaller, freed
  EXPECT_EQ(WavImage::spareCapacityForTest(), 20 * kMB);
  EXPECT_EQ(WavImage::allocate(15 * kMB).data(), bBlock);
}

TEST(WavImageReuse, SpareIsFreedWhenTheLastOfNestedScopesEnds) {
  {
    const WavImage::ReuseScope outer;
    {
      const WavImage::ReuseScope inner;
      WavImage img = WavImage::allocate(12 * kMB);
      ASSERT_FALSE(img.empty());
    }
    EXPECT_EQ(WavImage::spareCapacityForTest(), 12 * kMB);
    WavImage again = WavImage::allocate(12 * kMB);
    EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);
  }
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);
  // And with no scope left, a freed block is not kept.
  WavImage after = WavImage::allocate(12 * kMB);
  after.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);
}

TEST(WavImageReuse, MovesKeepExactlyOneOwner) {
  const WavImage::ReuseScope scope;
  WavImage a = WavImage::allocate(9 * kMB);
  ASSERT_FALSE(a.empty());
  uint8_t* const block = a.data();
  WavImage b = std::move(a);
  EXPECT_TRUE(a.empty());        // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(a.blockSize(), 0u);  // NOLINT(bugprone-use-after-move)
  a.reset();                     // the empty source frees nothing
  EXPECT_EQ(WavImage::spareCapacityForTest(), 0u);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.blockSize(), 9 * kMB);
  WavImage c;
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  WavImage& alias = c;
  c = std::move(alias);  // self-move keeps the block
  EXPECT_EQ(c.data(), block);
  c.reset();
  EXPECT_EQ(WavImage::spareCapacityForTest(), 9 * kMB);
  EXPECT_EQ(WavImage::allocate(9 * kMB).data(), block);  // one owner: kept once
}

// Two threads allocate, write and free large blocks, each in its own scope
// and under a shared one: a block handed to both at once would show as a
// broken pattern (and as a data race under ThreadSanitizer).
TEST(WavImageReuse, ThreadsShareTheSpareSafely) {
  const WavImage::ReuseScope shared;
  std::vector<int> failures(2, 0);
  auto work = [&failures](int t) {
    const WavImage::ReuseScope own;
    for (int i = 0; i < 40; ++i) {
      const std::size_t size = kLargeImageBlock + static_cast<std::size_t>((i * 3 + t) % 5) * kMB;
      WavImage img = WavImage::allocate(size);
      if (img.empty()) {
        ++failures[static_cast<std::size_t>(t)];
        continue;
      }
      const auto seed = static_cast<uint8_t>(t * 100 + i);
      uint8_t* p = img.data();
      for (std::size_t k = 0; k < size; k += 4096) p[k] = seed;
      p[size - 1] = seed;
      std::this_thread::yield();
      for (std::size_t k = 0; k < size; k += 4096) {
        if (p[k] != seed) {
          ++failures[static_cast<std::size_t>(t)];
          break;
        }
      }
      if (p[size - 1] != seed) ++failures[static_cast<std::size_t>(t)];
    }
  };
  std::thread a(work, 0);
  std::thread b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  EXPECT_GE(WavImage::spareCapacityForTest(), kLargeImageBlock);
}

}  // namespace
}  // namespace kestrova
