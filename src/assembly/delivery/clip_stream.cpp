#include "assembly/delivery/clip_stream.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>

#include "assembly/delivery/clip_levels.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/dsp/downmix.h"
#include "audio/dsp/loudness.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/speech_filters.h"
#include "audio/wav/load_wav.h"
#include "base/byte_source.h"
#include "base/byteio.h"
#include "base/worker_pool.h"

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

namespace {

// The image's samples as float, full scale 1.0.
void samplesToFloat(const uint8_t* p, unsigned width, std::size_t count, float* out) {
  if (width == 1) {
    for (std::size_t k = 0; k < count; ++k)
      out[k] = static_cast<float>((static_cast<int>(p[k]) - 128) * 256) / 32768.0f;
  } else {
    for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<float>(getI16(p + 2 * k)) / 32768.0f;
  }
}

// n frames of the image from `samples` (in `inChannels`) as float in
// `channels` (the same, or fewer: folded down), through `scratch`.
void framesToFloat(const uint8_t* samples, unsigned width, unsigned inChannels, std::size_t n, unsigned channels,
                   float* out, std::vector<float>& scratch) {
  if (inChannels == channels) {
    samplesToFloat(samples, width, n * channels, out);
    return;
  }
  scratch.resize(n * inChannels);
  samplesToFloat(samples, width, n * inChannels, scratch.data());
  downmixFrames(scratch.data(), inChannels, n, out, channels);
}

}  // namespace

// The clip's samples: 8- or 16-bit PCM frames held in memory (an image), or
// read from a file where they lie as they are (a PCM WAV clip, or the
// decoded cache's entry of a compressed one), a block at a time: a long
// music piece then costs the blocks being read, not its whole length.
struct ClipStream::PcmSource {
  const uint8_t* memory = nullptr;   // the image's samples, or null: the file
  std::shared_ptr<ByteSource> file;  // one handle, kept open: the file stays readable while it is;
                                     // or a compressed clip decoded as it is read
  std::mutex reading;                // the handle's position is shared by the chunks' tasks
  uint64_t start = 0;                // the first sample byte in the file
  unsigned width = 2, channels = 1;

  // n frames from frame `at` as float in `outChannels` (folded down when
  // fewer), through `bytes` and `scratch`; what the file no longer holds
  // is silence. From any thread.
  void fetch(uint64_t at, std::size_t n, unsigned outChannels, float* out, std::vector<uint8_t>& bytes,
             std::vector<float>& scratch) {
    const std::size_t frameBytes = static_cast<std::size_t>(width) * channels;
    if (memory) {
      framesToFloat(memory + at * frameBytes, width, channels, n, outChannels, out, scratch);
      return;
    }
    bytes.resize(n * frameBytes);
    std::size_t got = 0;
    {
      std::lock_guard<std::mutex> lock(reading);
      got = file->readAt(start + at * frameBytes, bytes.data(), bytes.size());
    }
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got / frameBytes * frameBytes), bytes.end(),
              static_cast<uint8_t>(width == 1 ? 0x80 : 0x00));
    framesToFloat(bytes.data(), width, channels, n, outChannels, out, scratch);
  }
};

namespace {

// The rise of an edge fade at frame p (from 0) of `fade` frames: a raised
// cosine, never quite 0 or 1 within it.
float edgeGain(uint64_t p, uint64_t fade) {
  constexpr double kPi = 3.14159265358979323846;
  return static_cast<float>(0.5 - 0.5 * std::cos(kPi * (static_cast<double>(p) + 0.5) / static_cast<double>(fade)));
}

// A single-threaded soxr stream for interleaved floats, owned by the caller; null on failure,
// including when soxr hands back an object together with an error.
soxr_t newResampler(uint32_t from, uint32_t to, unsigned channels) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(from, to, channels, &error, &io, &quality, &runtime);
  if (soxr && error) {
    soxr_delete(soxr);
    return nullptr;
  }
  return soxr;
}

constexpr std::size_t kFeedFrames = 4096;  // input frames per soxr_process call
constexpr uint64_t kChunkFrames = 65536;   // about the output frames of a chunk
constexpr uint64_t kLeadFrames = 1024;     // at least the input frames of a lead-in and of a tail

// The grid of the chunks from rate `from` to rate `to`.
struct ChunkGrid {
  uint64_t stepIn = 1, stepOut = 1, chunkIn = 0, chunkOut = 0, leadIn = 0;
  std::size_t ahead = 2;  // chunks made at one time
};

