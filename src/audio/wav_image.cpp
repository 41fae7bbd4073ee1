#include "audio/wav_image.h"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "audio/byteio.h"

namespace kestrova {

namespace {
void readId(const uint8_t* p, std::array<char, 4>& id) {
  std::copy(p, p + 4, id.begin());
}
void writeId(uint8_t* p, const std::array<char, 4>& id) { std::copy(id.begin(), id.end(), p); }

// A large block (a soundtrack image, a music piece) is first touched page by
// page, and on Linux each fresh 4 KB page costs a fault: asking for huge
// pages on the 2 MB-aligned part of the block cuts those faults 512-fold.
// Only advice: the kernel may ignore it, and the contents are the same.
void adviseHugePages([[maybe_unused]] uint8_t* block, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kLarge = std::size_t{8} << 20;
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < kLarge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}
}  // namespace

WavHeader WavHeader::read(const uint8_t* p) {
  WavHeader h;
  readId(p, h.riffId);
  h.riffSize = getU32(p + 4);
  readId(p + 8, h.waveId);
  readId(p + 12, h.fmtId);
  h.fmtSize = getU32(p + 16);
  h.formatTag = getU16(p + 20);
  h.channels = getU16(p + 22);
  h.sampleRate = getU32(p + 24);
  h.byteRate = getU32(p + 28);
  h.blockAlign = getU16(p + 32);
  h.bitsPerSample = getU16(p + 34);
  readId(p + 36, h.dataId);
  h.dataSize = getU32(p + 40);
  return h;
}

void WavHeader::write(uint8_t* p) const {
  writeId(p, riffId);
  putU32(p + 4, riffSize);
  writeId(p + 8, waveId);
  writeId(p + 12, fmtId);
  putU32(p + 16, fmtSize);
  putU16(p + 20, formatTag);
  putU16(p + 22, channels);
  putU32(p + 24, sampleRate);
  putU32(p + 28, byteRate);
  putU16(p + 32, blockAlign);
  putU16(p + 34, bitsPerSample);
  writeId(p + 36, dataId);
  putU32(p + 40, dataSize);
}

WavHeader WavHeader::workingForm(uint32_t dataSize) {
  WavHeader h;
  h.dataSize = dataSize;
  h.riffSize = dataSize + 36;
  return h;
}

WavImage WavImage::allocate(std::size_t blockSize) {
  WavImage img;
  if (blockSize < kWavHeaderSize) blockSize = kWavHeaderSize;
  img.block_.reset(new (std::nothrow) uint8_t[blockSize]);
  if (img.block_) {
    img.size_ = blockSize;
    adviseHugePages(img.block_.get(), blockSize);
  }
  return img;
}

uint16_t WavImage::formatTag() const { return getU16(block_.get() + 20); }
uint16_t WavImage::channels() const { return getU16(block_.get() + 22); }
uint32_t WavImage::sampleRate() const { return getU32(block_.get() + 24); }
uint16_t WavImage::bitsPerSample() const { return getU16(block_.get() + 34); }
uint32_t WavImage::dataSize() const { return getU32(block_.get() + 40); }

}  // namespace kestrova
