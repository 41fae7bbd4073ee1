#include "timeline/timeline.h"

#include <algorithm>
#include <cmath>

#include "assembly/mixing.h"

namespace kestrova::timeline {

namespace {

// Appends a corner, dropping a repeat of the last one and a last corner
// that lies on the straight line from the one before it to the new one (a
// run of equal gains, a ramp, is kept as its two ends). Two corners at one
// sample, a step, stay.
void addCorner(std::vector<EnvelopePoint>& points, uint64_t sample, double gain) {
  const std::size_t n = points.size();
  if (n >= 1 && points[n - 1].sample == sample && points[n - 1].gain == gain) return;
  if (n >= 2) {
    const EnvelopePoint& a = points[n - 2];
    const EnvelopePoint& b = points[n - 1];
    if (a.sample < b.sample && b.sample < sample) {
      const double onLine =
          a.gain + (gain - a.gain) * static_cast<double>(b.sample - a.sample) / static_cast<double>(sample - a.sample);
      if (std::fabs(onLine - b.gain) <= 1e-9) {
        points[n - 1] = {sample, gain};
        return;
      }
    }
  }
  points.push_back({sample, gain});
}

}  // namespace

std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples, int32_t musicLevel) {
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
    // Each run of one shape from its first sample to its last, so that the
    // line between corners is the mix's gain at every sample (in a short
    // pause of odd length the mix steps from rising to falling).
    for (int64_t i = O; i < P;) {
      const int64_t end = gainRunAt(i, O, P, K).end;
      addCorner(points, w.start + static_cast<uint64_t>(i), musicGain(i, O, P, K, Lm));
      addCorner(points, w.start + static_cast<uint64_t>(end - 1), musicGain(end - 1, O, P, K, Lm));
      i = end;
    }
    // Where the last run's line ends: Lm after a ramp down, the full level
    // without ramps; then the step back to Lm for the next window.
    addCorner(points, w.end, musicGain(P, O, P, K, Lm));
    addCorner(points, w.end, lm);
  }
  return points;
}

namespace {

// The envelope's gain at `sample` (the straight line between its corners;
// at a step, the later corner's gain).
double gainAt(const std::vector<EnvelopePoint>& points, uint64_t sample) {
  const auto after = std::upper_bound(points.begin(), points.end(), sample,
                                      [](uint64_t s, const EnvelopePoint& p) { return s < p.sample; });
  if (after == points.begin()) return points.empty() ? 0.0 : points.front().gain;
  const EnvelopePoint& a = *(after - 1);
  if (after == points.end() || after->sample == a.sample) return a.gain;
  const double x = static_cast<double>(sample - a.sample) / static_cast<double>(after->sample - a.sample);
  return a.gain + (after->gain - a.gain) * x;
}

// The envelope times the fade-out over [end - fade, end): the corners in
// it scaled, and corners every 1/16 of the fade so that the lines follow
// the raised cosine.
std::vector<EnvelopePoint> fadedOut(const std::vector<EnvelopePoint>& points, uint64_t end, uint64_t fade) {
  fade = std::min(fade, end);
  if (fade == 0 || points.empty()) return points;
  const uint64_t start = end - fade;
  const auto factor = [&](uint64_t sample) {
    if (sample <= start) return 1.0;
    const double x = static_cast<double>(sample - start) / static_cast<double>(fade);
    return 0.5 * (1.0 + std::cos(3.14159265358979323846 * std::min(1.0, x)));
  };
  std::vector<EnvelopePoint> out;
  for (const EnvelopePoint& p : points)
    if (p.sample < start) out.push_back(p);
  std::vector<EnvelopePoint> within;
  for (int k = 0; k <= 16; ++k) {
    const uint64_t at = start + fade * static_cast<uint64_t>(k) / 16;
    within.push_back({at, gainAt(points, at)});
  }
  for (const EnvelopePoint& p : points)
    if (p.sample >= start) within.push_back(p);
  std::stable_sort(within.begin(), within.end(),
                   [](const EnvelopePoint& a, const EnvelopePoint& b) { return a.sample < b.sample; });
  for (EnvelopePoint p : within) {
    p.gain *= factor(p.sample);
    addCorner(out, p.sample, p.gain);
  }
  return out;
}

}  // namespace

std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples, int32_t musicLevel,
                                        const EnvelopeShaping& shaping) {
  std::vector<EnvelopePoint> points;
  if (!shaping.bridgePauses) {
    points = gainEnvelope(windows, rampSamples, musicLevel);
  } else {
    const int64_t K = static_cast<int64_t>(rampSamples);
    const double lm = musicLevel;
    uint64_t bridgedTo = 0;  // the end of the bridged pause being drawn
    for (std::size_t j = 0; j < windows.size(); ++j) {
      const Window& w = windows[j];
      if (w.start < bridgedTo) continue;  // a silent window of the pause before
      addCorner(points, w.start, lm);
      addCorner(points, w.speechEnd, lm);
      // The pause: from the speech's end through the silent windows after.
      uint64_t to = w.end;
      for (std::size_t k = j + 1; k < windows.size() && windows[k].silent; ++k) to = windows[k].end;
      bridgedTo = to;
      if (w.speechEnd >= to) continue;
      const int64_t P = static_cast<int64_t>(to - w.speechEnd);
      for (int64_t i = 0; i < P; i = gainRunAt(i, 0, P, K).end)
        addCorner(points, w.speechEnd + static_cast<uint64_t>(i), musicGain(i, 0, P, K, musicLevel));
      addCorner(points, to, musicGain(P, 0, P, K, musicLevel));
      addCorner(points, to, lm);
    }
  }
  const uint64_t end = windows.empty() ? 0 : windows.back().end;
  return fadedOut(points, end, shaping.fadeOutSamples);
}

Timeline makeTimeline(const SoundtrackPlan& plan, const EnvelopeShaping& shaping) {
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
  t.envelope = gainEnvelope(t.windows, t.rampSamples, t.musicLevel, shaping);
  return t;
}

}  // namespace kestrova::timeline
