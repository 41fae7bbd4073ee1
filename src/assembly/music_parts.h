// The music stream read in parts. A piece that is a plain PCM WAV file at
// a rate the mix takes as it is (8 or 16 bits, mono or stereo, 11 025,
// 22 050 or 44 100 Hz) is read range by range as the mix reaches it, each
// range decoded by the loader's own decoder, so its samples are those of
// the same stretch of the whole piece loaded; any other piece (another
// coding or rate, one the reader refuses) is loaded whole, as before. A
// compressed piece is read in ranges too, from the canonical WAV of the
// image the mix loads of it (openCompressedForMix: its cache entry, or the
// clip decoded as the ranges are read, only as far as the soundtrack
// reaches). A long soundtrack thus never holds its music pieces whole:
// memory that is never touched twice is what a build pays most for.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/mix_loop.h"
#include "assembly/plan.h"
#include "audio/audio_result.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/wav/clip_decoders.h"
#include "audio/wav_image.h"
#include "base/worker_pool.h"

namespace kestrova {

// How one music piece is read.
struct MusicFile {
  bool ranged = false;  // false: loaded whole
  std::string path;     // ranged: the file
  // ranged from a compressed clip: its decoded WAV, read instead of `path`
  std::shared_ptr<SharedClipSource> decoded;
  ClipLayout clip;       // ranged: its layout
  uint64_t frames = 0;   // ranged: the whole frames the file holds
  uint64_t samples = 0;  // ranged: its samples in the stream (the whole load's clipSampleCount)
};

// The stream samples of one range (a multiple of 2, so that a range of an
// 11 025 Hz piece starts on a frame).
inline constexpr uint64_t kMusicRangeSamples = uint64_t{1} << 18;

// How piece `name` of `folder` is read: ranged when it is a plain PCM WAV
// file at a mix rate whose whole image the loader would make, or a
// compressed clip whose decoded WAV is such a file (of any length up to
// kMaxStreamedBytes: its image is never whole), else whole.
MusicFile musicFileOf(const std::string& folder, const std::string& name);

// Stream samples first .. first + count - 1 of a ranged piece (first even):
// an image whose samples are those of that stretch of the whole load (fewer
// past the piece's end).
AudioResult loadMusicRange(const MusicFile& file, uint64_t first, uint64_t count, WavImage& image);

// One part of the stream, as the mix takes it.
struct MusicPart {
  MixPiece piece;  // piece.clip is left for the holder to point at `clip`
  WavImage clip;
  bool whole = false;  // a whole piece (at most two are held at a time)
};

// The music list as a stream of parts, taken in order by one thread, with
// the next parts loaded meanwhile on the worker pool: ranges of ranged
// pieces, or a whole piece (then alone ahead). A part is loaded ahead only
// when the mix is sure to reach it (it starts before `total`); its load's
// outcome, as for comment clips, tells only when it is taken.
class MusicParts {
 public:
  MusicParts(const std::string& folder, const std::vector<PlannedPiece>& pieces, uint64_t total);
  ~MusicParts();
  MusicParts(const MusicParts&) = delete;
  MusicParts& operator=(const MusicParts&) = delete;

  // Starts the stream at stream sample `from` (before any take): the parts
  // then begin with the one holding it. Pieces read whole before it are
  // loaded to learn their length. A failure names its piece in failedName().
  AudioResult seek(uint64_t from);

  // The next part (after the list: usedUp(), and `part` holds nothing). On
  // a failure the piece's name is in failedName().
  AudioResult take(MusicPart& part);
  bool usedUp() const { return usedUp_; }
  const std::string& failedName() const { return failedName_; }

  // Loads the next parts ahead, up to the bound; a piece read whole only
  // when `wholeAllowed` and nothing else is ahead.
  void loadAhead(bool wholeAllowed);

 private:
  struct Pending {
    std::size_t piece = 0;
    uint64_t first = 0;  // in the piece's samples
    uint64_t count = 0;
    uint64_t streamStart = 0;
    bool whole = false;
    AudioResult load;
    WavImage clip;
    WorkerPool::Task task;  // last: ends first
  };

  const MusicFile& fileOf(std::size_t piece);
  // Queues the next part from the cursor; false when there is none (the
  // list is used up, or a whole piece's length is not known yet). With
  // `needed`, whatever the bounds.
  bool queueNext(bool wholeAllowed, bool needed);

  const std::string& folder_;
  const std::vector<PlannedPiece>& pieces_;
  const uint64_t total_;
  const std::size_t aheadParts_;
  std::vector<std::optional<MusicFile>> files_;
  // The cursor: the next part to queue.
  std::size_t piece_ = 0;
  uint64_t offset_ = 0;        // in piece_'s samples
  uint64_t streamAt_ = 0;      // its place in the stream
  bool waitingWhole_ = false;  // a whole piece is queued: its length comes when taken
  bool usedUp_ = false;
  std::string failedName_;
  std::deque<std::unique_ptr<Pending>> queue_;
};

}  // namespace kestrova
