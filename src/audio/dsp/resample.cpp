// Resampling with libsoxr in its high quality (SOXR_HQ), one thread, on
// 32-bit float samples: the result is the same on every run, and the
// conversion back to 16 bits rounds and clamps as every other conversion of
// the loader does (pcm_convert.h). The image is streamed through fixed
// working buffers; its block is allocated once, at its final size.
#include "audio/dsp/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "audio/audio_result.h"
#include "audio/dsp/pcm_convert.h"
#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

constexpr std::size_t kInFrames = 1000;
constexpr std::size_t kOutFrames = 4096;

struct SoxrDeleter {
  void operator()(soxr_t s) const { soxr_delete(s); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// Turns resampled frames into 16-bit bytes and hands them on in pieces of
// kResampledPiece bytes, never more than `total` frames in all.
class FrameSink {
 public:
  FrameSink(uint64_t total, unsigned channels, const std::function<bool(const uint8_t*, std::size_t)>& write)
      : total_(total), channels_(channels), write_(write), piece_(new (std::nothrow) uint8_t[kResampledPiece]) {}
  bool ok() const { return piece_ != nullptr; }
  bool put(const float* frames, std::size_t count) {
    const uint64_t room = total_ - written_;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, room));
    for (std::size_t i = 0; i < n * channels_; ++i) {
      putI16(piece_.get() + held_, floatTo16(frames[i]));
      held_ += 2;
      if (held_ == kResampledPiece && !flush()) return false;
    }
    written_ += n;
    return true;
  }
  // Silence for frames the resampler did not give, then the last piece.
  bool finish() {
    for (uint64_t left = (total_ - written_) * channels_ * 2; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, kResampledPiece - held_));
      std::memset(piece_.get() + held_, 0, n);
      held_ += n;
      left -= n;
      if (held_ == kResampledPiece && !flush()) return false;
    }
    written_ = total_;
    return held_ == 0 || flush();
  }

 private:
  bool flush() {
    const bool wrote = write_(piece_.get(), held_);
    held_ = 0;
    return wrote;
  }
  uint64_t total_;
  uint64_t written_ = 0;
  unsigned channels_;
  const std::function<bool(const uint8_t*, std::size_t)>& write_;
  std::unique_ptr<uint8_t[]> piece_;
  std::size_t held_ = 0;
};

// The header of the image of `framesOut` frames at outRate made from `h`.
WavHeader resampledHeader(const WavHeader& h, uint64_t framesOut, uint32_t outRate) {
  WavHeader o = h;
  o.formatTag = kFormatPcm;
  o.fmtSize = 16;
  o.bitsPerSample = 16;
  o.sampleRate = outRate;
  o.blockAlign = static_cast<uint16_t>(2 * h.channels);
  o.byteRate = outRate * o.blockAlign;
  o.dataSize = static_cast<uint32_t>(framesOut * o.blockAlign);
  o.riffSize = o.dataSize + 36;
  return o;
}

// Raise when the resampling below changes what it gives.
constexpr int kOwnResamplerVersion = 1;

}  // namespace

bool isMixRate(uint32_t rate) { return rate == 11025 || rate == 22050 || rate == 44100; }

bool isResampledRate(uint32_t rate) { return rate >= kLowestResampledRate && rate <= kHighestResampledRate; }

uint64_t resampledFrames(uint64_t frames, uint32_t inRate, uint32_t outRate) {
  if (inRate == 0) return 0;
  // frames < 2^32 / 1 byte and rates < 2^32: the product stays within 2^64
  // for every image (dataSize is 32 bits).
  return (frames * outRate + inRate / 2) / inRate;
}

namespace {

// The failures of the resampling.
AudioResult notAnImage() { return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::Image); }
AudioResult noMemory() { return AudioResult::failure(AudioFailure::NoMemory); }
AudioResult tooLarge() { return AudioResult::failure(AudioFailure::TooLarge, AudioField::Image); }
AudioResult stopped() { return AudioResult::failure(AudioFailure::WriteFailed); }

}  // namespace

