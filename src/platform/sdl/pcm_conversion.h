// The two steps of the SDL sound service that do not need a device: reading
// a WAV image into a view of its PCM frames, and converting those frames to
// the device's format (signed 16-bit native, any rate and channel count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova {

// Rates the service plays; images outside are refused.
inline constexpr uint32_t kMinPlayableRate = 4000;
inline constexpr uint32_t kMaxPlayableRate = 192000;

// The PCM frames of a WAV image, pointing into the image.
struct PcmView {
  uint16_t channels = 0;       // 1 or 2
  uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
  uint32_t sampleRate = 0;
  const uint8_t* samples = nullptr;
  std::size_t frames = 0;  // whole frames present in the image

  std::size_t frameBytes() const { return std::size_t{channels} * (bitsPerSample / 8u); }
};

// Reads the 44-byte canonical header at image. Playable: ids RIFF, WAVE,
// "fmt " and "data" in place, PCM, 1 or 2 channels, 8 or 16 bits, a rate in
// [kMinPlayableRate, kMaxPlayableRate]. The frames are those the data size
// claims, bounded by the bytes the image really holds after its header; a
// trailing partial frame is left out. Nothing when the image is not
// playable or shorter than its header. byteRate, blockAlign and the RIFF
// size are not looked at: the frame layout follows from channels and bits.
std::optional<PcmView> readPcmImage(const uint8_t* image, std::size_t size);

// Frames that `frames` source frames at inRate last at outRate:
// ceil(frames * outRate / inRate), so a clip is never cut short and a
// non-empty clip never converts to nothing.
std::size_t convertedFrameCount(std::size_t frames, uint32_t inRate, uint32_t outRate);

// Converts clip to signed 16-bit native samples at outRate with outChannels
// channels, interleaved: exactly convertedFrameCount(...) frames. 8-bit
// samples are first widened exactly, (x - 128) * 256, so the result of a
// clip already at outRate with outChannels is its samples themselves. A
// change of rate or channels is SDL's audio stream; the clip is followed by
// silence so that the frames the stream holds back or drops when flushed
// are padding, never clip frames, and the result is cut to its exact
// length. Nothing when SDL cannot convert between the two formats or memory
// runs out.
std::optional<std::vector<int16_t>> convertPcm(const PcmView& clip, int outRate, int outChannels);

}  // namespace kestrova