ChunkGrid chunkGrid(uint32_t from, uint32_t to) {
  ChunkGrid g;
  const uint64_t d = std::gcd<uint64_t>(from, to);
  g.stepIn = from / d;
  g.stepOut = to / d;
  const uint64_t steps = std::max<uint64_t>(1, kChunkFrames / g.stepOut);
  g.chunkIn = g.stepIn * steps;
  g.chunkOut = g.stepOut * steps;
  g.leadIn = g.stepIn * ((kLeadFrames + g.stepIn - 1) / g.stepIn);
  g.ahead = std::clamp<std::size_t>(WorkerPool::shared().workers() + 2, 2, 8);
  return g;
}

// The bytes a clip decoded as it is read holds ahead: twice what the
// chunks made at one time read (each with its lead-in and tail) and the
// one being read, so that every reader stays within half of it.
std::size_t decodedWindowBytes(uint32_t from, uint32_t to, unsigned channels) {
  const ChunkGrid g = chunkGrid(from, to);
  const uint64_t frames = (g.ahead + 1) * (g.chunkIn + 2 * g.leadIn + kFeedFrames);
  return static_cast<std::size_t>(2 * frames * 2 * channels);
}

}  // namespace

// The chunks of a long clip: chunk c is the output frames from c * chunkOut,
// made from the input frames from c * chunkIn (chunkIn / chunkOut being the
// ratio of the rates, so each chunk starts on a whole input frame) with
// leadIn frames before (when the clip has them) and after.
struct ClipStream::Chunks {
  // The task writes into `frames` and is declared after it, so it is destroyed first.
  struct Chunk {
    std::vector<float> frames;
    WorkerPool::Task task;
  };

  PcmSource* source = nullptr;
  unsigned channels = 1;  // the working channels
  uint32_t from = 0, to = 0;
  uint64_t sourceFrames = 0, frames = 0;
  uint64_t stepIn = 1, stepOut = 1, chunkIn = 0, chunkOut = 0, leadIn = 0;
  uint64_t count = 0;  // chunks of the clip
  uint64_t next = 0;   // the next chunk to submit
  std::size_t ahead = 2;
  std::deque<std::unique_ptr<Chunk>> queue;  // submitted, in order
  std::size_t at = 0;                        // frames of the front chunk read

  Chunks(PcmSource* source, unsigned channels, uint32_t from, uint32_t to, uint64_t sourceFrames, uint64_t frames)
      : source(source), channels(channels), from(from), to(to), sourceFrames(sourceFrames), frames(frames) {
    const ChunkGrid g = chunkGrid(from, to);
    stepIn = g.stepIn;
    stepOut = g.stepOut;
    chunkIn = g.chunkIn;
    chunkOut = g.chunkOut;
    leadIn = g.leadIn;
    count = (frames + chunkOut - 1) / chunkOut;
    ahead = g.ahead;
  }
  ~Chunks() {
    for (auto& c : queue) c->task.cancel();
  }

  static bool wanted(uint64_t frames) { return frames > kChunkFrames; }

  // The next frame read is `frame`: the chunks are made on a fixed grid,
  // so the one holding it is made afresh and read from within.
  void seek(uint64_t frame) {
    for (auto& c : queue) c->task.cancel();
    queue.clear();
    next = frame / chunkOut;
    at = static_cast<std::size_t>(frame % chunkOut);
    fill();
  }

  // Keeps up to `ahead` chunks submitted. They may finish in any order, but the queue keeps clip
  // order. Each Chunk is on the heap, so the pointer its task holds stays good as the queue grows
  // and shrinks.
  void fill() {
    while (queue.size() < ahead && next < count) {
      auto chunk = std::make_unique<Chunk>();
      Chunk* raw = chunk.get();
      const uint64_t c = next++;
      chunk->task = WorkerPool::shared().submit([this, raw, c] { make(c, raw->frames); });
      queue.push_back(std::move(chunk));
    }
  }

