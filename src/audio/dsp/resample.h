// Sample-rate conversion of loaded clips for the mix. The mix takes clips at
// 11 025, 22 050 and 44 100 Hz in its own way (doubling, every sample, every
// other sample); a clip at any other rate is first resampled to 22 050 Hz so
// that it keeps its pitch and its duration in the soundtrack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/audio_result.h"
#include "audio/wav_image.h"

namespace kestrova {

// The rates the mix takes as they are.
bool isMixRate(uint32_t rate);

// The rates it resamples from: from the lowest usual rate (telephone sound)
// to the highest rate of any recording format. A header that claims another
// rate would make the image grow far beyond the file's bytes (22 050 times
// them at 1 Hz) or make the resampling crawl (gigahertz rates).
constexpr uint32_t kLowestResampledRate = 8000;
constexpr uint32_t kHighestResampledRate = 768000;
bool isResampledRate(uint32_t rate);

// Frames of a clip of `frames` frames at inRate once at outRate: the product
// rounded to the nearest frame (halves up).
uint64_t resampledFrames(uint64_t frames, uint32_t inRate, uint32_t outRate);

// A new 16-bit PCM image at outRate with the channels of `in` (a PCM image of
// 8 or 16 bits, 1 or 2 channels, at a rate above 0), resampled in high
// quality. Succeeds with the new image's block size as its value and moves
// it into `out`; fails (`out` untouched) with NoMemory (the block or the
// resampler cannot be had), TooLarge (the image would pass the sizes of a
// WAV image) or UnsupportedCoding (`in` is not such an image).
AudioResult resampleImage(const WavImage& in, uint32_t outRate, WavImage& out);

// resampleImage for `frames` frames that are not in an image: `h` is the
// header of the image they would make (its channels, 1 or 2, and rate are
// used), and read(dst, n) writes the next n frames as floats (16-bit
// samples / 32 768), n at most 1 000. The same result as resampleImage on
// that image, without the image ever being whole in memory.
AudioResult resampleFrames(const WavHeader& h, uint64_t frames, uint32_t outRate, WavImage& out,
                           const std::function<void(float*, std::size_t)>& read);

// resampleFrames without the image: `header` receives the 44-byte header of
// the image it would make, then write(bytes, n) receives its samples, in
// order, in pieces of kResampledPiece bytes (the last one shorter). The
// same bytes as resampleFrames's image. Succeeds with the value 0, fails
// as resampleFrames does, or with WriteFailed when write returned false
// (which stops it).
constexpr std::size_t kResampledPiece = std::size_t{1} << 16;
AudioResult resampleFramesTo(const WavHeader& h, uint64_t frames, uint32_t outRate, WavHeader& header,
                             const std::function<void(float*, std::size_t)>& read,
                             const std::function<bool(const uint8_t*, std::size_t)>& write);

// The resampler and its settings, for keys of what it made: another value
// means other samples.
const std::string& resamplerVersion();

}  // namespace kestrova
