// Clip duration from the WAV header alone.
//
// The probe reads the first 64 bytes, finds the data chunk by one rule for
// every format (at 20 + the low byte of the format chunk's size, or 12 bytes
// further on past a "fact" chunk), reads the 4-byte data size after it and
// counts the frames. It never reads the samples: at most 68 bytes in all.
//
// When that finds no data chunk, or the format tag is not one it counts, the
// chunks are walked as the loader walks them (wav_chunks.h): the duration is
// then the one of the data the file holds, in the format the walk read, at
// the file's whole sample rate. That walk reads chunk headers, never samples.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav/adpcm.h"
#include "audio/wav/wav_chunks.h"
#include "base/byteio.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

constexpr std::size_t kProbeHeadBytes = 64;

// Frames held by D data bytes, counted as the loader counts them; 0 when the
// fields would make the count meaningless (no channel, no bit depth).
uint64_t countFrames(uint16_t tag, uint16_t channels, uint16_t bitsPerSample, uint16_t samplesPerBlock, uint64_t d) {
  if (channels == 0) return 0;
  switch (tag) {
    case kFormatPcm:
    case kFormatIeeeFloat: {
      const uint64_t frameBytes = uint64_t{channels} * (bitsPerSample / 8u);
      return frameBytes == 0 ? 0 : d / frameBytes;
    }
    case kFormatALaw:
    case kFormatMuLaw:
      return d / channels;
    case kFormatImaAdpcm: {
      const uint64_t k = adpcmBlockBytes(samplesPerBlock, channels);
      if (k == 0) return 0;
      // A whole block holds samplesPerBlock samples in every consistent file
      // (s = 8m + 1); a header that claims more than its block carries gets
      // what the block really decodes to, as the loader gives.
      const uint64_t perBlock = adpcmBlockSamples(static_cast<std::size_t>(k), channels);
      const uint64_t q = d % k;
      return d / k * perBlock + adpcmBlockSamples(static_cast<std::size_t>(q), channels);
    }
    default:
      return 0;
  }
}

// F × 10 000 / rate, truncated, saturating at the largest 32-bit value.
int32_t tenThousandths(uint64_t frames, uint32_t rate) {
  const double t = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

AudioResult noDuration(AudioField field, std::size_t at) {
  return AudioResult::failure(AudioFailure::UnsupportedCoding, field, at);
}

// The probe of the fixed layout.
AudioResult probeFixedLayout(ByteSource& source, int32_t& duration) {
  duration = 0;
  // Bytes the file does not hold stay 0 and are never taken as header data:
  // every search and field below is checked against `got`.
  uint8_t head[kProbeHeadBytes] = {};
  const std::size_t got = source.readAt(0, head, kProbeHeadBytes);

  // No format chunk size, so no data chunk.
  if (got <= 16) return AudioResult::failure(AudioFailure::Truncated, AudioField::Header, got);
  std::size_t pos = 20 + head[16];
  if (pos + 4 <= got && hasId(head + pos, "fact")) pos += 12;
  if (pos + 4 > got || !hasId(head + pos, "data"))
    return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::DataChunk, pos);

  // The 4-byte data size; it may lie past the 64 bytes read so far.
  uint8_t sizeBytes[4] = {};
  const uint64_t sizeAt = pos + 4;
  const std::size_t inHead = sizeAt < got ? std::min<std::size_t>(4, got - sizeAt) : 0;
  std::copy(head + sizeAt, head + sizeAt + inHead, sizeBytes);
  const bool haveSize = inHead == 4 || source.readAt(sizeAt + inHead, sizeBytes + inHead, 4 - inHead) == 4 - inHead;

  // A file whose data ends early (a streaming writer's placeholder size, a
  // cut copy) lasts as long as the bytes it really holds.
  const uint64_t samplesAt = pos + 8;
  const uint64_t fileSize = source.size();
  const uint64_t held = fileSize > samplesAt ? fileSize - samplesAt : 0;
  const uint64_t d = haveSize ? std::min<uint64_t>(getU32(sizeBytes), held) : 0;

  const uint16_t tag = got >= 22 ? getU16(head + 20) : 0;
  if (tag != kFormatPcm && tag != kFormatALaw && tag != kFormatMuLaw && tag != kFormatImaAdpcm)
    return noDuration(AudioField::FormatTag, 20);
  const uint16_t channels = getU16(head + 22);
  // The whole 32-bit rate: for every rate up to 65 535 Hz it is the same as
  // its low 16 bits, and above it (96 000 Hz recordings) it is the rate the
  // mix resamples from, so the build's checks agree with the mix.
  const uint32_t rate = getU32(head + 24);
  const uint16_t bits = getU16(head + 34);
  const uint16_t samplesPerBlock = getU16(head + 38);
  // Fields that count no duration.
  if (channels == 0) return noDuration(AudioField::Channels, 22);
  if (rate == 0) return noDuration(AudioField::SampleRate, 24);
  if (tag == kFormatPcm && bits < 8) return noDuration(AudioField::BitsPerSample, 34);

  duration = tenThousandths(countFrames(tag, channels, bits, samplesPerBlock, d), rate);
  return AudioResult::success(0);
}