  // Chunk c's frames; silence where the resampler gives fewer or fails.
  void make(uint64_t c, std::vector<float>& out) const {
    const uint64_t first = c * chunkOut;
    const std::size_t want = static_cast<std::size_t>(std::min(frames, first + chunkOut) - first);
    out.assign(want * channels, 0.0f);
    const uint64_t start = c * chunkIn;
    const uint64_t lead = std::min(leadIn, start);
    std::size_t drop = static_cast<std::size_t>(lead / stepIn * stepOut);
    const uint64_t end = std::min(sourceFrames, start + chunkIn + leadIn);
    soxr_t soxr = newResampler(from, to, channels);
    if (!soxr) return;
    std::vector<float> in(kFeedFrames * channels), scratch;
    std::vector<uint8_t> bytes;
    std::vector<float> got(kFeedFrames * 2 * channels + 64 * channels);
    std::size_t filled = 0;
    const auto take = [&](std::size_t n) {
      std::size_t skip = std::min(drop, n);
      drop -= skip;
      const std::size_t m = std::min(n - skip, want - filled);
      std::memcpy(out.data() + filled * channels, got.data() + skip * channels, m * channels * sizeof(float));
      filled += m;
    };
    uint64_t pos = start - lead;
    bool failed = false;
    while (pos < end && filled < want && !failed) {
      const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(kFeedFrames, end - pos));
      source->fetch(pos, m, channels, in.data(), bytes, scratch);
      std::size_t used = 0;
      while (used < m && !failed) {
        std::size_t idone = 0, odone = 0;
        if (soxr_process(soxr, in.data() + used * channels, m - used, &idone, got.data(), got.size() / channels,
                         &odone) != nullptr ||
            (idone == 0 && odone == 0))
          failed = true;
        used += idone;
        take(odone);
      }
      pos += m;
    }
    // The end of the input: what the resampler still holds.
    while (!failed && filled < want) {
      std::size_t odone = 0;
      if (soxr_process(soxr, nullptr, 0, nullptr, got.data(), got.size() / channels, &odone) != nullptr || odone == 0)
        break;
      take(odone);
    }
    soxr_delete(soxr);
  }

  void read(float* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      // Called on each turn, so a chunk used up is replaced by a new submission before the wait on
      // the next one.
      fill();
      if (queue.empty()) {  // past the last chunk: cannot happen within frames
        std::fill(dst + done * channels, dst + n * channels, 0.0f);
        return;
      }
      Chunk& front = *queue.front();
      front.task.wait();
      const std::size_t have = front.frames.size() / channels - at;
      const std::size_t m = std::min(have, n - done);
      std::memcpy(dst + done * channels, front.frames.data() + at * channels, m * channels * sizeof(float));
      at += m;
      done += m;
      if (at == front.frames.size() / channels) {
        queue.pop_front();
        at = 0;
      }
    }
  }
};

ClipStream::ClipStream() = default;
ClipStream::~ClipStream() = default;
ClipStream::ClipStream(ClipStream&&) noexcept = default;
ClipStream& ClipStream::operator=(ClipStream&& other) noexcept {
  if (this == &other) return *this;
  chunks_.reset();  // its tasks read the image about to be replaced
  resampler_.reset();
  image_ = std::move(other.image_);
  source_ = std::move(other.source_);
  bytes_ = std::move(other.bytes_);
  path_ = std::move(other.path_);
  sourceRate_ = other.sourceRate_;
  rate_ = other.rate_;
  inChannels_ = other.inChannels_;
  channels_ = other.channels_;
  outChannels_ = other.outChannels_;
  shaping_ = other.shaping_;
  fadeFrames_ = other.fadeFrames_;
  sourceFrames_ = other.sourceFrames_;
  sourcePosition_ = other.sourcePosition_;
  frames_ = other.frames_;
  position_ = other.position_;
  produced_ = other.produced_;
  skipped_ = other.skipped_;
  gain_ = other.gain_;
  loudness_ = other.loudness_;
  measured_ = other.measured_;
  work_ = std::move(other.work_);
  scratch_ = std::move(other.scratch_);
  highPass_ = std::move(other.highPass_);
  floorHold_ = std::move(other.floorHold_);
  compressor_ = std::move(other.compressor_);
  resampler_ = std::move(other.resampler_);
  chunks_ = std::move(other.chunks_);
  return *this;
}

