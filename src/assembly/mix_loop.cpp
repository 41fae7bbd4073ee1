#include "assembly/mix_loop.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"
#include "assembly/music_parts.h"

namespace kestrova {

std::size_t windowAt(const SoundtrackPlan& plan, uint64_t g) {
  const std::vector<PlannedComment>& windows = plan.comments;
  const auto after = std::upper_bound(windows.begin(), windows.end(), g,
                                      [](uint64_t at, const PlannedComment& w) { return at < w.firstSample; });
  if (after == windows.begin()) return windows.size();
  const std::size_t j = static_cast<std::size_t>(after - windows.begin()) - 1;
  return g < windows[j].firstSample + windows[j].samples ? j : windows.size();
}

void mixStretch(const SoundtrackPlan& plan, const StretchClips& clips, uint64_t a, uint64_t b, uint8_t* out) {
  // The letters of the formulas (mixing.h): K the ramp length in samples,
  // Lm and Lc the music and comment levels in percent, O the spoken part
  // and P the window of a comment in samples, g the output position and i
  // the position in the window.
  const int64_t K = plan.rampSamples;
  const int32_t Lm = plan.musicLevel;
  const int32_t Lc = plan.commentLevel;
  const std::vector<PlannedComment>& comments = plan.comments;
  const WavImage noClip;

  // Runs of samples that share everything the formulas look at: one
  // window, one music piece, speech or one shape of the pause.
  constexpr std::size_t kRun = 2048;
  int32_t musicRun[kRun];
  int32_t speech[kRun];
  std::size_t j = windowAt(plan, a);
  std::size_t p = 0;  // the first piece of clips.music that may hold g
  uint64_t g = a;
  while (g < b) {
    while (j < comments.size() && g >= comments[j].firstSample + comments[j].samples) ++j;
    if (j >= comments.size()) {  // past the windows: silence
      std::memset(out + 2 * (g - a), 0, static_cast<std::size_t>(2 * (b - g)));
      return;
    }
    const PlannedComment& window = comments[j];
    const std::size_t slot = j - clips.firstWindow;
    const WavImage* clip = j >= clips.firstWindow && slot < clips.windows.size() ? clips.windows[slot] : nullptr;
    const WavImage& comment = clip ? *clip : noClip;
    const int64_t O = static_cast<int64_t>(clipSampleCount(comment));
    const int64_t P = static_cast<int64_t>(window.samples);
    const uint64_t windowEnd = window.firstSample + window.samples;
    while (g < b && g < windowEnd) {
      while (p < clips.music.size() && clips.music[p].end() <= g) ++p;
      const MixPiece* piece = p < clips.music.size() && clips.music[p].start <= g ? &clips.music[p] : nullptr;
      const uint64_t pieceEnd = piece ? piece->end() : p < clips.music.size() ? clips.music[p].start : UINT64_MAX;
      const int64_t i = static_cast<int64_t>(g - window.firstSample);
      uint64_t n = std::min<uint64_t>({b - g, windowEnd - g, pieceEnd - g, kRun});
      const bool speaking = i < O;
      GainRun pause;
      if (speaking) {
        n = std::min(n, static_cast<uint64_t>(O - i));
      } else {
        pause = gainRunAt(i, O, P, K);
        n = std::min(n, static_cast<uint64_t>(pause.end - i));
      }
      const std::size_t run = static_cast<std::size_t>(n);
      if (piece && piece->clip) {
        fetchSamples(*piece->clip, g - piece->start, run, musicRun);
      } else {
        std::fill(musicRun, musicRun + run, 0);
      }
      const int32_t A = piece ? piece->amplification : 100;
      uint8_t* o = out + 2 * (g - a);
      if (speaking) {
        fetchSamples(comment, static_cast<uint64_t>(i), run, speech);
        mixSpeechRun(musicRun, A, speech, run, Lm, Lc, o);
      } else {
        mixPauseRun(musicRun, A, run, pause.shape, i, O, P, K, Lm, o);
      }
      g += run;
    }
  }
}

// --- The clips held ---------------------------------------------------------------

struct HeldMixClips::HeldWindow {
  std::size_t index;
  WavImage clip;
  uint64_t end;  // the window's end in the output
};

struct HeldMixClips::HeldPart {
  MixPiece piece;
  WavImage clip;
  bool whole = false;
};

HeldMixClips::HeldMixClips(const SoundtrackPlan& plan, uint64_t total, std::size_t firstWindow)
    : plan_(plan),
      comments_(std::make_unique<CommentsAhead>(plan.commentsFolder, plan.comments, firstWindow)),
      music_(std::make_unique<MusicParts>(plan.musicFolder, plan.pieces, total)) {}

HeldMixClips::~HeldMixClips() = default;

bool HeldMixClips::startMusic(uint64_t from, BuildOutcome& failure) {
  if (from > 0) {
    const AudioResult load = music_->seek(from);
    if (!load.ok()) {
      failure = clipLoadFailure(load, music_->failedName());
      return false;
    }
  }
  music_->loadAhead(true);
  return true;
}

bool HeldMixClips::takeWindow(std::size_t j, BuildOutcome& failure) {
  WavImage clip;  // stays empty for a silent entry
  const AudioResult load = comments_->take(j, clip);
  if (!load.ok()) {
    failure = clipLoadFailure(load, plan_.comments[j].name);
    return false;
  }
  windows_.push_back({j, std::move(clip), plan_.comments[j].firstSample + plan_.comments[j].samples});
  return true;
}

bool HeldMixClips::takeMusicPart(BuildOutcome& failure) {
  MusicPart part;
  const AudioResult load = music_->take(part);
  if (!load.ok()) {
    failure = clipLoadFailure(load, music_->failedName());
    return false;
  }
  if (music_->usedUp()) {
    musicUsedUp_ = true;
    return true;
  }
  if (part.piece.length > 0) {
    HeldPart& held = parts_.emplace_back();
    held.clip = std::move(part.clip);
    held.whole = part.whole;
    held.piece = part.piece;
    held.piece.clip = &held.clip;
    musicEnd_ = held.piece.end();
    if (held.whole) ++wholeHeld_;
  } else {
    musicEnd_ = part.piece.start;
  }
  loadMusicAhead();
  return true;
}

void HeldMixClips::loadMusicAhead() { music_->loadAhead(wholeHeld_ < 2); }

StretchClips HeldMixClips::clipsFor(uint64_t a, uint64_t b) const {
  StretchClips clips;
  const std::size_t first = windowAt(plan_, a);
  if (first < plan_.comments.size() && !windows_.empty() && windows_.front().index <= first) {
    std::size_t last = windowAt(plan_, b - 1);
    if (last >= plan_.comments.size()) last = windows_.back().index;
    clips.firstWindow = first;
    for (std::size_t k = first - windows_.front().index; k < windows_.size() && windows_[k].index <= last; ++k)
      clips.windows.push_back(&windows_[k].clip);
  }
  for (const HeldPart& held : parts_) {
    if (held.piece.end() > a && held.piece.start < b) clips.music.push_back(held.piece);
  }
  if (musicUsedUp_ && musicEnd_ < b) clips.music.push_back(musicSilenceFrom(musicEnd_));
  return clips;
}

void HeldMixClips::releaseBefore(uint64_t g) {
  while (windows_.size() > 1 && windows_.front().end <= g) windows_.pop_front();
  while (!parts_.empty() && parts_.front().piece.end() <= g) {
    if (parts_.front().whole) --wholeHeld_;
    parts_.pop_front();
  }
  loadMusicAhead();
}

namespace {

// The mix of a plan in stretches side by side. One pass over the output
// (the "walk", on the calling thread) takes the clips in the order the
// whole mix meets them, at the same places, and notes the events; the
// samples it has passed are handed to the pool in stretches, each mixed
// from the clips it reaches (mixStretch). A clip is held until no stretch
// in flight or still to come reaches it; the events are told, and the
// writer told how far the output is final, as the stretches end in order.
class StretchedMix {
 public:
  StretchedMix(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
               FillProgress* progress, WorkerPool& pool, uint64_t stretchSamples)
      : plan_(plan),
        output_(output),
        L_(L),
        observer_(observer),
        progress_(progress),
        pool_(pool),
        stretchSamples_(std::max<uint64_t>(1, stretchSamples)),
        maxFlying_(pool.workers() + 1),
        clips_(plan, L) {}

