#include "platform/sdl/pcm_conversion.h"

#include <SDL.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

// Source frames handed to the stream at a time, which bounds what SDL
// buffers on its side.
constexpr std::size_t kChunkFrames = 8192;

// Silence after the clip: at least this many output frames, and never fewer
// than this many source frames. SDL keeps about a filter's length of input
// (512 frames times the downsampling ratio) back and drops up to ~1024
// output frames when flushed; both limits are well past that.
constexpr std::size_t kPadOutputFrames = 8192;
constexpr std::size_t kPadSourceFrames = 4096;

struct StreamDeleter {
  void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
};
using StreamPtr = std::unique_ptr<SDL_AudioStream, StreamDeleter>;

}  // namespace

std::optional<PcmView> readPcmImage(const uint8_t* image, std::size_t size) {
  if (image == nullptr || size < kWavHeaderSize) return std::nullopt;
  const WavHeader h = WavHeader::read(image);
  const auto idIs = [](const std::array<char, 4>& id, const char* text) {
    return std::equal(id.begin(), id.end(), text);
  };
  if (!idIs(h.riffId, "RIFF") || !idIs(h.waveId, "WAVE") || !idIs(h.fmtId, "fmt ") || !idIs(h.dataId, "data"))
    return std::nullopt;
  if (h.formatTag != kFormatPcm) return std::nullopt;
  if (h.channels != 1 && h.channels != 2) return std::nullopt;
  if (h.bitsPerSample != 8 && h.bitsPerSample != 16) return std::nullopt;
  if (h.sampleRate < kMinPlayableRate || h.sampleRate > kMaxPlayableRate) return std::nullopt;

  PcmView v;
  v.channels = h.channels;
  v.bitsPerSample = h.bitsPerSample;
  v.sampleRate = h.sampleRate;
  v.samples = image + kWavHeaderSize;
  const std::size_t held = std::min<std::size_t>(h.dataSize, size - kWavHeaderSize);
  v.frames = held / v.frameBytes();
  return v;
}

std::size_t convertedFrameCount(std::size_t frames, uint32_t inRate, uint32_t outRate) {
  if (inRate == 0) return 0;
  if (inRate == outRate) return frames;
  // frames * outRate / inRate rounded up, without overflowing 64 bits:
  // frames < 2^33 and the rates < 2^32 in every use.
  const uint64_t q = static_cast<uint64_t>(frames) / inRate;
  const uint64_t r = static_cast<uint64_t>(frames) % inRate;
  const uint64_t count = q * outRate + (r * outRate + inRate - 1) / inRate;
  if (count > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(count);
}

namespace {

// Source frames [first, first + count) of clip as signed 16-bit native
// samples, into dest: 16-bit samples as they are, 8-bit ones as
// (x - 128) * 256, exactly.
void widen(const PcmView& clip, std::size_t first, std::size_t count, int16_t* dest) {
  const std::size_t n = count * clip.channels;
  if (clip.bitsPerSample == 8) {
    const uint8_t* p = clip.samples + first * clip.channels;
    for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<int16_t>((p[i] - 128) * 256);
  } else {
    const uint8_t* p = clip.samples + first * clip.channels * 2;
    for (std::size_t i = 0; i < n; ++i) dest[i] = getI16(p + 2 * i);
  }
}

}  // namespace

std::optional<std::vector<int16_t>> convertPcm(const PcmView& clip, int outRate, int outChannels) {
  if (outRate <= 0 || outChannels <= 0 || clip.sampleRate == 0 || clip.frameBytes() == 0) return std::nullopt;
  const std::size_t outFrames = convertedFrameCount(clip.frames, clip.sampleRate, static_cast<uint32_t>(outRate));
  const std::size_t perFrame = static_cast<std::size_t>(outChannels);
  if (outFrames > std::numeric_limits<std::size_t>::max() / sizeof(int16_t) / perFrame) return std::nullopt;

  std::vector<int16_t> out;
  std::vector<int16_t> chunk;
  try {
    out.resize(outFrames * perFrame);  // zeroed: silence where nothing is written
    chunk.resize(kChunkFrames * clip.channels);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  if (out.empty()) return out;

  // The same rate and channels: the widened samples are the result.
  if (clip.sampleRate == static_cast<uint32_t>(outRate) && clip.channels == outChannels) {
    widen(clip, 0, clip.frames, out.data());
    return out;
  }

  // Otherwise SDL's stream converts the widened samples; silence is 0 for
  // every source from here on.
  StreamPtr stream(SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(clip.channels),
                                      static_cast<int>(clip.sampleRate), AUDIO_S16SYS, static_cast<Uint8>(outChannels),
                                      outRate));
  if (!stream) return std::nullopt;

  auto* const dest = reinterpret_cast<uint8_t*>(out.data());
  const std::size_t destBytes = out.size() * sizeof(int16_t);
  std::size_t filled = 0;
  // Moves what the stream has ready into out, up to its exact length; what
  // lies beyond is padding and stays in the stream.
  const auto drain = [&]() -> bool {
    while (filled < destBytes) {
      const int ready = SDL_AudioStreamAvailable(stream.get());
      if (ready <= 0) return true;
      const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(ready), destBytes - filled);
      const int got = SDL_AudioStreamGet(stream.get(), dest + filled, static_cast<int>(want));
      if (got < 0) return false;
      if (got == 0) return true;
      filled += static_cast<std::size_t>(got);
    }
    return true;
  };
  const std::size_t chunkFrameBytes = clip.channels * sizeof(int16_t);
  const auto put = [&](std::size_t frames) {
    return SDL_AudioStreamPut(stream.get(), chunk.data(), static_cast<int>(frames * chunkFrameBytes)) == 0;
  };

  for (std::size_t done = 0; done < clip.frames && filled < destBytes;) {
    const std::size_t n = std::min(kChunkFrames, clip.frames - done);
    widen(clip, done, n, chunk.data());
    if (!put(n) || !drain()) return std::nullopt;
    done += n;
  }

  std::fill(chunk.begin(), chunk.end(), int16_t{0});
  const std::size_t padFrames = std::max(
      kPadSourceFrames, convertedFrameCount(kPadOutputFrames, static_cast<uint32_t>(outRate), clip.sampleRate));
  for (std::size_t done = 0; done < padFrames && filled < destBytes;) {
    const std::size_t n = std::min(kChunkFrames, padFrames - done);
    if (!put(n) || !drain()) return std::nullopt;
    done += n;
  }
  if (filled < destBytes) {
    if (SDL_AudioStreamFlush(stream.get()) != 0 || !drain()) return std::nullopt;
  }
  // Should the stream still have given fewer frames than the clip lasts, the
  // rest stays silent (out was zeroed): the length is exact either way.
  return out;
}

}  // namespace kestrova