namespace {

// Where the 8- or 16-bit PCM samples of a clip file lie as they are: the
// file itself when it is such a WAV file, else the decoded cache's entry
// of a compressed clip (a canonical 16-bit WAV file) when it holds one,
// else the compressed clip decoded as it is read (into `decoded`). False
// when none (another coding, a clip no decoder reads): the clip is then
// loaded whole, which reports what is wrong with it.
bool plainPcmOf(const std::string& path, std::string& file, ClipLayout& clip,
                std::shared_ptr<SharedClipSource>& decoded) {
  FileByteSource source(path);
  if (!source.isOpen()) return false;
  file = path;
  if (!findWavLayout(source, clip).ok()) {
    CacheKey key;
    if (!isCompressedClip(source)) return false;
    // Its key, header, trailer and every sample checked once as it is
    // opened (read through, never held whole): a damaged entry is decoded
    // again rather than mixed. Its samples are then read where the mix
    // needs them.
    file = cacheKeyOf(path, key) ? findCacheEntry(key, EntryCheck::Whole) : std::string();
    FileByteSource entry(file);
    if (file.empty() || !entry.isOpen() || !findWavLayout(entry, clip).ok()) {
      file.clear();
      AudioResult opened;
      decoded = openCompressedStream(path, opened);
      if (!decoded || !findWavLayout(*decoded, clip).ok()) {
        decoded.reset();
        return false;
      }
    }
  }
  const WavFormat& f = clip.format;
  return f.coding == kFormatPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         (f.validBits == 0 || f.validBits == f.bitsPerSample);
}

}  // namespace

AudioResult ClipStream::load(const std::string& folder, const std::string& name, uint32_t rate, unsigned channels,
                             const ClipShaping& shaping) {
  *this = ClipStream();  // the clip held before is freed first: one music piece in memory at a time
  const std::string path = clipFileForLoad(folder, name);
  std::string file;
  ClipLayout clip;
  std::shared_ptr<SharedClipSource> decoded;
  if (plainPcmOf(path, file, clip, decoded)) {
    auto source = std::make_unique<PcmSource>();
    bool readable = true;
    if (decoded) {
      decoded->setWindow(decodedWindowBytes(clip.format.sampleRate, rate, clip.format.channels));
      source->file = decoded;
    } else {
      auto handle = std::make_shared<FileByteSource>(file);
      readable = handle->isOpen();
      source->file = std::move(handle);
    }
    if (readable) {
      source->start = clip.data.start;
      source->width = clip.format.bitsPerSample / 8u;
      source->channels = clip.format.channels;
      const uint64_t held =
          std::min<uint64_t>(clip.data.held, source->file->size() - std::min(source->file->size(), clip.data.start));
      const AudioResult opened = start(
          std::move(source), held / (clip.format.bitsPerSample / 8u * std::max<unsigned>(1, clip.format.channels)),
          clip.format.sampleRate, rate, channels, shaping);
      path_ = path;
      return opened;
    }
  }
  WavImage image;
  const AudioResult result = loadClipAtOwnRate(folder, name, image, LoadMode::AsStored);
  if (!result.ok()) return result;
  if (image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Image);
  const AudioResult opened = open(std::move(image), rate, channels, shaping);
  path_ = path;
  return opened;
}

AudioResult ClipStream::open(WavImage image, uint32_t rate, unsigned channels, const ClipShaping& shaping) {
  *this = ClipStream();
  if (image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Image);
  if (image.formatTag() != kFormatPcm)
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::FormatTag);
  const WavHeader h = image.header();
  auto source = std::make_unique<PcmSource>();
  source->width = h.bitsPerSample / 8u;
  source->channels = h.channels;
  if (source->width != 1 && source->width != 2)
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::Header);
  const uint64_t held = std::min<uint64_t>(h.dataSize, image.blockSize() - kWavHeaderSize);
  const uint64_t frames = h.channels > 0 ? held / (source->width * h.channels) : 0;
  image_ = std::move(image);
  source->memory = image_.samples();
  return start(std::move(source), frames, h.sampleRate, rate, channels, shaping);
}

AudioResult ClipStream::start(std::unique_ptr<PcmSource> source, uint64_t sourceFrames, uint32_t sourceRate,
                              uint32_t rate, unsigned channels, const ClipShaping& shaping) {
  if ((source->width != 1 && source->width != 2) || source->channels < 1 || source->channels > kMaxClipChannels ||
      !isResampledRate(sourceRate) || (channels != 1 && channels != 2))
    return AudioResult::failure(AudioFailure::UnsupportedCoding, AudioField::Header);
  source_ = std::move(source);
  inChannels_ = source_->channels;
  outChannels_ = channels;
  channels_ = std::min(inChannels_, outChannels_);
  sourceRate_ = sourceRate;
  rate_ = rate;
  shaping_ = shaping;
  sourceFrames_ = sourceFrames;
  frames_ = resampledFrames(sourceFrames_, sourceRate_, rate);
  if (shaping_.highPass) highPass_ = std::make_unique<HighPass>(rate_, channels_);
  cut(frames_);
  if (!restart()) return AudioResult::failure(AudioFailure::NoMemory);
  return AudioResult::success(0);
}