  ~StretchedMix() {
    // Whatever happens, no stretch outlives the clips and the output.
    while (!flying_.empty()) {
      flying_.front().task.cancel();
      flying_.pop_front();
    }
  }

  BuildOutcome run() {
    const std::vector<PlannedComment>& comments = plan_.comments;
    // The music starts before anything (while the first comments load).
    clips_.startMusic(0, failure_);
    if (!clips_.takeMusicPart(failure_)) return failed();
    uint64_t g = 0;
    int lastProgress = 0;
    uint64_t progressAt = nextProgressPoint(0, L_, lastProgress);
    for (std::size_t j = 0; j < comments.size(); ++j) {
      if (observer_.cancelled()) return cancelled();
      events_.push_back({g, true, static_cast<int>(j)});
      if (!clips_.takeWindow(j, failure_)) return failed();
      const uint64_t P = comments[j].samples;
      uint64_t i = 0;
      while (i < P) {
        // A step comes before the sample it falls on.
        if (g == progressAt) {
          if (observer_.cancelled()) return cancelled();
          lastProgress = progressPercent(g, L_);
          events_.push_back({g, false, lastProgress});
          progressAt = nextProgressPoint(g + 1, L_, lastProgress);
        }
        if (g >= L_) break;
        // The next part of the music is taken when its first sample is
        // needed.
        while (!clips_.musicUsedUp() && clips_.musicEnd() <= g) {
          if (!clips_.takeMusicPart(failure_)) return failed();
        }
        uint64_t n = std::min(P - i, L_ - g);
        if (!clips_.musicUsedUp()) n = std::min(n, clips_.musicEnd() - g);
        if (progressAt != UINT64_MAX) n = std::min(n, progressAt - g);
        i += n;
        g += n;
        dispatchUpTo(g, false);
      }
    }
    // Whatever the windows did not reach is silence.
    dispatchUpTo(L_, true);
    // The walk above runs ahead of the stretches: the observer is asked
    // again before each of the last ones is taken as final.
    while (!flying_.empty()) {
      if (observer_.cancelled()) return cancelled();
      retireOldest();
    }
    tellEvents(UINT64_MAX);
    BuildOutcome out;
    out.ok = true;
    out.outputSamples = L_;
    return out;
  }

