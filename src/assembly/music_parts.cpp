#include "assembly/music_parts.h"

#include <algorithm>
#include <limits>

#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"
#include "audio/clip_path.h"
#include "audio/wav/load_wav.h"
#include "base/byte_source.h"

namespace kestrova {

namespace {

// The parts loaded ahead: enough for every worker to read one while the
// mix goes on (a range is some 0.5 ms of reading), and never many
// megabytes.
std::size_t aheadPartsForPool() { return std::clamp<std::size_t>(WorkerPool::shared().workers() + 1, 2, 16); }

// The ranges of a piece decoded as it is read that are loaded ahead: its
// decoding is one stream, which more readers would not hasten.
constexpr std::size_t kDecodedPartsAhead = 3;
// The window of such a decoding: twice the ranges ahead and the one being
// read, of the largest range (44 100 Hz stereo: 2 frames of 4 bytes a sample).
constexpr std::size_t kDecodedWindowBytes = 2 * (kDecodedPartsAhead + 1) * kMusicRangeSamples * 8;

// A piece's first stream samples: its frames at the file's rate.
uint64_t streamSamples(uint32_t rate, uint64_t frames) {
  switch (rate) {
    case 11025:
      return 2 * frames;
    case 44100:
      return frames / 2;
    default:
      return frames;
  }
}

}  // namespace

MusicFile musicFileOf(const std::string& folder, const std::string& name) {
  MusicFile file;
  file.path = clipFileForLoad(folder, name);
  ClipLayout clip;
  {
    FileByteSource source(file.path);
    if (!source.isOpen()) return file;
    if (!findWavLayout(source, clip).ok()) {
      // A compressed piece: its decoded WAV, if it can be read so (else it
      // is loaded whole, which reports what is wrong with it).
      AudioResult opened;
      file.decoded = openCompressedForMix(file.path, kMusicMixMode, kDecodedWindowBytes, opened);
      if (!file.decoded || !findWavLayout(*file.decoded, clip).ok()) {
        file.decoded.reset();
        return file;
      }
    }
  }
  const WavHeader& h = clip.header;
  const bool plain = clip.format.coding == kFormatPcm && (h.bitsPerSample == 8 || h.bitsPerSample == 16) &&
                     (h.channels == 1 || h.channels == 2) &&
                     (h.sampleRate == 11025 || h.sampleRate == 22050 || h.sampleRate == 44100);
  // The whole image of a WAV file must be one the loader makes (a larger
  // one it refuses, and so does the mix: a WAV piece keeps the loader's
  // bound). A compressed piece's image is never made whole.
  if (!plain ||
      (!file.decoded && clip.data.held + kWavHeaderSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))) {
    file.decoded.reset();
    return file;
  }
  const uint64_t frameBytes = uint64_t{h.channels} * (h.bitsPerSample / 8u);
  file.ranged = true;
  file.clip = clip;
  file.frames = clip.data.held / frameBytes;  // a cut file keeps whole frames only
  file.samples = streamSamples(h.sampleRate, file.frames);
  return file;
}

AudioResult loadMusicRange(const MusicFile& file, uint64_t first, uint64_t count, WavImage& image) {
  image.reset();
  const WavHeader& h = file.clip.header;
  const uint64_t frameBytes = uint64_t{h.channels} * (h.bitsPerSample / 8u);
  uint64_t firstFrame = first;
  uint64_t frames = count;
  if (h.sampleRate == 44100) {  // every second frame: ranges start on an even one
    firstFrame = 2 * first;
    frames = 2 * count;
  } else if (h.sampleRate == 11025) {  // each frame gives two samples
    firstFrame = first / 2;
    frames = (count + 1) / 2;
  }
  firstFrame = std::min(firstFrame, file.frames);
  frames = std::min(frames, file.frames - firstFrame);
  ClipLayout range = file.clip;
  range.data.start += firstFrame * frameBytes;
  range.data.held = range.data.declared = frames * frameBytes;
  if (file.decoded) {
    const AudioResult r = decodeWavClip(*file.decoded, nullptr, range, image, kMusicMixMode);
    // A stream that ended before its count (a truncated file) fails the
    // range it did not fill, as the whole load would fail.
    if (const AudioResult decoding = file.decoded->failure(); r.ok() && !decoding.ok()) {
      const uint64_t reached = range.data.start + range.data.held;
      if (file.decoded->producedBytes() + kWavHeaderSize < reached) {
        image.reset();
        return decoding;
      }
    }
    return r;
  }
  FileByteSource source(file.path);
  if (!source.isOpen()) return openFailure(file.path);
  return decodeWavClip(source, nullptr, range, image, kMusicMixMode);
}

