// The dispatch and checks of a decoding, and the decoded WAV of a clip
// (decode_dispatch.h).
#include "audio/compressed/decode_dispatch.h"

#include <limits>
#include <optional>

#include "audio/compressed/decode_ranges.h"
#include "audio/compressed/mpeg_header.h"

namespace kestrova::compressed {

namespace {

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
  entryFailed = sink.entryFailed();
  if (!status.ok) return refusal(status);
  out.frames = sink.frames();
  out.rate = sink.format().rate;
  if (sink.inMemory()) {
    out.memory = sink.takeMemory();
    return AudioResult::success(0);
  }
  out.entry = sink.commit(out.opened);
  entryFailed = out.entry.empty();
  return entryFailed ? AudioResult::failure(AudioFailure::WriteFailed) : AudioResult::success(0);
}

}  // namespace

DecodeStatus decodeInto(ByteSource& source, CompressedKind kind, CheckedSink& sink) {
  DecodeStatus status;
  if (source.size() == 0 || kind == CompressedKind::None) {
    status.reason = AudioFailure::NotASoundFile;
    return status;
  }
  const bool exactCount = kind != CompressedKind::Mpeg || hasXingHeader(source);
  sink.expectCount(exactCount, source.size());
  switch (kind) {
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

AudioResult decodeToWav(ByteSource& source, const CacheKey* key, Decoded& out, bool intoMemory,
                        MixImageWriter* follow) {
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

int32_t tenThousandths(uint64_t frames, uint32_t rate) {
  const double t = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

}  // namespace kestrova::compressed
