// The mix loop: the comment windows over the music stream. Any stretch of
// the output is mixed from the plan and the clips it reaches alone
// (mixStretch), so the build mixes stretches side by side on the worker
// pool and the live source renders from any sample on.
#pragma once

#include <cstdint>
#include <vector>

#include "assembly/build.h"
#include "assembly/mix_output.h"
#include "assembly/plan.h"
#include "audio/wav_image.h"
#include "base/worker_pool.h"

namespace kestrova {

// A music piece as the stream holds it.
struct MixPiece {
  uint64_t start = 0;           // its first sample in the stream, an output position
  uint64_t length = 0;          // its samples (clipSampleCount of the loaded clip)
  int32_t amplification = 100;  // percent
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
