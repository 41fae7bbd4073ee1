// The front of the compressed clips: which library decodes a container,
// the checks every decoding passes, and the way from decoded frames to the
// loader's image (through the decoded cache when the clip is a file).
//
// Checks, whatever the library: at most two channels; a rate the mix can
// take (8 000 to 768 000 Hz); at least one frame; no more frames than an
// image can count; and no fewer than the container declares when its count
// is exact (FLAC, Ogg, AIFF, M4A, MP3 with a LAME/Xing header): a shorter
// stream is a truncated or lying file. Frames go to the sink as they are
// decoded, so memory follows what the file really holds, never what its
// header claims.
#include "audio/compressed/decode_compressed.h"

#include <malloc.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "audio/wav/load_wav.h"
#include "base/byteio.h"
#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/compressed/mpeg_header.h"
#include "audio/dsp/resample.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

// The rate the mix resamples other rates to.
constexpr uint32_t kMixRate = kBaseRate;
// The rate libopus decodes at, which the one pass asks libsndfile for.
constexpr int kOpusRate = 48000;

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;  // a multiple of 8

// The 44-byte header of the canonical 16-bit WAV of `frames` frames.
WavHeader canonicalHeader(uint16_t channels, uint32_t rate, uint64_t frames) {
  WavHeader h;
  h.channels = channels;
  h.sampleRate = rate;
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = h.sampleRate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(frames * h.blockAlign);
  h.riffSize = h.dataSize + 36;
  return h;
}

// Checks the stream as the front requires, and counts its frames.
class CheckedSink : public DecodeSink {
 public:
  bool start(const StreamFormat& format, AudioFailure& reason) override {
    if (format.channels < 1 || format.channels > 2) {
      reason = AudioFailure::UnsupportedCoding;
      return false;
    }
    if (format.rate < kLowestResampledRate || format.rate > kHighestResampledRate) {
      reason = AudioFailure::UnsupportedCoding;
      return false;
    }
    format_ = format;
    return begin(reason);
  }
  bool write(const void* frames, std::size_t count, AudioFailure& reason) override {
    const uint64_t bytes = (frames_ + count) * format_.channels * 2;
    if (bytes > kMaxDecodedBytes) {
      reason = AudioFailure::TooLarge;
      return false;
    }
    frames_ += count;
    return take(frames, count, reason);
  }
  const StreamFormat& format() const { return format_; }
  uint64_t frames() const { return frames_; }

 protected:
  virtual bool begin(AudioFailure&) { return true; }
  virtual bool take(const void* frames, std::size_t count, AudioFailure& reason) = 0;
  StreamFormat format_;
  uint64_t frames_ = 0;
};

// Counts frames only (the probe without a cache).
class CountingSink final : public CheckedSink {
 public:
  SampleType type() const override { return SampleType::Int16; }

 protected:
  bool take(const void*, std::size_t, AudioFailure&) override { return true; }
};

// Frames into a canonical 16-bit WAV: into a cache entry when one can be
// written, else into memory.
class WavSink final : public CheckedSink {
 public:
  explicit WavSink(CacheEntryWriter* entry) : entry_(entry && entry->isOpen() ? entry : nullptr) {}
  SampleType type() const override { return SampleType::Int16; }

  bool finish(AudioFailure& reason) {
    if (!flush(reason)) return false;
    header_ = canonicalHeader(format_.channels, format_.rate, frames_);
    if (!entry_) header_.write(memory_.data());
    return true;
  }
  // The entry's path after commit, or empty; the entry stays open in
  // `opened`.
  std::string commit(CacheEntry& opened) {
    uint8_t bytes[kWavHeaderSize];
    header_.write(bytes);
    return entry_ ? entry_->commit(bytes, &opened) : std::string();
  }
  bool inMemory() const { return entry_ == nullptr; }
  const std::vector<uint8_t>& memory() const { return memory_; }

