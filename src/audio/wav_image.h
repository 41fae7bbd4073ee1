// The in-memory WAV image: a 44-byte canonical header followed by samples,
// in one heap block with exactly one owner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>  // kept: users of this header rely on it
#include <utility>

namespace kestrova {

constexpr std::size_t kWavHeaderSize = 44;

// The base rate: the working form's and the specified soundtrack's, the rate
// the mix resamples other rates to, and the one every position of a
// soundtrack's plan is counted at (a tenth of a second is 2 205 samples).
inline constexpr uint32_t kBaseRate = 22050;

// WAV format tags.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatImaAdpcm = 17;

// The 44-byte canonical RIFF/WAVE header, little-endian on disk and in images.
struct WavHeader {
  std::array<char, 4> riffId{'R', 'I', 'F', 'F'};
  uint32_t riffSize = 36;
  std::array<char, 4> waveId{'W', 'A', 'V', 'E'};
  std::array<char, 4> fmtId{'f', 'm', 't', ' '};
  uint32_t fmtSize = 16;
  uint16_t formatTag = kFormatPcm;
  uint16_t channels = 1;
  uint32_t sampleRate = kBaseRate;
  uint32_t byteRate = 44100;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  std::array<char, 4> dataId{'d', 'a', 't', 'a'};
  uint32_t dataSize = 0;

  // Reads the 44 bytes at p (no bounds beyond those 44 bytes).
  static WavHeader read(const uint8_t* p);
  // Writes the 44 bytes at p.
  void write(uint8_t* p) const;
  // The working form: PCM, mono, 22 050 Hz, 16 bits, with riffSize = dataSize + 36.
  static WavHeader workingForm(uint32_t dataSize);

  bool operator==(const WavHeader&) const = default;
};

// Blocks of at least this size (a soundtrack image, a music piece) are
// "large": they are advised onto huge pages, and a ReuseScope keeps one of
// them for the next large allocation.
constexpr std::size_t kLargeImageBlock = std::size_t{8} << 20;

// Owner of one image block. Move-only; empty when default-built or moved from.
class WavImage {
 public:
  // While at least one ReuseScope exists, the last large block freed is kept
  // as a spare (the larger one, when two are freed) and handed to the next
  // large allocation, grown in place by realloc when it is too small.
  //
  // Why: a long build loads its music pieces one after another, each into a
  // fresh block of tens of megabytes freed just before the next one is
  // loaded. Every fresh page costs the kernel a fault and zeroing on first
  // touch, several times slower than writing memory already touched, and
  // over a one-hour soundtrack that is the largest single cost of the build.
  // Reusing the block keeps its pages; growing it by realloc (mremap for a
  // large block) keeps them too and adds fresh pages only for the growth.
  //
  // Scopes nest and may exist on several threads; the spare is freed when
  // the last scope ends. Without a scope every block is freed at once.
  class ReuseScope {
   public:
    ReuseScope();
    ~ReuseScope();
    ReuseScope(const ReuseScope&) = delete;
    ReuseScope& operator=(const ReuseScope&) = delete;
  };

  WavImage() = default;
  WavImage(WavImage&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  WavImage& operator=(WavImage&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  WavImage(const WavImage&) = delete;
  WavImage& operator=(const WavImage&) = delete;
  ~WavImage() { release(); }

  // A block of blockSize bytes (at least 44), uninitialised: fresh, or the
  // spare of a ReuseScope holding whatever it held. Empty on allocation
  // failure.
  static WavImage allocate(std::size_t blockSize);
  // Takes over `block` (from malloc or realloc, of `capacity` bytes, the
  // first `blockSize` of them the image): a decoded clip becomes the image
  // without a copy.
  static WavImage adopt(uint8_t* block, std::size_t blockSize, std::size_t capacity);

  bool empty() const { return block_ == nullptr; }
  explicit operator bool() const { return block_ != nullptr; }
  void reset() { release(); }

  uint8_t* data() { return block_; }
  const uint8_t* data() const { return block_; }
  // Size of the whole block; may exceed 44 + dataSize.
  std::size_t blockSize() const { return size_; }

  WavHeader header() const { return WavHeader::read(block_); }
  void setHeader(const WavHeader& h) { h.write(block_); }

  // Field shortcuts, read from the block's header bytes.
  uint16_t formatTag() const;
  uint16_t channels() const;
  uint32_t sampleRate() const;
  uint16_t bitsPerSample() const;
  uint32_t dataSize() const;
  uint8_t* samples() { return block_ + kWavHeaderSize; }
  const uint8_t* samples() const { return block_ + kWavHeaderSize; }

  // Capacity of the spare block kept now, 0 when none: for tests only.
  static std::size_t spareCapacityForTest();

 private:
  // Frees the block, or keeps it as the spare; leaves the image empty.
  void release() noexcept;

  uint8_t* block_ = nullptr;  // from malloc/realloc, freed with free
  std::size_t size_ = 0;      // the size asked for
  std::size_t capacity_ = 0;  // the size the block really has (>= size_)
};

}  // namespace kestrova
