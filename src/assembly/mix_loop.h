// The mix loop: the comment windows over the music stream. Any stretch of
// the output is mixed from the plan and the clips it reaches alone
// (mixStretch), so the build mixes stretches side by side on the worker
// pool and the live source renders from any sample on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "assembly/build.h"
#include "assembly/mix_output.h"
#include "assembly/plan.h"
#include "audio/wav_image.h"
#include "base/worker_pool.h"

namespace kestrova {

// A music piece as the stream holds it.
struct MixPiece {
  uint64_t start = 0;              // its first sample in the stream, an output position
  uint64_t length = 0;             // its samples (clipSampleCount of the loaded clip)
  int32_t amplification = 100;     // percent
  const WavImage* clip = nullptr;  // null: the silence after the last piece

  uint64_t end() const { return length == UINT64_MAX ? UINT64_MAX : start + length; }
};

// The silence of a music list used up at stream position `start`.
inline MixPiece musicSilenceFrom(uint64_t start) { return MixPiece{start, UINT64_MAX, 100, nullptr}; }

// The loaded clips a stretch of the mix reads.
struct StretchClips {
  // The clips of windows firstWindow, firstWindow + 1, ...: every window
  // the stretch reaches; null or empty for a pause.
  std::size_t firstWindow = 0;
  std::vector<const WavImage*> windows;
  // The pieces the stretch reaches, in stream order, each with samples, the
  // silence after the list last if the stretch reaches it.
  std::vector<MixPiece> music;
};

// Output samples a .. b - 1 of the plan's mix as 16-bit little-endian
// values at `out`: the very values the whole mix puts there. The music at
// output position g is sample g of the stream; the window of g is the
// plan's window holding it (firstSample <= g < firstSample + samples), its
// spoken part the length of its loaded clip; past the last window, and
// where `clips` lacks what g needs, the output is silence.
void mixStretch(const SoundtrackPlan& plan, const StretchClips& clips, uint64_t a, uint64_t b, uint8_t* out);

// The window of the plan holding output position g (the last of those
// starting at or before g); comments.size() when g is past every window.
std::size_t windowAt(const SoundtrackPlan& plan, uint64_t g);

class CommentsAhead;  // clips_ahead.h
class MusicParts;     // music_parts.h

// The clips a mix holds while stretches reach them: the comment clips of
// the windows taken (in list order, loaded ahead), the parts of the music
// stream taken (in stream order, loaded ahead), each let go of once no
// stretch to come reaches it. At most two music pieces read whole are
// held, so each from the third on reuses the block of the piece two
// before (a reuse scope lives with the holder).
class HeldMixClips {
 public:
  // The clips of `plan` from window `firstWindow` on; the music is loaded
  // ahead only up to stream sample `total`.
  HeldMixClips(const SoundtrackPlan& plan, uint64_t total, std::size_t firstWindow = 0);
  ~HeldMixClips();
  HeldMixClips(const HeldMixClips&) = delete;
  HeldMixClips& operator=(const HeldMixClips&) = delete;

  // Starts the music at stream sample `from` (the parts then begin with the
  // one holding it) and loads its first parts ahead; false, with
  // `failure`, when a piece before it cannot be loaded.
  bool startMusic(uint64_t from, BuildOutcome& failure);
  // Takes the clip of window j, the next in list order; false, with
  // `failure`, when it cannot be loaded.
  bool takeWindow(std::size_t j, BuildOutcome& failure);
  // Takes the next part of the music (a whole piece without samples adds
  // nothing); false, with `failure`, when it cannot be loaded.
  bool takeMusicPart(BuildOutcome& failure);
  bool musicUsedUp() const { return musicUsedUp_; }
  // The end of the music taken, in stream samples.
  uint64_t musicEnd() const { return musicEnd_; }

  // The clips held for output samples [a, b).
  StretchClips clipsFor(uint64_t a, uint64_t b) const;
  // Lets go of the clips no stretch from `g` on reaches.
  void releaseBefore(uint64_t g);

 private:
  struct HeldWindow;
  struct HeldPart;
  void loadMusicAhead();

  const SoundtrackPlan& plan_;
  const WavImage::ReuseScope reuse_;
  std::unique_ptr<CommentsAhead> comments_;
  std::unique_ptr<MusicParts> music_;
  std::deque<HeldWindow> windows_;  // consecutive indices
  std::deque<HeldPart> parts_;      // with samples, in stream order
  std::size_t wholeHeld_ = 0;       // parts of parts_ that are whole pieces
  uint64_t musicEnd_ = 0;
  bool musicUsedUp_ = false;
};

// Output samples one task of the pool mixes: some 0.1 ms of work, far more
// than handing a task over costs, and a few seconds of sound, so that the
// stretches in flight stay well inside the writer's ring.
inline constexpr uint64_t kMixStretchSamples = uint64_t{1} << 17;

// Mixes the plan into `output` (L samples), telling `observer` of each
// comment and each new percent and, with `progress`, a writer beside it of
// how far the soundtrack is final. The clips are taken in the order of one
// pass over the output (so a failure names the clip that pass would meet
// first), the stretches mixed side by side on `pool`: the samples are those
// of one pass whatever the pool's size and the stretches' length. Each
// event is told once every sample before its place is written, in the
// order of one pass.
BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress, WorkerPool& pool = WorkerPool::shared(),
                     uint64_t stretchSamples = kMixStretchSamples);

// mixSoundtrack (build.h) with the stretches mixed on `pool`.
BuildOutcome mixSoundtrackOn(WorkerPool& pool, const SoundtrackPlan& plan, WavImage& output, uint64_t L,
                             BuildObserver& observer, uint64_t stretchSamples = kMixStretchSamples);

}  // namespace kestrova