AudioResult resampleImage(const WavImage& in, uint32_t outRate, WavImage& out) {
  if (in.empty() || in.formatTag() != kFormatPcm) return notAnImage();
  const WavHeader h = in.header();
  const unsigned channels = h.channels;
  const unsigned bytes = h.bitsPerSample / 8u;
  if ((channels != 1 && channels != 2) || (bytes != 1 && bytes != 2) || h.sampleRate == 0 || outRate == 0)
    return notAnImage();
  const uint64_t held = std::min<uint64_t>(h.dataSize, in.blockSize() - kWavHeaderSize);
  const uint64_t frames = held / (bytes * channels);
  const uint8_t* src = in.samples();
  return resampleFrames(h, frames, outRate, out, [&](float* dst, std::size_t n) {
    for (std::size_t i = 0; i < n * channels; ++i) {
      dst[i] = bytes == 1 ? (src[i] - 128) / 128.0f : getI16(src + 2 * i) / 32768.0f;
    }
    src += n * channels * bytes;
  });
}

AudioResult resampleFrames(const WavHeader& h, uint64_t frames, uint32_t outRate, WavImage& out,
                           const std::function<void(float*, std::size_t)>& read) {
  const unsigned channels = h.channels;
  if ((channels != 1 && channels != 2) || h.sampleRate == 0 || outRate == 0) return notAnImage();
  const uint64_t dataOut = resampledFrames(frames, h.sampleRate, outRate) * 2 * channels;
  if (kWavHeaderSize + dataOut > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return tooLarge();
  WavImage fresh = WavImage::allocate(static_cast<std::size_t>(kWavHeaderSize + dataOut));
  if (fresh.empty()) return noMemory();
  uint8_t* at = fresh.samples();
  WavHeader o;
  const AudioResult r = resampleFramesTo(h, frames, outRate, o, read, [&at](const uint8_t* bytes, std::size_t n) {
    std::memcpy(at, bytes, n);
    at += n;
    return true;
  });
  if (!r.ok()) return r;
  fresh.setHeader(o);
  const auto size = static_cast<int32_t>(fresh.blockSize());
  out = std::move(fresh);
  return AudioResult::success(size);
}

AudioResult resampleFramesTo(const WavHeader& h, uint64_t frames, uint32_t outRate, WavHeader& header,
                             const std::function<void(float*, std::size_t)>& read,
                             const std::function<bool(const uint8_t*, std::size_t)>& write) {
  const unsigned channels = h.channels;
  if ((channels != 1 && channels != 2) || h.sampleRate == 0 || outRate == 0) return notAnImage();
  const uint64_t framesOut = resampledFrames(frames, h.sampleRate, outRate);
  if (kWavHeaderSize + framesOut * 2 * channels > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return tooLarge();
  header = resampledHeader(h, framesOut, outRate);

  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  Resampler resampler(soxr_create(h.sampleRate, outRate, channels, &error, &io, &quality, &runtime));
  if (!resampler || error) return noMemory();
  std::unique_ptr<float[]> inBuf(new (std::nothrow) float[kInFrames * 2]);
  std::unique_ptr<float[]> outBuf(new (std::nothrow) float[kOutFrames * 2]);
  FrameSink sink(framesOut, channels, write);
  if (!inBuf || !outBuf || !sink.ok()) return noMemory();

  uint64_t done = 0;
  while (done < frames) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kInFrames, frames - done));
    read(inBuf.get(), n);
    done += n;
    std::size_t used = 0;
    while (used < n) {
      std::size_t idone = 0, odone = 0;
      error = soxr_process(resampler.get(), inBuf.get() + used * channels, n - used, &idone, outBuf.get(), kOutFrames,
                           &odone);
      // A resampler that takes nothing and gives nothing has failed.
      if (error || (idone == 0 && odone == 0)) return noMemory();
      if (!sink.put(outBuf.get(), odone)) return stopped();
      used += idone;
    }
  }
  // End of input: the resampler gives what its filter still holds.
  for (;;) {
    std::size_t odone = 0;
    error = soxr_process(resampler.get(), nullptr, 0, nullptr, outBuf.get(), kOutFrames, &odone);
    if (error) return noMemory();
    if (odone == 0) break;
    if (!sink.put(outBuf.get(), odone)) return stopped();
  }
  return sink.finish() ? AudioResult::success(0) : stopped();
}

const std::string& resamplerVersion() {
  static const std::string version =
      std::string("soxr ") + soxr_version() + " hq float32 one thread " + std::to_string(kOwnResamplerVersion);
  return version;
}

}  // namespace kestrova