 protected:
  bool begin(AudioFailure& reason) override {
    if (!entry_) {
      try {
        memory_.resize(kWavHeaderSize);
      } catch (const std::bad_alloc&) {
        reason = AudioFailure::NoMemory;
        return false;
      }
      return true;
    }
    buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (buffer_) return true;
    entry_ = nullptr;  // into memory after all
    return begin(reason);
  }
  bool take(const void* frames, std::size_t count, AudioFailure& reason) override {
    const auto* in = static_cast<const int16_t*>(frames);
    const std::size_t samples = count * format_.channels;
    if (!entry_) {
      const std::size_t at = memory_.size();
      try {
        memory_.resize(at + 2 * samples);
      } catch (const std::bad_alloc&) {
        reason = AudioFailure::NoMemory;
        return false;
      }
      for (std::size_t i = 0; i < samples; ++i) putI16(memory_.data() + at + 2 * i, in[i]);
      return true;
    }
    for (std::size_t i = 0; i < samples; ++i) {
      if (held_ == kBufferBytes && !flush(reason)) return false;
      putI16(buffer_.get() + held_, in[i]);
      held_ += 2;
    }
    return true;
  }

 private:
  bool flush(AudioFailure& reason) {
    if (!entry_ || held_ == 0) return true;
    if (!entry_->write(buffer_.get(), held_)) {
      reason = AudioFailure::WriteFailed;  // never shown: the caller decodes again in memory
      failedEntry_ = true;
      return false;
    }
    held_ = 0;
    return true;
  }

 public:
  bool failedEntry_ = false;

 private:
  CacheEntryWriter* entry_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t held_ = 0;
  std::vector<uint8_t> memory_;
  WavHeader header_;
};


// Runs the decoder of the container, then the checks of the whole stream.
DecodeStatus decodeInto(ByteSource& source, CompressedKind kind, CheckedSink& sink) {
  DecodeStatus status;
  if (source.size() == 0) {
    status.reason = AudioFailure::NotASoundFile;
    return status;
  }
  switch (kind) {
    case CompressedKind::None:
      status.reason = AudioFailure::NotASoundFile;
      return status;
    case CompressedKind::Mp4:
    case CompressedKind::Adts:
      status = decodeWithFfmpeg(source, sink);
      break;
    default:
      status = decodeWithSndfile(source, sink);
      // What libsndfile does not read (or reads in part) FFmpeg may.
      if (!status.ok && !status.noMemory && sink.frames() == 0 && sink.format().channels == 0)
        status = decodeWithFfmpeg(source, sink);
      break;
  }
  if (!status.ok) return status;
  const uint64_t declared = sink.format().declaredFrames;
  const bool exactCount = kind != CompressedKind::Mpeg || hasXingHeader(source);
  if (exactCount && declared > sink.frames()) {
    status.ok = false;
    status.reason = AudioFailure::Truncated;
  } else if (sink.frames() == 0) {
    status.ok = false;
    status.reason = AudioFailure::NotASoundFile;
  }
  return status;
}

AudioResult refusal(const DecodeStatus& status) {
  if (status.noMemory) return AudioResult::failure(AudioFailure::NoMemory);
  const AudioFailure kind = status.reason == AudioFailure::None ? AudioFailure::NotASoundFile : status.reason;
  return AudioResult::failure(kind, AudioField::Header, 0);
}

// The decoded WAV of a clip: its cache entry (its path, and the entry held
// open), or its bytes in `memory` when no entry could be written.
struct Decoded {
  std::string entry;
  CacheEntry opened;
  std::vector<uint8_t> memory;
  uint64_t frames = 0;
  uint32_t rate = 0;
};

// Decodes into a WavSink; `entry` null decodes into memory.
AudioResult decodeOnce(ByteSource& source, CompressedKind kind, CacheEntryWriter* entry, Decoded& out,
                       bool& entryFailed) {
  WavSink sink(entry);
  DecodeStatus status = decodeInto(source, kind, sink);
  AudioFailure reason = AudioFailure::None;
  if (status.ok && !sink.finish(reason)) {
    status.ok = false;
    status.reason = reason;
  }
  entryFailed = sink.failedEntry_;
  if (!status.ok) return refusal(status);
  out.frames = sink.frames();
  out.rate = sink.format().rate;
  if (sink.inMemory()) {
    out.memory = sink.memory();
    return AudioResult::success(0);
  }
  out.entry = sink.commit(out.opened);
  entryFailed = out.entry.empty();
  return entryFailed ? AudioResult::failure(AudioFailure::WriteFailed) : AudioResult::success(0);
}

