// The clip duration probe on arbitrary bytes, through the byte source seam
// the file path uses. The probe gives a duration only with result 1, never a
// negative one, and reads headers alone: its first 64 bytes, the data size
// after them, and where the fixed layout fails, chunk headers (8 bytes) and
// at most 40 bytes of a format chunk; never a run of samples.
#include <algorithm>
#include <cstdint>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "base/byte_source.h"
#include "fuzz_check.h"

namespace {

using namespace kestrova;

// Forwards to the bytes and records the reads asked of it.
class WatchedSource final : public ByteSource {
 public:
  WatchedSource(const uint8_t* data, std::size_t size) : inner_(data, size) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override {
    ++reads_;
    largest_ = std::max(largest_, n);
    if (offset >= 64) largestPastHead_ = std::max(largestPastHead_, n);
    return inner_.readAt(offset, dst, n);
  }
  uint64_t size() const override { return inner_.size(); }
  std::size_t reads() const { return reads_; }
  std::size_t largest() const { return largest_; }
  std::size_t largestPastHead() const { return largestPastHead_; }

 private:
  MemoryByteSource inner_;
  std::size_t reads_ = 0;
  std::size_t largest_ = 0;
  std::size_t largestPastHead_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Compressed clips (a library decodes them, with other bounds) are
  // fuzz_compressed's.
  {
    MemoryByteSource head(data, size);
    if (isCompressedClip(head)) return 0;
  }
  WatchedSource source(data, size);
  int32_t duration = -12345;
  const int32_t result = probeClipFrom(source, duration);
  FUZZ_CHECK(result == 1 || result == 0 || result == -1);
  FUZZ_CHECK(duration >= 0);
  if (result != 1) FUZZ_CHECK(duration == 0);
  FUZZ_CHECK(source.largest() <= 64);
  FUZZ_CHECK(source.largestPastHead() <= 40);
  // Two reads of the fixed layout, then at most one chunk header per
  // 8 bytes of the file and one format chunk.
  FUZZ_CHECK(source.reads() <= 3 + size / 8 + 1);
  return 0;
}