 private:
  struct Event {
    uint64_t at;   // told once the samples before it are written
    bool comment;  // onMixingComment(value), else onProgress(value)
    int value;
  };
  struct Flying {
    uint64_t end;
    WorkerPool::Task task;
  };

  // Hands the samples from dispatched_ up to g to the pool, in whole
  // stretches (and, with `all`, the rest).
  void dispatchUpTo(uint64_t g, bool all) {
    while (dispatched_ < g && (all || g - dispatched_ >= stretchSamples_)) {
      const uint64_t a = dispatched_;
      uint64_t n = std::min({g - a, stretchSamples_, output_.contiguous(a)});
      // Room in the writer's ring: the oldest stretches end first; with
      // none in flight, every sample before a is final and the output may
      // wait for the writer.
      while (!flying_.empty() && !output_.writable(a, n)) retireOldest();
      uint8_t* out = output_.at(a, n);
      StretchClips clips = clips_.clipsFor(a, a + n);
      const SoundtrackPlan& plan = plan_;
      flying_.push_back({a + n, pool_.submit([&plan, clips = std::move(clips), a, n, out] {
                           mixStretch(plan, clips, a, a + n, out);
                         })});
      dispatched_ = a + n;
      if (flying_.size() >= maxFlying_) retireOldest();
    }
  }