int32_t tenThousandths(uint64_t frames, uint32_t rate) {
  const double t = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

// A long clip that can be seeked exactly is decoded in ranges of this many
// frames, on a grid that depends on nothing but the clip (the entry is the
// same on every machine); a clip shorter than two ranges decodes in one
// pass.
constexpr uint64_t kRangeFrames = uint64_t{1} << 20;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// The key of the image the mix loads of the clip of `key` in `mode`.
CacheKey mixImageKey(const CacheKey& key, LoadMode mode) {
  CacheKey mix = key;
  const char* how = mode == LoadMode::Left ? "left" : mode == LoadMode::Average ? "average" : "as stored";
  mix.variant = "mix image " + std::to_string(kMixRate) + " Hz, stereo " + how + ", " + resamplerVersion();
  return mix;
}

// Gives `n` bytes of a decoded clip's samples from byte `at` of them into
// `dst`; the bytes given (fewer at the end, or on failure).
using SampleReader = std::function<std::size_t(uint64_t at, uint8_t* dst, std::size_t n)>;

// The image the mix loads of a decoded clip (`h`, the header of its
// canonical 16-bit WAV, and `read`, its samples) in `mode`: averaged or cut
// to mono as the mode asks and resampled to the mix's rate piece by piece
// as it is read. Its header goes to `header`, its samples to `write`
// (resampleFramesTo's pieces). kWavBadFormat when the clip's rate is one
// the mix takes as it is (or none it can resample), kResampleStopped when
// `write` refused, kWavNoMemory; else 0.
int32_t mixImageOf(WavHeader h, const SampleReader& read, LoadMode mode, WavHeader& header,
                   const std::function<bool(const uint8_t*, std::size_t)>& write) {
  if (isMixRate(h.sampleRate) || !isResampledRate(h.sampleRate) || h.blockAlign == 0) return kWavBadFormat;

  // The image the loader would make in this mode, 16-bit at the clip's rate.
  const unsigned inChannels = h.channels;
  const bool mono = inChannels == 2 && (mode == LoadMode::Left || mode == LoadMode::Average);
  const uint64_t frames = h.dataSize / h.blockAlign;
  if (mono) {
    h.channels = 1;
    h.blockAlign = 2;
    h.byteRate = h.sampleRate * 2;
    h.dataSize = static_cast<uint32_t>(frames * 2);
    h.riffSize = h.dataSize + 36;
  }
  std::vector<uint8_t> piece;
  uint64_t at = 0;
  const auto toFloats = [&](float* dst, std::size_t n) {
    piece.resize(n * 2 * inChannels);
    const std::size_t got = read(at, piece.data(), piece.size());
    // Silence for bytes a read does not give (an entry cut since it was checked).
    if (got < piece.size()) std::memset(piece.data() + got, 0, piece.size() - got);
    at += piece.size();
    const uint8_t* p = piece.data();
    for (std::size_t j = 0; j < n; ++j, p += 2 * inChannels) {
      if (!mono) {
        for (unsigned c = 0; c < inChannels; ++c) dst[j * inChannels + c] = getI16(p + 2 * c) / 32768.0f;
      } else if (mode == LoadMode::Left) {
        dst[j] = getI16(p) / 32768.0f;
      } else {
        dst[j] = static_cast<int16_t>((getI16(p) + getI16(p + 2)) / 2) / 32768.0f;
      }
    }
  };
  return resampleFramesTo(h, frames, kMixRate, header, toFloats, write);
}

// The decoded clip in the cache entry open in `file`: its header, and a
// reader of its samples from the file.
bool entrySamples(ByteSource& file, WavHeader& h, SampleReader& read) {
  uint8_t head[kWavHeaderSize];
  if (file.readAt(0, head, kWavHeaderSize) != kWavHeaderSize) return false;
  h = WavHeader::read(head);
  read = [&file](uint64_t at, uint8_t* dst, std::size_t n) { return file.readAt(kWavHeaderSize + at, dst, n); };
  return true;
}

// The mix's image of a clip in one mode on its way into its own cache
// entry, written piece by piece: never whole in memory.
struct MixImageWriter {
  MixImageWriter(const CacheKey& clip, LoadMode m) : key(mixImageKey(clip, m)), mode(m) {}
  // Makes the image from the decoded clip (`h`, `read`); false when there
  // is none to keep (a rate the mix takes as it is) or it failed.
  bool make(const WavHeader& h, const SampleReader& read) {
    if (isMixRate(h.sampleRate) || !isResampledRate(h.sampleRate)) return false;
    writer.emplace(key);
    made = writer->isOpen() && mixImageOf(h, read, mode, header, [this](const uint8_t* bytes, std::size_t n) {
      return writer->write(bytes, n);
    }) == 0;
    return made;
  }
  void commit() {
    if (!made || !writer) return;
    uint8_t head[kWavHeaderSize];
    header.write(head);
    committed = !writer->commit(head).empty();
  }
  CacheKey key;
  LoadMode mode;
  std::optional<CacheEntryWriter> writer;  // opened once the image is known to be kept
  WavHeader header;
  bool made = false;
  bool committed = false;
};

// Writes the mix's image of the clip of `key` in `mode` into its own cache
// entry, from the clip's decoded entry `entry` (its samples checked as they
// are read). Nothing when the clip is at a rate the mix takes as it is,
// the entry is damaged, or the image cannot be written.
void storeMixImage(const CacheKey& key, CacheEntry& entry, LoadMode mode) {
  WavHeader h;
  SampleReader read;
  if (!entrySamples(entry, h, read)) return;
  MixImageWriter mix(key, mode);
  if (mix.make(h, read) && entry.samplesIntact()) mix.commit();
}

// The clip file at `path` opened by libsndfile as the one pass decodes it
// (Opus at 48 000 Hz).
std::unique_ptr<SNDFILE, SndfileCloser> openForRanges(const std::string& path, SF_INFO& info) {
  info = {};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open(path.c_str(), SFM_READ, &info));
  if (sf && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
    int rate = kOpusRate;
    if (sf_command(sf.get(), SFC_SET_ORIGINAL_SAMPLERATE, &rate, sizeof rate) != SF_TRUE) return nullptr;
    sf_command(sf.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.samplerate != kOpusRate) return nullptr;
  }
  return sf;
}

