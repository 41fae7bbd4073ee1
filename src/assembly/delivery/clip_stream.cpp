#include "assembly/delivery/clip_stream.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "assembly/delivery/clip_levels.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/byteio.h"
#include "audio/loudness.h"
#include "audio/resample.h"

namespace kestrova {

// libsoxr fed from the image in chunks; what it gives beyond what was asked
// waits in `pending` for the next read.
struct ClipStream::Resampler {
  soxr_t soxr = nullptr;
  std::vector<float> in;
  std::vector<float> pending;  // frames given by soxr, not yet read
  std::size_t pendingAt = 0;   // frames of `pending` already read
  bool drained = false;        // the end of the input was signalled and emptied

  ~Resampler() {
    if (soxr) soxr_delete(soxr);
  }
};

ClipStream::ClipStream() = default;
ClipStream::~ClipStream() = default;
ClipStream::ClipStream(ClipStream&&) noexcept = default;
ClipStream& ClipStream::operator=(ClipStream&&) noexcept = default;

AudioResult ClipStream::load(const std::string& folder, const std::string& name, uint32_t rate) {
  *this = ClipStream();  // the clip held before is freed first: one music piece in memory at a time
  WavImage image;
  const AudioResult result = loadClip(folder, name, image, LoadMode::AsStored);
  if (!result.ok()) return result;
  if (image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Image);
  const AudioResult opened = open(std::move(image), rate);
  path_ = clipFileForLoad(folder, name);
  return opened;
}

AudioResult ClipStream::open(WavImage image, uint32_t rate) {
  *this = ClipStream();
  if (image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Image);
  if (image.formatTag() != kFormatPcm) return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::FormatTag);
  const WavHeader h = image.header();
  width_ = h.bitsPerSample / 8u;
  channels_ = h.channels;
  if ((width_ != 1 && width_ != 2) || (channels_ != 1 && channels_ != 2) || !isResampledRate(h.sampleRate))
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::Header);
  const uint64_t held = std::min<uint64_t>(h.dataSize, image.blockSize() - kWavHeaderSize);
  sourceFrames_ = held / (width_ * channels_);
  frames_ = resampledFrames(sourceFrames_, h.sampleRate, rate);
  image_ = std::move(image);
  if (h.sampleRate != rate && frames_ > 0) {
    resampler_ = std::make_unique<Resampler>();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_->soxr = soxr_create(h.sampleRate, rate, channels_, &error, &io, &quality, &runtime);
    if (!resampler_->soxr || error) return AudioResult::failure(AudioFailure::NoMemory);
  }
  return AudioResult::success(0);
}

void ClipStream::fetchSource(float* out, std::size_t n) {
  const std::size_t count = n * channels_;
  const uint8_t* p = image_.samples() + sourcePosition_ * channels_ * width_;
  if (width_ == 1) {
    for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<float>((static_cast<int>(p[k]) - 128) * 256) / 32768.0f;
  } else {
    for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<float>(getI16(p + 2 * k)) / 32768.0f;
  }
  sourcePosition_ += n;
}

double ClipStream::levellingGain(double targetLufs) {
  if (image_.empty() || sourceFrames_ == 0) return 1.0;
  if (const std::optional<double> kept = path_.empty() ? std::nullopt : keptClipLoudness(path_))
    return std::pow(10.0, std::min(20.0, targetLufs - *kept) / 20.0);
  LoudnessMeter meter(image_.sampleRate(), channels_);
  std::vector<float> buf(8192 * channels_);
  ClipStream& self = *this;
  const uint64_t keep = sourcePosition_;
  self.sourcePosition_ = 0;
  while (self.sourcePosition_ < sourceFrames_) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(8192, sourceFrames_ - self.sourcePosition_));
    self.fetchSource(buf.data(), n);
    meter.add(buf.data(), n);
  }
  self.sourcePosition_ = keep;
  const double lufs = meter.figures().integratedLufs;
  if (!path_.empty()) keepClipLoudness(path_, lufs);
  if (!std::isfinite(lufs)) return 1.0;
  return std::pow(10.0, std::min(20.0, targetLufs - lufs) / 20.0);
}

void ClipStream::read(float* out, std::size_t n) {
  n = static_cast<std::size_t>(std::min<uint64_t>(n, left()));
  const std::size_t c = channels_;
  if (!resampler_) {
    fetchSource(out, n);
  } else {
    Resampler& r = *resampler_;
    std::size_t done = 0;
    constexpr std::size_t kChunk = 4096;
    while (done < n) {
      const std::size_t waiting = r.pending.size() / c - r.pendingAt;
      if (waiting > 0) {
        const std::size_t m = std::min(waiting, n - done);
        std::memcpy(out + done * c, r.pending.data() + r.pendingAt * c, m * c * sizeof(float));
        r.pendingAt += m;
        done += m;
        continue;
      }
      if (r.drained) {  // the resampler gave fewer frames than the length: silence
        std::fill(out + done * c, out + n * c, 0.0f);
        break;
      }
      r.pending.resize(kChunk * 2 * c + 64 * c);
      r.pendingAt = 0;
      std::size_t odone = 0;
      if (sourcePosition_ < sourceFrames_) {
        const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(kChunk, sourceFrames_ - sourcePosition_));
        r.in.resize(m * c);
        fetchSource(r.in.data(), m);
        std::size_t used = 0;
        std::size_t filled = 0;
        while (used < m) {
          std::size_t idone = 0, got = 0;
          if (filled == r.pending.size() / c) r.pending.resize(r.pending.size() * 2);
          if (soxr_process(r.soxr, r.in.data() + used * c, m - used, &idone, r.pending.data() + filled * c,
                           r.pending.size() / c - filled, &got) != nullptr ||
              (idone == 0 && got == 0)) {
            used = m;  // a failing resampler: what follows is silence
            r.drained = true;
          }
          used += idone;
          filled += got;
        }
        odone = filled;
      } else {
        if (soxr_process(r.soxr, nullptr, 0, nullptr, r.pending.data(), r.pending.size() / c, &odone) != nullptr ||
            odone == 0)
          r.drained = true;
      }
      r.pending.resize(odone * c);
    }
  }
  if (gain_ != 1.0f)
    for (std::size_t k = 0; k < n * c; ++k) out[k] *= gain_;
  position_ += n;
}

}  // namespace kestrova
