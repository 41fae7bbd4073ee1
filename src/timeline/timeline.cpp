#include "timeline/timeline.h"

#include <algorithm>

#include "project/list_entry.h"

namespace kestrova::timeline {

namespace {

// Appends a corner, dropping a repeat of the last one and folding a run of
// equal gains into its two ends.
void addCorner(std::vector<EnvelopePoint>& points, uint64_t sample, double gain) {
  const std::size_t n = points.size();
  if (n >= 1 && points[n - 1].sample == sample && points[n - 1].gain == gain) return;
  if (n >= 2 && points[n - 1].gain == gain && points[n - 2].gain == gain &&
      points[n - 2].sample < points[n - 1].sample) {
    points[n - 1].sample = sample;
    return;
  }
  points.push_back({sample, gain});
}

}  // namespace

std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples,
                                        int32_t musicLevel) {
  // In a window of P samples whose comment speaks for O samples, with
  // K = rampSamples and Lm = musicLevel, the mix takes for O <= i < P
  //   Up(i)   = ((O + K - i) Lm + (i - O) 100) / K
  //   Down(i) = ((i + K - P) Lm + (P - i) 100) / K
  // Up while i < O + K (or, in a silence shorter than 2K, i < (O + P) / 2),
  // 100 up to P - K, Down after.
  const double lm = musicLevel;
  const double k = static_cast<double>(rampSamples);
  std::vector<EnvelopePoint> points;
  points.reserve(windows.size() * 5 + 1);
  for (const Window& w : windows) {
    const uint64_t speechEnd = w.speechEnd;
    addCorner(points, w.start, lm);
    addCorner(points, speechEnd, lm);
    if (speechEnd >= w.end) continue;
    const uint64_t silence = w.end - speechEnd;
    if (rampSamples == 0) {
      addCorner(points, speechEnd, 100.0);
      addCorner(points, w.end, 100.0);
      addCorner(points, w.end, lm);
    } else if (silence >= 2 * rampSamples) {
      addCorner(points, speechEnd + rampSamples, 100.0);
      addCorner(points, w.end - rampSamples, 100.0);
      addCorner(points, w.end, lm);
    } else {
      const uint64_t middle = speechEnd + silence / 2;
      const double peak = (static_cast<double>(middle + rampSamples - w.end) * lm +
                           static_cast<double>(w.end - middle) * 100.0) /
                          k;
      addCorner(points, middle, peak);
      addCorner(points, w.end, lm);
    }
  }
  return points;
}

PlanResult planOfLists(ProjectState state) {
  if (!state.outputName.empty()) return makeSoundtrackPlan(state);
  // A name that is acceptable and none of the lists' names: neither name
  // check can refuse it.
  const auto used = [&](const std::string& candidate) {
    for (const EntryList* list : {&state.commentList, &state.musicList})
      for (const std::string& entry : list->entries)
        if (parseListEntry(entry).name == candidate) return true;
    return false;
  };
  state.outputName = "plan";
  for (int k = 1; used(state.outputName); ++k) state.outputName = "plan" + std::to_string(k);
  PlanResult made = makeSoundtrackPlan(state);
  made.plan.outputName.clear();
  made.plan.outputPath.clear();
  return made;
}

Timeline makeTimeline(const SoundtrackPlan& plan) {
  Timeline t;
  t.totalSamples = plan.outputSamples;
  t.rampSamples = plan.rampSamples > 0 ? static_cast<uint64_t>(plan.rampSamples) : 0;
  t.musicLevel = plan.musicLevel;
  t.commentLevel = plan.commentLevel;
  t.slopeTenths = plan.slopeTenths;
  t.musicRunsOut = plan.musicRunsOut;
  t.musicRunOutSample = plan.musicRunOutSample;

  t.windows.reserve(plan.comments.size());
  for (std::size_t j = 0; j < plan.comments.size(); ++j) {
    const PlannedComment& c = plan.comments[j];
    Window w;
    w.index = j;
    w.name = c.name;
    w.silent = c.silent;
    w.tenths = c.tenths;
    w.start = c.firstSample;
    w.end = c.firstSample + c.samples;
    w.speechEnd = w.start + std::min<uint64_t>(c.hasClip() ? c.speechSamples() : 0, c.samples);
    t.windows.push_back(std::move(w));
  }
  t.pieces.reserve(plan.pieces.size());
  for (std::size_t j = 0; j < plan.pieces.size(); ++j) {
    const PlannedPiece& p = plan.pieces[j];
    Piece piece;
    piece.index = j;
    piece.name = p.name;
    piece.amplification = p.amplification;
    piece.start = p.firstSample;
    piece.end = p.firstSample + p.samples;
    piece.heard = p.firstSample < plan.outputSamples;
    t.pieces.push_back(std::move(piece));
  }
  t.envelope = gainEnvelope(t.windows, t.rampSamples, t.musicLevel);
  return t;
}

}  // namespace kestrova::timeline