// Decodes the clip of `key` into `entry` in ranges of `rangeFrames` frames
// (0: kRangeFrames), one task of the pool each: every range opens the file
// for itself, seeks to its first frame and decodes its frames into its own
// place of the image. Taken so: FLAC (libsndfile seeks to the exact
// sample) and Ogg Opus (libsndfile seeks with the decoder's pre-roll; the
// ranges give the one pass's 16-bit samples, measured on an hour of music).
// Integer samples are read as they are, Opus's float ones turned into
// 16-bit ones as the one pass does. False when the file is not such a
// stream of a known length the front takes, is shorter than two ranges,
// or a range does not give exactly its frames: the caller decodes it in
// one pass then, which reports what is wrong (into a new entry when `used`
// says this one was written to).
//
// With `follow`, its mix image is made while the ranges are decoded, from
// each range as soon as it and those before it are done, on the calling
// thread, and kept when the decoding succeeds.
bool decodeInRanges(const CacheKey& key, CacheEntryWriter& entry, uint64_t rangeFrames, Decoded& out, bool& used,
                    MixImageWriter* follow = nullptr) {
  used = false;
  SF_INFO info = {};
  if (!openForRanges(key.path, info)) return false;
  const int coding = info.format & SF_FORMAT_SUBMASK;
  const int container = info.format & SF_FORMAT_TYPEMASK;
  const bool flac = container == SF_FORMAT_FLAC;
  const bool opus = container == SF_FORMAT_OGG && coding == SF_FORMAT_OPUS;
  const uint64_t frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  if (rangeFrames == 0) rangeFrames = kRangeFrames;
  rangeFrames = (std::max<uint64_t>(rangeFrames, 4) + 3) / 4 * 4;  // pieces at 8-byte offsets
  if ((!flac && !opus) || !info.seekable || info.channels < 1 || info.channels > 2 ||
      info.samplerate < static_cast<int>(kLowestResampledRate) ||
      info.samplerate > static_cast<int>(kHighestResampledRate) || frames < 2 * rangeFrames ||
      frames * info.channels * 2 > kMaxDecodedBytes || !entry.isOpen())
    return false;
  const unsigned channels = static_cast<unsigned>(info.channels);
  used = true;
  std::atomic<bool> ok{true};
  auto decodeRange = [&](uint64_t first, uint64_t count, bool last) {
    constexpr std::size_t kPiece = 4096;  // frames: a multiple of 4
    SF_INFO own = {};
    std::unique_ptr<SNDFILE, SndfileCloser> sf = openForRanges(key.path, own);
    std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[kPiece * channels]);
    std::unique_ptr<float[]> floats(opus ? new (std::nothrow) float[kPiece * channels] : nullptr);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kPiece * channels * 2]);
    if (!sf || !shorts || (opus && !floats) || !bytes || own.channels != info.channels ||
        own.frames != info.frames || own.samplerate != info.samplerate ||
        sf_seek(sf.get(), static_cast<sf_count_t>(first), SEEK_SET) != static_cast<sf_count_t>(first))
      return ok.store(false);
    auto read = [&](std::size_t want) -> sf_count_t {
      if (!opus) return sf_readf_short(sf.get(), shorts.get(), static_cast<sf_count_t>(want));
      const sf_count_t got = sf_readf_float(sf.get(), floats.get(), static_cast<sf_count_t>(want));
      if (got > 0) floatTo16(floats.get(), static_cast<std::size_t>(got) * channels, shorts.get());
      return got;
    };
    for (uint64_t done = 0; done < count && ok.load(std::memory_order_relaxed);) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPiece, count - done));
      if (read(want) != static_cast<sf_count_t>(want)) return ok.store(false);
      for (std::size_t i = 0; i < want * channels; ++i) putI16(bytes.get() + 2 * i, shorts[i]);
      if (!entry.writeAt((first + done) * channels * 2, bytes.get(), want * channels * 2)) return ok.store(false);
      done += want;
    }
    // The stream holds no frame beyond the count its header declares.
    if (last && read(1) != 0) ok.store(false);
    if (sf_error(sf.get()) != SF_ERR_NO_ERROR) ok.store(false);
  };
  WorkerPool& pool = WorkerPool::shared();
  std::vector<WorkerPool::Task> tasks;
  for (uint64_t first = 0; first < frames; first += rangeFrames) {
    const uint64_t count = std::min(rangeFrames, frames - first);
    const bool last = first + count == frames;
    tasks.push_back(pool.submit([&decodeRange, first, count, last] { decodeRange(first, count, last); }));
  }
  std::size_t waited = 0;
  const auto waitThrough = [&](std::size_t last) {  // the tasks up to `last` (included)
    for (; waited <= last && waited < tasks.size(); ++waited) {
      try {
        tasks[waited].wait();
      } catch (...) {
        ok.store(false);
      }
    }
  };
  const WavHeader header =
      canonicalHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(info.samplerate), frames);
  if (follow) {
    const uint64_t rangeBytes = rangeFrames * channels * 2;
    const SampleReader decoded = [&](uint64_t at, uint8_t* dst, std::size_t n) -> std::size_t {
      if (n == 0) return 0;
      waitThrough(static_cast<std::size_t>((at + n - 1) / rangeBytes));
      return ok.load() ? entry.readAt(at, dst, n) : 0;
    };
    follow->make(header, decoded);
  }
  waitThrough(tasks.size());
  if (!ok.load()) return false;
  uint8_t head[kWavHeaderSize];
  header.write(head);
  out.entry = entry.commit(head, &out.opened);
  out.frames = frames;
  out.rate = static_cast<uint32_t>(info.samplerate);
  if (out.entry.empty()) return false;
  if (follow) follow->commit();
  return true;
}