// The fixed layout's answers after which the chunk walk is tried: no
// "data" chunk where it looked, or a tag it does not know.
bool walkAfter(const AudioResult& fixed) {
  return fixed.kind == AudioFailure::NotASoundFile || fixed.kind == AudioFailure::Truncated ||
         (fixed.kind == AudioFailure::UnsupportedCoding && fixed.field == AudioField::FormatTag);
}

}  // namespace

namespace {

AudioResult probeFrom(ByteSource& source, const std::string* path, int32_t& duration) {
  const AudioResult fixed = probeFixedLayout(source, duration);
  if (!walkAfter(fixed)) return fixed;

  // Another layout: the chunk walk decides. A file it cannot read either
  // keeps the answer of the fixed layout, unless it is a compressed clip,
  // which lasts as long as its decoded frames.
  WavLayout layout;
  if (!walkWavChunks(source, layout).ok() || layout.format.sampleRate == 0) {
    if (isCompressedClip(source)) return probeCompressedClip(source, path, duration);
    return fixed;
  }
  const WavFormat& f = layout.format;
  duration = tenThousandths(countFrames(f.coding, f.channels, f.bitsPerSample, f.samplesPerBlock, layout.data.held),
                            f.sampleRate);
  return AudioResult::success(0);
}

}  // namespace

AudioResult probeClip(ByteSource& source, int32_t& duration) { return probeFrom(source, nullptr, duration); }

AudioResult probeClip(ByteSource& source, const std::string& path, int32_t& duration) {
  return probeFrom(source, &path, duration);
}

AudioResult probeClip(ClipFolder& folder, const std::string& name, int32_t& duration) {
  duration = 0;
  if (name.empty()) return AudioResult::success(0);
  std::optional<FileByteSource> source;
  const std::string path = openClipFile(folder, name, source);
  if (const AudioResult failure = clipFileFailure(folder.prefix(), name, path, source->isOpen()); !failure.ok())
    return failure;
  return probeFrom(*source, &path, duration);
}

AudioResult probeClip(const std::string& folder, const std::string& name, int32_t& duration) {
  ClipFolder clips(folder);
  return probeClip(clips, name, duration);
}

std::vector<ClipProbe> probeClipFiles(const std::vector<std::string>& paths) {
  std::vector<ClipProbe> answers(paths.size());
  // A few files per task: a WAV file's probe is a read of its header, a
  // compressed clip's a decoding (the first time).
  constexpr std::size_t kFilesPerTask = 4;
  forEachOnPool(WorkerPool::shared(), paths.size(), kFilesPerTask, [&paths, &answers](std::size_t k) {
    ClipProbe& answer = answers[k];
    const std::string& path = paths[k];
    try {
      if (answer.result = specialFileFailure(path); !answer.result.ok()) return;  // never read
      FileByteSource source(path);
      answer.result = source.isOpen() ? probeFrom(source, &path, answer.duration) : openFailure(path);
    } catch (const std::bad_alloc&) {
      answer = ClipProbe{AudioResult::failure(AudioFailure::NoMemory), 0};
    }
  });
  finishCacheBatch();  // the cache's index brought up to date once for the batch
  return answers;
}

int32_t probeClipFrom(ByteSource& source, int32_t& duration) {
  return resultCode(probeClip(source, duration), AudioCall::Probe);
}

int32_t probeClipDuration(const std::string& folder, const std::string& name, int32_t& duration) {
  return resultCode(probeClip(folder, name, duration), AudioCall::Probe);
}

int32_t probeClipDuration(ClipFolder& folder, const std::string& name, int32_t& duration) {
  return resultCode(probeClip(folder, name, duration), AudioCall::Probe);
}

}  // namespace kestrova