bool ClipStream::restart() {
  chunks_.reset();
  resampler_.reset();
  sourcePosition_ = 0;
  position_ = 0;
  produced_ = 0;
  skipped_ = false;
  if (highPass_) highPass_->reset();
  if (floorHold_) floorHold_->reset();
  if (compressor_) compressor_->reset();
  if (sourceRate_ != rate_ && Chunks::wanted(frames_)) {
    chunks_ = std::make_unique<Chunks>(source_.get(), channels_, sourceRate_, rate_, sourceFrames_, frames_);
    chunks_->fill();
  } else if (sourceRate_ != rate_ && frames_ > 0) {
    resampler_ = std::make_unique<Resampler>();
    resampler_->soxr = newResampler(sourceRate_, rate_, channels_);
    if (!resampler_->soxr) return false;
  }
  return true;
}

void ClipStream::cut(uint64_t frames) {
  frames_ = std::min(frames_, frames);
  fadeFrames_ = 0;
  if (shaping_.edgeFades)
    fadeFrames_ = std::min<uint64_t>(static_cast<uint64_t>(rate_ * kEdgeFadeMs / 1000.0), frames_ / 2);
}

void ClipStream::fetchSource(float* out, std::size_t n) {
  source_->fetch(sourcePosition_, n, channels_, out, bytes_, scratch_);
  sourcePosition_ += n;
}

double ClipStream::playedLoudness() {
  if (measured_) return loudness_;
  measured_ = true;
  loudness_ = -HUGE_VAL;
  if (!source_ || frames_ == 0) return loudness_;
  // What the clip sounds like depends on the output and the high-pass.
  const std::string how = "played at " + std::to_string(rate_) + " Hz in " + std::to_string(outChannels_) +
                          " channels" + (shaping_.highPass ? ", high-passed" : "");
  if (const std::optional<double> kept = path_.empty() ? std::nullopt : keptClipLoudness(path_, how))
    return loudness_ = *kept;
  LoudnessMeter meter(rate_, outChannels_, false, false);
  std::vector<float> buf(8192 * channels_), out(8192 * outChannels_);
  // From the first frame, whatever was skipped; the position is kept.
  const uint64_t at = position_;
  if (produced_ > 0) restart();
  for (uint64_t p = 0; p < frames_;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(8192, frames_ - p));
    produce(buf.data(), n);
    if (highPass_) highPass_->process(buf.data(), n);
    downmixFrames(buf.data(), channels_, n, out.data(), outChannels_);
    meter.add(out.data(), n);
    p += n;
  }
  restart();
  position_ = at;
  skipped_ = at > 0;
  loudness_ = meter.figures().integratedLufs;
  if (!path_.empty()) keepClipLoudness(path_, how, loudness_);
  return loudness_;
}

double ClipStream::levellingGain(double targetLufs) {
  const double lufs = playedLoudness();
  if (!std::isfinite(lufs)) return 1.0;
  return std::pow(10.0, std::min(20.0, targetLufs - lufs) / 20.0);
}

namespace {

// The loudness of the working channels: a mono clip played on two sides
// measured 3 dB over the clip itself.
double workingLoudness(double played, unsigned channels, unsigned outChannels) {
  return played - 10.0 * std::log10(static_cast<double>(outChannels) / channels);
}

}  // namespace

void ClipStream::level(double targetLufs, bool speech) {
  const double lufs = playedLoudness();
  if (!std::isfinite(lufs)) return;
  const double lift = std::min(20.0, targetLufs - lufs);
  gain_ = static_cast<float>(std::pow(10.0, lift / 20.0));
  if (speech && lift > kMaxFloorLiftDb)
    floorHold_ = std::make_unique<FloorHold>(rate_, channels_, workingLoudness(lufs, channels_, outChannels_), lift);
}