// Into a cache entry when `key` is given and the cache takes it (in
// ranges when the clip is taken so, `follow` then made on the way); into
// memory otherwise, or when the cache fails midway (a full disk), unless
// `intoMemory` is false (nothing then, and `out.entry` empty).
AudioResult decodeToWav(ByteSource& source, const CacheKey* key, Decoded& out, bool intoMemory = true,
                        MixImageWriter* follow = nullptr) {
  const CompressedKind kind = sniffCompressed(source);
  bool entryFailed = false;
  if (key) {
    std::optional<CacheEntryWriter> entry(std::in_place, *key);
    if (entry->isOpen()) {
      bool used = false;
      if ((kind == CompressedKind::Flac || kind == CompressedKind::Ogg) &&
          decodeInRanges(*key, *entry, 0, out, used, follow))
        return AudioResult::success(0);
      out = Decoded();
      // A failed ranged decoding leaves its entry unusable.
      if (used) entry.emplace(*key);
      if (entry->isOpen()) {
        const AudioResult r = decodeOnce(source, kind, &*entry, out, entryFailed);
        if (!entryFailed) return r;
        out = Decoded();
      }
    }
  }
  if (!intoMemory) return AudioResult::failure(AudioFailure::WriteFailed);
  return decodeOnce(source, kind, nullptr, out, entryFailed);
}

}  // namespace

