#include "audio/wav_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/byteio.h"

namespace kestrova {

namespace {
void readId(const uint8_t* p, std::array<char, 4>& id) { std::copy(p, p + 4, id.begin()); }
void writeId(uint8_t* p, const std::array<char, 4>& id) { std::copy(id.begin(), id.end(), p); }

// A large block (a soundtrack image, a music piece) is first touched page by
// page, and on Linux each fresh 4 KB page costs a fault: asking for huge
// pages cuts those faults 512-fold on the block's 2 MB-aligned part (the
// kernel uses them nowhere else). Only advice: the kernel may ignore it, and
// the contents are the same.
//
// The advice covers every page the block touches, up to the end of what the
// allocator really gave (its usable size). A large block is a mapping of its
// own, and advice on only part of a mapping splits it in the kernel into
// several; mremap refuses a range over more than one, so realloc could then
// no longer grow the block in place and would copy it into a fresh one, the
// very cost the spare of ReuseScope is there to avoid. The pages shared with
// a neighbour (when the block sits in the heap) only get the same advice.
void adviseHugePages([[maybe_unused]] uint8_t* block, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size < kLargeImageBlock) return;
  static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
#if defined(__GLIBC__)
  size = std::max(size, malloc_usable_size(block));
#endif
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The spare large block kept while ReuseScopes exist, shared by all threads.
struct Spare {
  std::mutex mutex;
  std::size_t scopes = 0;
  uint8_t* block = nullptr;
  std::size_t capacity = 0;
};

// Made in static storage on first use and never destroyed, so that an
// image freed while the program exits still finds it whole.
Spare& theSpare() {
  alignas(Spare) static unsigned char storage[sizeof(Spare)];
  static Spare* const spare = new (storage) Spare;
  return *spare;
}

// Takes the spare out, if there is one; {nullptr, 0} otherwise.
std::pair<uint8_t*, std::size_t> takeSpare() {
  Spare& spare = theSpare();
  const std::lock_guard<std::mutex> lock(spare.mutex);
  return {std::exchange(spare.block, nullptr), std::exchange(spare.capacity, 0)};
}
}  // namespace

WavImage::ReuseScope::ReuseScope() {
  Spare& spare = theSpare();
  const std::lock_guard<std::mutex> lock(spare.mutex);
  ++spare.scopes;
}

WavImage::ReuseScope::~ReuseScope() {
  Spare& spare = theSpare();
  uint8_t* toFree = nullptr;
  {
    const std::lock_guard<std::mutex> lock(spare.mutex);
    if (--spare.scopes == 0) {
      toFree = std::exchange(spare.block, nullptr);
      spare.capacity = 0;
    }
  }
  std::free(toFree);
}

std::size_t WavImage::spareCapacityForTest() {
  Spare& spare = theSpare();
  const std::lock_guard<std::mutex> lock(spare.mutex);
  return spare.capacity;
}

void WavImage::release() noexcept {
  uint8_t* toFree = std::exchange(block_, nullptr);
  const std::size_t capacity = std::exchange(capacity_, 0);
  size_ = 0;
  if (toFree != nullptr && capacity >= kLargeImageBlock) {
    Spare& spare = theSpare();
    const std::lock_guard<std::mutex> lock(spare.mutex);
    if (spare.scopes > 0 && capacity > spare.capacity) {
      // Keep the larger block; the smaller one (or nothing) is freed below.
      std::swap(toFree, spare.block);
      spare.capacity = capacity;
    }
  }
  std::free(toFree);
}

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

WavImage WavImage::adopt(uint8_t* block, std::size_t blockSize, std::size_t capacity) {
  WavImage img;
  img.block_ = block;
  img.size_ = block ? blockSize : 0;
  img.capacity_ = block ? capacity : 0;
  return img;
}

WavImage WavImage::allocate(std::size_t blockSize) {
  WavImage img;
  if (blockSize < kWavHeaderSize) blockSize = kWavHeaderSize;
  if (blockSize >= kLargeImageBlock) {
    auto [block, capacity] = takeSpare();
    if (block != nullptr && capacity >= blockSize) {
      img.block_ = block;
      img.size_ = blockSize;
      img.capacity_ = capacity;
      return img;
    }
    if (block != nullptr) {
      // Too small: grow it. realloc keeps the pages already touched.
      if (void* grown = std::realloc(block, blockSize)) {
        img.block_ = static_cast<uint8_t*>(grown);
        img.size_ = blockSize;
        img.capacity_ = blockSize;
        adviseHugePages(img.block_, blockSize);
        return img;
      }
      std::free(block);
    }
  }
  img.block_ = static_cast<uint8_t*>(std::malloc(blockSize));
  if (img.block_ != nullptr) {
    img.size_ = blockSize;
    img.capacity_ = blockSize;
    adviseHugePages(img.block_, blockSize);
  }
  return img;
}

uint16_t WavImage::formatTag() const { return getU16(block_ + 20); }
uint16_t WavImage::channels() const { return getU16(block_ + 22); }
uint32_t WavImage::sampleRate() const { return getU32(block_ + 24); }
uint16_t WavImage::bitsPerSample() const { return getU16(block_ + 34); }
uint32_t WavImage::dataSize() const { return getU32(block_ + 40); }

}  // namespace kestrova
