// The timeline of a soundtrack, read from its plan without loading a clip:
// the comment windows in order, the music pieces under them, the music
// gain envelope as its corner points, and where the music runs out. The
// picture, the JSON of `kestrova-cli plan` and the chapters read this
// model; it knows no toolkit.
//
// Positions are samples at the plan's base rate (22 050 Hz); seconds are
// derived from them (secondsOf).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assembly/plan.h"

namespace kestrova::timeline {

// One comment window: [start, end), the comment speaking in
// [start, speechEnd) as the probe measures it, the music alone after.
struct Window {
  std::size_t index = 0;  // list position, from 0
  std::string name;
  bool silent = false;
  int64_t tenths = 0;
  uint64_t start = 0;
  uint64_t speechEnd = 0;  // start <= speechEnd <= end
  uint64_t end = 0;
};

// One music piece of the stream, [start, end). A piece that starts at or
// after the soundtrack's end is not heard.
struct Piece {
  std::size_t index = 0;
  std::string name;
  int32_t amplification = 100;
  uint64_t start = 0;
  uint64_t end = 0;
  bool heard = true;
};

// A corner of the music gain envelope: the gain in percent of the full
// music level (the pieces' amplification comes on top) at a sample. The
// envelope is the straight lines between consecutive corners; two corners
// at one sample are a step.
struct EnvelopePoint {
  uint64_t sample = 0;
  double gain = 0;
};

struct Timeline {
  std::vector<Window> windows;
  std::vector<Piece> pieces;
  std::vector<EnvelopePoint> envelope;
  uint64_t totalSamples = 0;  // L
  uint64_t rampSamples = 0;   // K (a negative slope counts as no ramp)
  int32_t musicLevel = 0;     // percent, under speech
  int32_t commentLevel = 0;   // percent
  int32_t slopeTenths = 0;
  bool musicRunsOut = false;  // the probed music ends before L
  uint64_t musicRunOutSample = 0;
};

// What a delivery build does to the envelope beyond the historic mix (the
// delivery mix, assembly/delivery/delivery_mix.h): the music kept up
// through the silent windows after a comment (a bridged pause: from the
// end of the speech to the start of the next window with speech, or the
// soundtrack's end, with the historic ramps of a pause that long), and
// the music's fade-out over the last `fadeOutSamples` (a raised cosine).
struct EnvelopeShaping {
  bool bridgePauses = false;
  uint64_t fadeOutSamples = 0;
};
// The shaping of a build: none for the historic soundtrack (`delivered`
// false), else the output settings' bridged pauses and fade-out.
inline EnvelopeShaping envelopeShapingOf(bool delivered, bool bridgePauses, int32_t fadeOutTenths) {
  if (!delivered) return {};
  return {bridgePauses, fadeOutTenths > 0 ? static_cast<uint64_t>(fadeOutTenths) * kBaseRate / 10 : 0};
}

// The timeline of a plan (an accepted one: makeSoundtrackPlan's ok result),
// its envelope as the historic mix makes it, or as a delivery build with
// `shaping` does.
Timeline makeTimeline(const SoundtrackPlan& plan, const EnvelopeShaping& shaping = {});

// The envelope of the mix as corner points, taken from the mix's own gain
// (gainRunAt and musicGain, assembly/mixing.h), so that the straight line
// between two corners is the mix's gain at every sample of a pause: Lm
// under speech; after each spoken part the first and last sample of each
// run of one shape (a ramp of K samples up to 100, the full level, one of
// K samples down to Lm at the window's end; where the silence is shorter
// than 2K, the two ramps meet at its middle), the gain the last run's line
// reaches at the window's end, and Lm there; with K = 0, steps. A corner on
// the line between its neighbours is left out.
std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples, int32_t musicLevel);
// The same with `shaping` (EnvelopeShaping); the fade-out as corners every
// 1/16 of it.
std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples, int32_t musicLevel,
                                        const EnvelopeShaping& shaping);

inline double secondsOf(uint64_t samples) { return static_cast<double>(samples) / static_cast<double>(kBaseRate); }

}  // namespace kestrova::timeline
