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
  AudioResult status = decodeInto(source, kind, sink);
  AudioFailure reason = AudioFailure::None;
  // The sink is finished only after a good decoding, and its refusal then becomes the result.
  if (status.ok() && !sink.finish(reason)) status = AudioResult::failure(reason, AudioField::Header, 0);
  // Taken before the early return, because decodeToWav reads this flag on failures too: it decodes
  // again only when the entry failed, not when the clip did.
  entryFailed = sink.entryFailed();
  if (!status.ok()) return status;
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

AudioResult decodeInto(ByteSource& source, CompressedKind kind, CheckedSink& sink) {
  if (source.size() == 0 || kind == CompressedKind::None)
    return AudioResult::failure(AudioFailure::NotASoundFile, AudioField::Header, 0);
  // An MPEG stream without a Xing header has no exact count, so ending short of the declared
  // figure does not make it truncated.
  const bool exactCount = kind != CompressedKind::Mpeg || hasXingHeader(source);
  sink.expectCount(exactCount, source.size());
  AudioResult status;
  switch (kind) {
    case CompressedKind::Mp4:
    case CompressedKind::Adts:
      status = decodeWithFfmpeg(source, sink);
      break;
    default:
      // FFmpeg gets its turn only while the sink has no format and no frames; once samples have
      // arrived, a second decoder would add its own after them.
      status = decodeWithSndfile(source, sink);
      // What libsndfile does not read (or reads in part) FFmpeg may.
      if (!status.ok() && status.kind != AudioFailure::NoMemory && sink.frames() == 0 && sink.format().channels == 0)
        status = decodeWithFfmpeg(source, sink);
      break;
  }
  if (status.ok()) {
    const uint64_t declared = sink.format().declaredFrames;
    // With 1000 frames declared and 990 decoded this fails; 1010 decoded pass, and a declared 0
    // (unknown) never fails here. Tested before the empty case, so a stream that declares frames
    // and gives none is Truncated.
    if (exactCount && declared > sink.frames()) {
      status = AudioResult::failure(AudioFailure::Truncated, std::to_string(sink.frames()) + " frames of the " +
                                                                 std::to_string(declared) + " the header declares");
    } else if (sink.frames() == 0) {
      status = AudioResult::failure(AudioFailure::NotASoundFile, "no frame decoded");
    } else {
      return status;
    }
  }
  // A failure's place: the header, except for memory.
  if (status.kind != AudioFailure::NoMemory) {
    status.field = AudioField::Header;
    status.byte = 0;
  }
  return status;
}

AudioResult decodeToWav(ByteSource& source, const CacheKey* key, Decoded& out, bool intoMemory,
                        MixImageWriter* follow) {
  const CompressedKind kind = sniffCompressed(source);
  bool entryFailed = false;
  if (key) {
    // Held in an optional so that a spoilt writer can be replaced by a fresh one for the same key.
    std::optional<CacheEntryWriter> entry(std::in_place, *key);
    if (entry->isOpen()) {
      bool used = false;
      if ((kind == CompressedKind::Flac || kind == CompressedKind::Ogg) &&
          decodeInRanges(*key, *entry, 0, out, used, follow))
        return AudioResult::success(0);
      // Drops whatever the ranged attempt left, so the single pass starts from an empty result.
      out = Decoded();
      // A failed ranged decoding leaves its entry unusable.
      if (used) entry.emplace(*key);
      if (entry->isOpen()) {
        const AudioResult r = decodeOnce(source, kind, &*entry, out, entryFailed);
        // A damaged clip ends here with its own failure; only a cache failure goes on to memory.
        if (!entryFailed) return r;
        out = Decoded();
      }
    }
  }
  // probeCompressedClip takes this kind as its cue to count the frames without storing them.
  if (!intoMemory) return AudioResult::failure(AudioFailure::WriteFailed);
  return decodeOnce(source, kind, nullptr, out, entryFailed);
}

int32_t tenThousandths(uint64_t frames, uint32_t rate) {
  // For example, 66150 frames at 44100 Hz give 15000, which is 1.5 s.
  const double t = static_cast<double>(frames) * 10000.0 / rate;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Compared before the cast, since converting a double beyond the int32_t range is undefined.
  return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

}  // namespace kestrova::compressed