std::string decodeClipInRanges(const std::string& path, uint64_t rangeFrames) {
  CacheKey key;
  if (!cacheKeyOf(path, key)) return std::string();
  CacheEntryWriter entry(key);
  Decoded out;
  bool used = false;
  return decodeInRanges(key, entry, rangeFrames, out, used) ? out.entry : std::string();
}

bool isCompressedClip(ByteSource& source) { return sniffCompressed(source) != CompressedKind::None; }

AudioResult loadCompressedClip(ByteSource& source, const std::string* path, WavImage& image, LoadMode mode,
                               ClipRate rate) {
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  // The entry is read once, its samples checked as they are read: a
  // damaged one is decoded again, never used nor blamed on the clip.
  const auto loadEntry = [mode, rate](CacheEntry& entry, WavImage& loaded) {
    const SourceOpener open = [&entry] { return entry.view(); };
    return loadWavFrom(entry, &open, loaded, mode, rate);
  };
  if (keyed) {
    CacheEntry entry;
    if (openCacheEntry(key, EntryCheck::Header, entry)) {
      WavImage loaded;
      const AudioResult r = loadEntry(entry, loaded);
      if (r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) {
        image.reset();
        return r;
      }
      if (r.ok() && entry.samplesIntact()) {
        image = std::move(loaded);
        return r;
      }
    }
  }
  Decoded decoded;
  const AudioResult r = decodeToWav(source, keyed ? &key : nullptr, decoded);
  if (!r.ok()) {
    if (r.kind == AudioFailure::NoMemory || r.kind == AudioFailure::TooLarge) image.reset();
    return r;
  }
  if (decoded.opened.isOpen()) return loadEntry(decoded.opened, image);
  MemoryByteSource memory(decoded.memory.data(), decoded.memory.size());
  return loadWavFrom(memory, nullptr, image, mode, rate);
}

