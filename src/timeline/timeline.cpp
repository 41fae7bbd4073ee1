#include "timeline/timeline.h"

#include <algorithm>

#include "assembly/mixing.h"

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
  // The letters of the mix (mixing.h), in the window's own positions: O
  // the spoken part, P the window, K the ramp, Lm the music level.
  const int64_t K = static_cast<int64_t>(rampSamples);
  const int32_t Lm = musicLevel;
  const double lm = musicLevel;
  std::vector<EnvelopePoint> points;
  points.reserve(windows.size() * 5 + 1);
  for (const Window& w : windows) {
    addCorner(points, w.start, lm);
    addCorner(points, w.speechEnd, lm);
    if (w.speechEnd >= w.end) continue;
    const int64_t O = static_cast<int64_t>(w.speechEnd - w.start);
    const int64_t P = static_cast<int64_t>(w.end - w.start);
    for (int64_t i = O; i < P; i = gainRunAt(i, O, P, K).end)
      addCorner(points, w.start + static_cast<uint64_t>(i), musicGain(i, O, P, K, Lm));
    // Where the last run's line ends: Lm after a ramp down, the full level
    // without ramps; then the step back to Lm for the next window.
    addCorner(points, w.end, musicGain(P, O, P, K, Lm));
    addCorner(points, w.end, lm);
  }
  return points;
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
