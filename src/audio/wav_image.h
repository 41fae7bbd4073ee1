// The in-memory WAV image: a 44-byte canonical header followed by samples,
// in one heap block with exactly one owner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrova {

constexpr std::size_t kWavHeaderSize = 44;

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
  uint32_t sampleRate = 22050;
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

// Owner of one image block. Move-only; empty when default-built or moved from.
class WavImage {
 public:
  WavImage() = default;
  WavImage(WavImage&&) noexcept = default;
  WavImage& operator=(WavImage&&) noexcept = default;
  WavImage(const WavImage&) = delete;
  WavImage& operator=(const WavImage&) = delete;

  // A new block of blockSize bytes (at least 44), uninitialised; empty on
  // allocation failure.
  static WavImage allocate(std::size_t blockSize);

  bool empty() const { return !block_; }
  explicit operator bool() const { return static_cast<bool>(block_); }
  void reset() {
    block_.reset();
    size_ = 0;
  }

  uint8_t* data() { return block_.get(); }
  const uint8_t* data() const { return block_.get(); }
  // Size of the whole block; may exceed 44 + dataSize.
  std::size_t blockSize() const { return size_; }

  WavHeader header() const { return WavHeader::read(block_.get()); }
  void setHeader(const WavHeader& h) { h.write(block_.get()); }

  // Field shortcuts, read from the block's header bytes.
  uint16_t formatTag() const;
  uint16_t channels() const;
  uint32_t sampleRate() const;
  uint16_t bitsPerSample() const;
  uint32_t dataSize() const;
  uint8_t* samples() { return block_.get() + kWavHeaderSize; }
  const uint8_t* samples() const { return block_.get() + kWavHeaderSize; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  std::size_t size_ = 0;
};

}  // namespace kestrova