// --- The stream of parts ---------------------------------------------------------

MusicParts::MusicParts(const std::string& folder, const std::vector<PlannedPiece>& pieces, uint64_t total)
    : folder_(folder), pieces_(pieces), total_(total), aheadParts_(aheadPartsForPool()), files_(pieces.size()) {}

MusicParts::~MusicParts() {
  for (std::unique_ptr<Pending>& pending : queue_) pending->task.cancel();
}

const MusicFile& MusicParts::fileOf(std::size_t piece) {
  if (!files_[piece]) files_[piece] = musicFileOf(folder_, pieces_[piece].name);
  return *files_[piece];
}

bool MusicParts::queueNext(bool wholeAllowed, bool needed) {
  if (waitingWhole_) return false;
  while (piece_ < pieces_.size()) {
    const MusicFile& file = fileOf(piece_);
    if (file.ranged && offset_ >= file.samples) {  // this piece is done (or has no samples)
      ++piece_;
      offset_ = 0;
      continue;
    }
    if (!needed && (streamAt_ >= total_ || queue_.size() >= (file.decoded ? kDecodedPartsAhead : aheadParts_)))
      return false;
    std::unique_ptr<Pending> pending(new Pending);
    Pending& p = *pending;
    p.piece = piece_;
    p.streamStart = streamAt_;
    if (file.ranged) {
      p.first = offset_;
      p.count = std::min(kMusicRangeSamples, file.samples - offset_);
      offset_ += p.count;
      streamAt_ += p.count;
      p.task = WorkerPool::shared().submit([&p, &file] { p.load = loadMusicRange(file, p.first, p.count, p.clip); });
    } else {
      if (!needed && (!wholeAllowed || !queue_.empty())) return false;
      p.whole = true;
      waitingWhole_ = true;
      const std::string& name = pieces_[piece_].name;
      const std::string& folder = folder_;
      p.task = WorkerPool::shared().submit([&p, &folder, &name] { p.load = loadMusicPiece(folder, name, p.clip); });
    }
    queue_.push_back(std::move(pending));
    return true;
  }
  return false;
}

void MusicParts::loadAhead(bool wholeAllowed) {
  while (queueNext(wholeAllowed, false)) {}
}

AudioResult MusicParts::take(MusicPart& part) {
  part = MusicPart();
  if (queue_.empty() && !queueNext(true, true)) {
    usedUp_ = true;
    return AudioResult();
  }
  std::unique_ptr<Pending> p = std::move(queue_.front());
  queue_.pop_front();
  p->task.wait();  // runs it here when no worker has begun it
  if (!p->load.ok()) {
    failedName_ = pieces_[p->piece].name;
    return p->load;
  }
  const uint64_t length = clipSampleCount(p->clip);
  if (p->whole) {  // its length is known now: the cursor goes on after it
    waitingWhole_ = false;
    piece_ = p->piece + 1;
    offset_ = 0;
    streamAt_ = p->streamStart + length;
  }
  // A piece decoded as it is read ends its decoding once its last part is
  // taken (the cursor is past it, no part of it waits).
  if (std::optional<MusicFile>& file = files_[p->piece];
      file && file->decoded && p->piece < piece_ &&
      std::none_of(queue_.begin(), queue_.end(), [&](const auto& q) { return q->piece == p->piece; }))
    file.reset();
  part.piece = MixPiece{p->streamStart, length, pieces_[p->piece].amplification, nullptr};
  part.clip = std::move(p->clip);
  part.whole = p->whole;
  return AudioResult();
}

AudioResult MusicParts::seek(uint64_t from) {
  while (piece_ < pieces_.size()) {
    const MusicFile& file = fileOf(piece_);
    uint64_t length = file.samples;
    if (!file.ranged) {
      WavImage whole;
      const AudioResult load = loadMusicPiece(folder_, pieces_[piece_].name, whole);
      if (!load.ok()) {
        failedName_ = pieces_[piece_].name;
        return load;
      }
      length = clipSampleCount(whole);
      if (from < streamAt_ + length) {  // the first part: this piece, as loaded
        std::unique_ptr<Pending> pending(new Pending);
        pending->piece = piece_;
        pending->streamStart = streamAt_;
        pending->whole = true;
        pending->clip = std::move(whole);
        queue_.push_back(std::move(pending));
        waitingWhole_ = true;
        return AudioResult();
      }
    } else if (from < streamAt_ + length) {
      offset_ = (from - streamAt_) / kMusicRangeSamples * kMusicRangeSamples;
      streamAt_ += offset_;
      return AudioResult();
    }
    streamAt_ += length;
    ++piece_;
    offset_ = 0;
  }
  return AudioResult();
}

}  // namespace kestrova