void ClipStream::compress() {
  const double lufs = playedLoudness();
  if (!std::isfinite(lufs)) return;
  compressor_ = std::make_unique<SpeechCompressor>(rate_, channels_, workingLoudness(lufs, channels_, outChannels_));
}

void ClipStream::skip(uint64_t n, uint64_t gridOrigin, uint64_t grid) {
  n = std::min(n, left());
  if (n == 0) return;
  position_ += n;
  skipped_ = true;
  gridOrigin_ = gridOrigin;
  grid_ = grid;
}

void ClipStream::filter(float* buf, std::size_t n) {
  if (highPass_) highPass_->process(buf, n);
  if (compressor_) compressor_->process(buf, n);
  if (floorHold_) floorHold_->process(buf, n);
}

void ClipStream::settle() {
  skipped_ = false;
  const uint64_t target = position_;
  const bool filtered = highPass_ || compressor_ || floorHold_;
  // The reads matched were cut at the clip's start and at every multiple
  // of grid_ from gridOrigin_ before it: the next cut at or after p.
  const auto nextCut = [&](uint64_t p) {
    if (grid_ == 0) return UINT64_MAX;
    const uint64_t g = gridOrigin_ + p;
    return (g + grid_ - 1) / grid_ * grid_ - gridOrigin_;
  };
  // With filters, they are run from a little before the position (from
  // the last cut there, or from the start when that is close).
  uint64_t from = target;
  if (filtered) {
    from = target > kFilterWarmUpFrames ? target - kFilterWarmUpFrames : 0;
    if (grid_ > 0 && from > 0) {
      const uint64_t g = gridOrigin_ + from;
      from = g / grid_ * grid_ < gridOrigin_ ? 0 : g / grid_ * grid_ - gridOrigin_;
    }
  }
  uint64_t have = produced_;  // the frame produce() gives next
  if (chunks_) {
    chunks_->seek(from);
    have = from;
  } else if (!resampler_) {
    sourcePosition_ = from;
    have = from;
  } else if (from < have) {  // one resampler from the clip's start: made again
    resampler_ = std::make_unique<Resampler>();
    resampler_->soxr = newResampler(sourceRate_, rate_, channels_);
    resampler_->drained = resampler_->soxr == nullptr;  // no resampler: silence
    sourcePosition_ = 0;
    have = 0;
  }
  produced_ = have;
  if (filtered) {
    if (highPass_) highPass_->reset();
    if (floorHold_) floorHold_->reset();
    if (compressor_) compressor_->reset();
  }
  // Frames made and dropped: up to `from` through the resampler alone,
  // then the warm-up through the filters, in the reads matched.
  std::vector<float> drop;
  while (produced_ < target) {
    const bool warm = produced_ >= from;
    uint64_t end = warm ? std::min(target, nextCut(produced_ + 1)) : from;
    if (!warm || grid_ == 0) end = std::min<uint64_t>(end, produced_ + 8192);
    const std::size_t m = static_cast<std::size_t>(end - produced_);
    drop.resize(m * channels_);
    produce(drop.data(), m);
    if (warm) filter(drop.data(), m);
  }
}

void ClipStream::read(float* out, std::size_t n) {
  if (skipped_) settle();
  n = static_cast<std::size_t>(std::min<uint64_t>(n, left()));
  const std::size_t c = channels_;
  float* buf = out;
  if (outChannels_ != channels_) {
    work_.resize(n * c);
    buf = work_.data();
  }
  produce(buf, n);
  filter(buf, n);
  const uint64_t F = fadeFrames_;
  if (F > 0 && (position_ < F || position_ + n > frames_ - F)) {
    for (std::size_t t = 0; t < n; ++t) {
      const uint64_t p = position_ + t;
      const float g = p < F ? edgeGain(p, F) : p >= frames_ - F ? edgeGain(frames_ - 1 - p, F) : 1.0f;
      if (g != 1.0f)
        for (std::size_t k = 0; k < c; ++k) buf[t * c + k] *= g;
    }
  }
  if (gain_ != 1.0f)
    for (std::size_t k = 0; k < n * c; ++k) buf[k] *= gain_;
  if (buf != out) downmixFrames(buf, channels_, n, out, outChannels_);
  position_ += n;
}

void ClipStream::produce(float* out, std::size_t n) {
  const std::size_t c = channels_;
  produced_ += n;
  if (chunks_) {
    chunks_->read(out, n);
  } else if (!resampler_) {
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
}

}  // namespace kestrova