void prepareDecodedClips(const std::vector<ClipForMix>& clips) {
  if (decodedCacheLimit() == 0) return;
  // One task per clip file, with the modes the mix loads it in.
  struct Job {
    CacheKey key;
    bool decode = false;
    bool resampled = false;       // at a rate the mix resamples, or not known yet
    std::vector<LoadMode> modes;  // the mix images to make
  };
  std::vector<Job> jobs;
  // A clip named again (a long list uses its clips over and over) is looked
  // at once per mode; two paths of one file are told apart by the key's
  // real path.
  std::set<std::pair<std::string, int>> namesSeen;
  std::map<std::string, std::size_t> jobOf;
  WorkerPool& pool = WorkerPool::shared();
  // Which files are compressed, told by their first bytes (most are WAV
  // files, whose keys are never made), looked at side by side on the pool:
  // a long list's files, one after the other, held up the build's start.
  std::map<std::string, bool> compressed;
  for (const ClipForMix& clip : clips) compressed.emplace(clip.path, false);
  {
    std::vector<std::pair<const std::string*, bool*>> files;
    files.reserve(compressed.size());
    for (auto& [path, flag] : compressed) files.emplace_back(&path, &flag);
    constexpr std::size_t kFilesPerTask = 16;
    std::vector<WorkerPool::Task> looks;
    looks.reserve(files.size() / kFilesPerTask + 1);
    for (std::size_t at = 0; at < files.size(); at += kFilesPerTask) {
      looks.push_back(pool.submit([&files, at] {
        for (std::size_t k = at; k < std::min(files.size(), at + kFilesPerTask); ++k) {
          try {
            FileByteSource source(*files[k].first);
            *files[k].second = source.isOpen() && isCompressedClip(source);
          } catch (...) {
            // Taken for a WAV file: its probe and its load report what fails.
          }
        }
      }));
    }
    for (WorkerPool::Task& look : looks) look.wait();
  }
  for (const ClipForMix& clip : clips) {
    if (!namesSeen.insert({clip.path, static_cast<int>(clip.mode)}).second) continue;
    if (!compressed[clip.path]) continue;
    CacheKey key;
    if (!cacheKeyOf(clip.path, key)) continue;
    auto found = jobOf.find(key.path);
    if (found == jobOf.end()) {
      Job job;
      CacheEntry entry;
      job.decode = !openCacheEntry(key, EntryCheck::Header, entry);
      const uint32_t rate = entry.header().sampleRate;
      job.resampled = job.decode || (!isMixRate(rate) && isResampledRate(rate));
      job.key = std::move(key);
      found = jobOf.emplace(job.key.path, jobs.size()).first;
      jobs.push_back(std::move(job));
    }
    Job& job = jobs[found->second];
    if (job.resampled && std::find(job.modes.begin(), job.modes.end(), clip.mode) == job.modes.end() &&
        findCacheEntry(mixImageKey(job.key, clip.mode), EntryCheck::Header).empty())
      job.modes.push_back(clip.mode);
  }
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(jobs.size());
  for (const Job& job : jobs) {
    if (!job.decode && job.modes.empty()) continue;
    tasks.push_back(pool.submit([&job] {
      CacheEntry entry;
      std::optional<MixImageWriter> follow;  // the first image, made as the clip is decoded in ranges
      if (job.decode) {
        FileByteSource source(job.key.path);
        if (!source.isOpen()) return;
        if (!job.modes.empty()) follow.emplace(job.key, job.modes.front());
        Decoded decoded;
        decodeToWav(source, &job.key, decoded, false, follow ? &*follow : nullptr);
        entry = std::move(decoded.opened);
      } else {
        openCacheEntry(job.key, EntryCheck::Header, entry);
      }
      if (!entry.isOpen()) return;
      for (LoadMode mode : job.modes)
        if (!follow || follow->mode != mode || !follow->committed) storeMixImage(job.key, entry, mode);
    }));
  }
  for (WorkerPool::Task& task : tasks) {
    try {
      task.wait();
    } catch (...) {
      // A clip that failed here is decoded again, and reported, by its probe.
    }
  }
  // The cache's index brought up to date and trimmed, once for the batch.
  finishCacheBatch();
  // The decoders' buffers, freed, go back to the system before the mix
  // takes its images (a few megabytes of the build's peak).
  if (!tasks.empty()) malloc_trim(0);
}

AudioResult decodeCompressedToWav(ByteSource& source, std::vector<uint8_t>& wav) {
  Decoded decoded;
  const AudioResult r = decodeToWav(source, nullptr, decoded);
  wav = std::move(decoded.memory);
  return r;
}

bool loadCompressedClipForMix(const std::string& path, WavImage& image, LoadMode mode, AudioResult& result) {
  FileByteSource source(path);
  return loadCompressedClipForMix(source, path, image, mode, result);
}

