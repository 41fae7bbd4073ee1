#include "assembly/mix_loop.h"

#include <algorithm>
#include <cstring>

#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"

namespace kestrova {

BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress) {
  // Each music piece's block goes on to a later piece.
  const WavImage::ReuseScope reuse;
  const std::vector<PlannedComment>& comments = plan.comments;
  // The comment clips are loaded ahead of their windows, from the start
  // (while the first music piece loads).
  CommentsAhead ahead(plan.commentsFolder, comments);
  MusicStream music(plan.musicFolder, plan.pieces, L);
  AudioResult load = music.start();
  if (!load.ok()) return clipLoadFailure(load, music.failedName());
  // The letters of the formulas (mixing.h): L the soundtrack's length and
  // K the ramp length in samples, Lm and Lc the music and comment levels in
  // percent, O the spoken part and P the window of a comment in samples, g
  // the output position and i the position in the window.
  const int64_t K = plan.rampSamples;
  const int32_t Lm = plan.musicLevel;
  const int32_t Lc = plan.commentLevel;

  // The output is written in runs of samples that share everything the
  // formulas look at: one music piece, speech or one shape of the pause,
  // and no progress step inside (a step comes before the sample it falls
  // on, as the percent is taken before each sample is mixed).
  constexpr std::size_t kRun = 2048;
  int32_t musicRun[kRun];
  int32_t speech[kRun];
  uint64_t g = 0;
  int lastProgress = 0;
  uint64_t progressAt = nextProgressPoint(0, L, lastProgress);
  // The writer beside the mix hears of the final samples in steps.
  constexpr uint64_t kTellEvery = uint64_t{1} << 16;
  uint64_t tellAt = kTellEvery;

  for (std::size_t j = 0; j < comments.size(); ++j) {
    if (observer.cancelled()) return cancelledBuild();
    observer.onMixingComment(static_cast<int>(j));
    WavImage comment;  // stays empty for a silent entry
    load = ahead.take(j, comment);
    if (!load.ok()) return clipLoadFailure(load, comments[j].name);
    const int64_t O = static_cast<int64_t>(clipSampleCount(comment));
    const int64_t P = static_cast<int64_t>(comments[j].samples);
    int64_t i = 0;
    while (i < P) {
      if (g == progressAt) {
        if (observer.cancelled()) return cancelledBuild();
        lastProgress = progressPercent(g, L);
        observer.onProgress(lastProgress);
        progressAt = nextProgressPoint(g + 1, L, lastProgress);
      }
      if (g >= L) break;
      load = music.ensure();
      if (!load.ok()) return clipLoadFailure(load, music.failedName());

      uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(P - i), L - g, music.available(), kRun});
      if (progressAt != UINT64_MAX) n = std::min(n, progressAt - g);
      const bool speaking = i < O;
      GainRun pause;
      if (speaking) {
        n = std::min(n, static_cast<uint64_t>(O - i));
      } else {
        pause = gainRunAt(i, O, P, K);
        n = std::min(n, static_cast<uint64_t>(pause.end - i));
      }
      uint8_t* out = output.at(g, n);
      const std::size_t run = static_cast<std::size_t>(n);
      music.fill(musicRun, run);
      const int32_t A = music.amplification();
      if (speaking) {
        fetchSamples(comment, static_cast<uint64_t>(i), run, speech);
        mixSpeechRun(musicRun, A, speech, run, Lm, Lc, out);
      } else {
        mixPauseRun(musicRun, A, run, pause.shape, i, O, P, K, Lm, out);
      }
      i += static_cast<int64_t>(run);
      g += run;
      if (progress && g >= tellAt) {
        progress->advance(g);
        tellAt = g + kTellEvery;
      }
    }
  }

  // Whatever the windows did not reach stays silent.
  while (g < L) {
    uint64_t n = L - g;
    uint8_t* out = output.at(g, n);
    std::memset(out, 0, static_cast<std::size_t>(2 * n));
    g += n;
  }

  BuildOutcome out;
  out.ok = true;
  out.outputSamples = L;
  return out;
}

BuildOutcome mixSoundtrack(const ProjectState& state, WavImage& output, uint64_t L,
                           BuildObserver& observer, FillProgress* progress) {
  return mixSoundtrack(planWithoutChecks(state), output, L, observer, progress);
}

BuildOutcome mixSoundtrack(const SoundtrackPlan& plan, WavImage& output, uint64_t L,
                           BuildObserver& observer, FillProgress* progress) {
  // Never write past the image, whatever L says.
  if (output.empty()) L = 0;
  else L = std::min<uint64_t>(L, (output.blockSize() - kWavHeaderSize) / 2);
  MixOutput into(output.empty() ? nullptr : output.samples());
  return mixInto(plan, into, L, observer, progress);
}

}  // namespace kestrova