  // Waits for the oldest stretch in flight (running it here when no worker
  // has begun it, or else a later one meanwhile), then lets go of what no
  // later stretch reaches.
  void retireOldest() {
    Flying& oldest = flying_.front();
    if (!oldest.task.runIfQueued()) {
      for (std::size_t k = 1; k < flying_.size(); ++k) {
        if (flying_[k].task.runIfQueued()) break;
      }
      oldest.task.wait();
    }
    const uint64_t final = oldest.end;
    flying_.pop_front();
    if (progress_) progress_->advance(final);
    tellEvents(final);
    clips_.releaseBefore(final);
  }

  void tellEvents(uint64_t final) {
    while (!events_.empty() && events_.front().at <= final) {
      const Event e = events_.front();
      events_.pop_front();
      if (e.comment) {
        observer_.onMixingComment(e.value);
      } else {
        observer_.onProgress(e.value);
      }
    }
  }

  // The end of a mix the observer stopped: no further sample is made final
  // (a writer beside the mix must not complete the file); the destructor
  // ends the stretches in flight.
  BuildOutcome cancelled() {
    failure_ = cancelledBuild();
    return failure_;
  }

  // The end of a mix that met a clip it could not load: the stretches in
  // flight end, and the events before the failure are told.
  BuildOutcome failed() {
    while (!flying_.empty()) retireOldest();
    tellEvents(UINT64_MAX);
    return failure_;
  }

  const SoundtrackPlan& plan_;
  MixOutput& output_;
  const uint64_t L_;
  BuildObserver& observer_;
  FillProgress* progress_;
  WorkerPool& pool_;
  const uint64_t stretchSamples_;
  const std::size_t maxFlying_;
  // The comment clips are loaded ahead of their windows, from the start
  // (while the music starts).
  HeldMixClips clips_;
  std::deque<Event> events_;
  std::deque<Flying> flying_;  // last: ends first
  uint64_t dispatched_ = 0;
  BuildOutcome failure_;
};

}  // namespace

BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress, WorkerPool& pool, uint64_t stretchSamples) {
  StretchedMix mix(plan, output, L, observer, progress, pool, stretchSamples);
  return mix.run();
}

namespace {

BuildOutcome mixIntoImage(const SoundtrackPlan& plan, WavImage& output, uint64_t L, BuildObserver& observer,
                          FillProgress* progress, WorkerPool& pool, uint64_t stretchSamples) {
  // Never write past the image, whatever L says.
  if (output.empty())
    L = 0;
  else
    L = std::min<uint64_t>(L, (output.blockSize() - kWavHeaderSize) / 2);
  MixOutput into(output.empty() ? nullptr : output.samples());
  return mixInto(plan, into, L, observer, progress, pool, stretchSamples);
}

}  // namespace

BuildOutcome mixSoundtrackOn(WorkerPool& pool, const SoundtrackPlan& plan, WavImage& output, uint64_t L,
                             BuildObserver& observer, uint64_t stretchSamples) {
  return mixIntoImage(plan, output, L, observer, nullptr, pool, stretchSamples);
}

BuildOutcome mixSoundtrack(const ProjectState& state, WavImage& output, uint64_t L, BuildObserver& observer,
                           FillProgress* progress) {
  return mixSoundtrack(planWithoutChecks(state), output, L, observer, progress);
}

BuildOutcome mixSoundtrack(const SoundtrackPlan& plan, WavImage& output, uint64_t L, BuildObserver& observer,
                           FillProgress* progress) {
  return mixIntoImage(plan, output, L, observer, progress, WorkerPool::shared(), kMixStretchSamples);
}

}  // namespace kestrova