bool loadCompressedClipForMix(FileByteSource& source, const std::string& path, WavImage& image, LoadMode mode,
                              AudioResult& result) {
  // Most clips are WAV files: their first bytes say so before any lookup
  // in the cache (a stat, the real path's links, two entries looked for).
  // The file stays open for its decoding, should it come to that.
  if (!source.isOpen() || !isCompressedClip(source)) return false;
  CacheKey key;
  if (!cacheKeyOf(path, key)) return false;
  // The mix's image kept in the cache: read as it stands.
  const CacheKey mixKey = mixImageKey(key, mode);
  if (WavImage kept; readCacheEntry(mixKey, kept)) {
    if (kept.sampleRate() == kMixRate) {
      const auto size = static_cast<int32_t>(kept.blockSize());
      image = std::move(kept);
      result = AudioResult::success(size);
      return true;
    }
  }
  // A clip the mix takes at its own rate goes the usual way: known from
  // its entry's header, before its samples are checked (as they are read).
  CacheEntry entry;
  if (openCacheEntry(key, EntryCheck::Header, entry)) {
    const uint32_t rate = entry.header().sampleRate;
    if (isMixRate(rate) || !isResampledRate(rate)) return false;
  } else {
    Decoded decoded;
    if (!decodeToWav(source, &key, decoded).ok() || !decoded.opened.isOpen()) return false;
    entry = std::move(decoded.opened);
  }
  WavHeader h;
  SampleReader read;
  if (!entrySamples(entry, h, read)) return false;
  WavImage made;
  WavHeader header;
  uint8_t* at = nullptr;
  const int32_t r = mixImageOf(h, read, mode, header, [&](const uint8_t* bytes, std::size_t n) {
    if (made.empty()) {  // the header is set before the first samples
      made = WavImage::allocate(kWavHeaderSize + std::size_t{header.dataSize});
      if (made.empty()) return false;
      at = made.samples();
    }
    std::memcpy(at, bytes, n);
    at += n;
    return true;
  });
  // A damaged entry: the usual way decodes the clip again.
  if (r == kWavBadFormat || !entry.samplesIntact()) return false;
  if (r == 0 && made.empty()) made = WavImage::allocate(kWavHeaderSize + std::size_t{header.dataSize});
  if (r != 0 || made.empty()) {
    image.reset();
    result = AudioResult::failure(AudioFailure::NoMemory);
    return true;
  }
  made.setHeader(header);
  // Kept for the next build, which then reads it as it stands.
  CacheEntryWriter writer(mixKey);
  if (writer.isOpen() && writer.write(made.samples(), header.dataSize)) writer.commit(made.data());
  const auto size = static_cast<int32_t>(made.blockSize());
  image = std::move(made);
  result = AudioResult::success(size);
  return true;
}

AudioResult probeCompressedClip(ByteSource& source, const std::string* path, int32_t& duration) {
  duration = 0;
  CacheKey key;
  const bool keyed = path && cacheKeyOf(*path, key);
  if (keyed) {
    uint64_t frames = 0;
    uint32_t rate = 0;
    // The frame count is in the header; the samples are checked by the load.
    CacheEntry entry;
    if (openCacheEntry(key, EntryCheck::Header, entry)) {
      frames = entry.frames();
      rate = entry.header().sampleRate;
      duration = tenThousandths(frames, rate);
      return AudioResult::success(0);
    }
    // Decoded once, into the cache, for the loads that follow.
    Decoded decoded;
    const AudioResult r = decodeToWav(source, &key, decoded);
    if (!r.ok()) return r;
    duration = tenThousandths(decoded.frames, decoded.rate);
    return r;
  }
  CountingSink sink;
  const DecodeStatus status = decodeInto(source, sniffCompressed(source), sink);
  if (!status.ok) return refusal(status);
  duration = tenThousandths(sink.frames(), sink.format().rate);
  return AudioResult::success(0);
}


void floatTo16(const float* in, std::size_t n, int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = std::nearbyint(in[i] * 32768.0f);
    out[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v);
  }
}

}  // namespace kestrova
